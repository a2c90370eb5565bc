/*
 * Builds the two halves of the application's appearance: a QPalette for what the widget style
 * paints by itself, and a Qt style sheet for the widgets that need borders, padding or hover and
 * pressed states. Both draw on the same colour strings, partly from the header and partly private
 * to this file, so a changed constant moves the palette and the sheet together. The sheet is kept
 * as a template with numbered place markers, which are filled in on each request. The two
 * functions don't depend on each other and keep no state, so they can be called in either order; a
 * caller has to apply both results for the colours to match.
 */
#include "app/theme.h"

#include <QColor>

namespace theme {

namespace {

// Used on both sides: marker %6 in the sheet (unselected and disabled tabs) and, in the palette,
// alternate rows and disabled input backgrounds. At 237, 239, 240 it is slightly darker than
// kLightBg at 244, 245, 246, which keeps the two surfaces distinguishable.
constexpr const char* kLightGray = "#EDEFF0";
// Marker %7: the hover colour of icon-only buttons and list rows, and the selection background of
// tables. It has to stay light, because dark icons and navy text are drawn on it.
constexpr const char* kOrangeTint = "#FDEBDD";
// Marker %9, the pressed state of icon-only buttons. It differs from the hover tint mainly in
// blue, 203 against 221, so a press is visible while dark icons stay readable.
constexpr const char* kOrangeTintDark = "#FDE3CB";
// Reaches the palette only. The sheet writes its own literal grey, #A9AFB2, for disabled tabs,
// push buttons and menu items, so changing this constant leaves those as they are.
constexpr const char* kDisabledText = "#8A9199";

// %1 light background, %2 navy, %3 dark navy, %4 grey 700, %5 border grey, %6 light grey,
// %7 light orange (hover), %8 orange, %9 darker light orange (pressed).
constexpr const char* kStyleSheetTemplate = R"css(/* Tarvik application style sheet */
QMainWindow, QDialog {
    background: %1;
}
QGroupBox {
    border: 1px solid %2;
    border-radius: 6px;
    margin-top: 1.4ex;
    font-weight: 600;
    background: white;
}
QGroupBox::title {
    subcontrol-origin: margin;
    subcontrol-position: top left;
    left: 10px;
    padding: 0 4px;
    color: %2;
}
QTabWidget::pane {
    border: 1px solid %2;
    border-radius: 4px;
    top: -1px;
}
QTabBar::tab {
    background: %6;
    border: 1px solid %2;
    border-bottom: none;
    border-top-left-radius: 4px;
    border-top-right-radius: 4px;
    padding: 6px 14px;
    color: %2;
}
/* Adjacent tabs overlap by one pixel so that they touch with a single line. */
QTabBar::tab:!first {
    margin-left: -1px;
}
QTabBar::tab:selected {
    background: %2;
    color: white;
    font-weight: 600;
}
QTabBar::tab:disabled {
    color: #A9AFB2;
    background: %6;
}
QPushButton {
    border: 1px solid %2;
    border-radius: 4px;
    padding: 5px 12px;
    background: white;
    color: %2;
    font-weight: 600;
    /* Without this the focus box stays around the text of a clicked button. */
    outline: none;
}
/* Keyboard focus: a darker, thicker border, the padding one pixel less so that the size stays. */
QPushButton:focus {
    border: 2px solid %3;
    padding: 4px 11px;
}
QPushButton:hover:!disabled {
    background: %2;
    color: white;
}
QPushButton:pressed:!disabled {
    background: %3;
    color: white;
}
/* Icons are dark, so icon-only buttons stay on a light background. */
QPushButton[iconOnly="true"]:hover:!disabled {
    background: %7;
    color: %2;
}
QPushButton[iconOnly="true"]:pressed:!disabled {
    background: %9;
    color: %2;
}
QPushButton:disabled {
    color: #A9AFB2;
    border-color: #C9CDCF;
}
/* Table headers and dock titles use the dark colours. */
QHeaderView::section {
    background-color: %4;
    color: white;
    padding: 4px;
    border: none;
    font-weight: 600;
}
QDockWidget::title {
    background: %2;
    color: white;
    padding: 4px;
    font-weight: 600;
}
QMainWindow::separator {
    background: %5;
    width: 6px;
    height: 6px;
}
QMainWindow::separator:hover {
    background: %8;
}
/* Splitter handles: a 6 px bar in the middle of a 26 px handle. A handle's own margin or border
   is not honoured, so the free space is made of the transparent parts of the gradient. */
QSplitter::handle:horizontal {
    width: 26px;
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 transparent, stop:0.3846 transparent,
        stop:0.3847 %5, stop:0.6153 %5, stop:0.6154 transparent, stop:1 transparent);
}
QSplitter::handle:horizontal:hover {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 transparent, stop:0.3846 transparent,
        stop:0.3847 %8, stop:0.6153 %8, stop:0.6154 transparent, stop:1 transparent);
}
QSplitter::handle:vertical {
    height: 26px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 transparent, stop:0.3846 transparent,
        stop:0.3847 %5, stop:0.6153 %5, stop:0.6154 transparent, stop:1 transparent);
}
QSplitter::handle:vertical:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 transparent, stop:0.3846 transparent,
        stop:0.3847 %8, stop:0.6153 %8, stop:0.6154 transparent, stop:1 transparent);
}
QTableWidget {
    gridline-color: %5;
    selection-background-color: %7;
}
QAbstractScrollArea {
    border: none;
}
/* Menus: white with a grey border, orange for the selected item. */
QMenu {
    background: white;
    border: 1px solid %5;
    padding: 2px;
}
QMenu::item {
    padding: 6px 24px 6px 12px;
    color: %2;
}
QMenu::item:selected {
    background: %8;
    color: white;
}
QMenu::item:disabled {
    color: #A9AFB2;
}
QMenu::separator {
    height: 1px;
    background: %5;
    margin: 4px 8px;
}
QListWidget {
    outline: none;
}
/* A row's padding applies only where its rule draws something: without a background of its own a row's
   text would move by the padding when the row is hovered or selected. */
QListWidget::item {
    padding: 4px 8px;
    background: transparent;
}
QListWidget::item:hover {
    background: %7;
}
QListWidget::item:selected {
    background: %2;
    color: white;
}
/* Group lists: 20-pixel rows, no vertical padding. Register list rows are whole group boxes. */
ListWidget::item { padding: 0px 4px; background: transparent; }
RegisterListWidget::item {
    padding: 0px;
    background: transparent;
}
RegisterListWidget::item:hover, RegisterListWidget::item:selected {
    background: transparent;
}
QToolTip {
    background: %2;
    color: white;
    border: 1px solid %8;
    border-radius: 4px;
    padding: 6px 8px;
}
/* Once a group box has any style sheet rule Qt no longer reserves room for its title, hence the
   margin; the opaque background hides the list row's hover and selection colours beneath. */
CollapseGroupBox {
    border: 1px solid %5;
    border-radius: 0px;
    margin-top: 1.4ex;
    background: white;
}
CollapseGroupBox::title {
    subcontrol-origin: margin;
    subcontrol-position: top left;
    left: 4px;
    padding: 0;
    color: %2;
}
)css";

}  // namespace

// Sets the general colours for all three colour groups (active, inactive, disabled) first, then
// overrides four roles for the disabled group. Roles not named here keep what a
// default-constructed QPalette supplies.
QPalette lightPalette()
{
    QPalette palette;
    const QColor lightBg(kLightBg);
    const QColor lightGray(kLightGray);
    // The same colour as marker %1, so windows painted from the palette match the main window and
    // dialogs painted by the sheet.
    palette.setBrush(QPalette::All, QPalette::Window, lightBg);
    palette.setBrush(QPalette::All, QPalette::WindowText, QColor(Qt::black));
    palette.setBrush(QPalette::All, QPalette::Base, QColor(Qt::white));
    palette.setBrush(QPalette::All, QPalette::AlternateBase, lightGray);
    // The sheet has its own QToolTip rule, white on navy; this black on white pair serves where
    // that rule is not in effect.
    palette.setBrush(QPalette::All, QPalette::ToolTipBase, QColor(Qt::white));
    palette.setBrush(QPalette::All, QPalette::ToolTipText, QColor(Qt::black));
    palette.setBrush(QPalette::All, QPalette::Text, QColor(Qt::black));
    palette.setBrush(QPalette::All, QPalette::Button, lightBg);
    // Navy as in the sheet's QPushButton rule, so buttons which that rule doesn't cover still
    // carry the same text colour.
    palette.setBrush(QPalette::All, QPalette::ButtonText, QColor(kNavy));
    palette.setBrush(QPalette::All, QPalette::BrightText, QColor(Qt::red));
    // The sheet overrides this for some widgets: selected QListWidget rows turn navy and
    // QTableWidget selections take the light orange tint.
    palette.setBrush(QPalette::All, QPalette::Highlight, QColor(kOrange));
    palette.setBrush(QPalette::All, QPalette::HighlightedText, QColor(Qt::white));
    palette.setBrush(QPalette::All, QPalette::Link, QColor(kNavy));

    const QColor disabledText(kDisabledText);
    // These overrides must come after the calls with QPalette::All, which also write the disabled
    // group and would otherwise replace the grey with black or navy again.
    palette.setBrush(QPalette::Disabled, QPalette::WindowText, disabledText);
    palette.setBrush(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setBrush(QPalette::Disabled, QPalette::ButtonText, disabledText);
    // Disabled fields lose their white background. This equals AlternateBase, so alternating rows
    // can't be told apart in a disabled view.
    palette.setBrush(QPalette::Disabled, QPalette::Base, lightGray);
    return palette;
}

// Returns the complete sheet with every marker replaced by a "#RRGGBB" string; for example, the
// tab rule's "background: %6" becomes "background: #EDEFF0". The text is built anew on each call.
QString appStyleSheet()
{
    // The position of an argument is its marker number, so the order here must follow the list
    // above the template; swapping two arguments still gives a valid sheet, only with wrong
    // colours. A single arg() call replaces all nine in one pass, including markers that occur
    // many times, such as %2. A tenth colour needs both a new marker and a tenth argument.
    return QString::fromLatin1(kStyleSheetTemplate)
        .arg(QLatin1String(kLightBg), QLatin1String(kNavy), QLatin1String(kNavyDark), QLatin1String(kGray700),
             QLatin1String(kBorderGray), QLatin1String(kLightGray), QLatin1String(kOrangeTint), QLatin1String(kOrange),
             QLatin1String(kOrangeTintDark));
}

}  // namespace theme
