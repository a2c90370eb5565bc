/*
 * Checks the look of the application by its results: it reads the palette and the style sheet
 * text, then draws real widgets and looks at single pixels of the picture. The first slot sets
 * style, palette and style sheet on the application object, and the later widget tests depend on
 * that shared state. A widget test shows its window, waits until it is exposed, grabs an image and
 * compares colours at places chosen to hit background, border or text. The pixel positions go with
 * the Fusion style and the paddings in the sheet, so a change to the theme may have to move them.
 */
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QtTest>

#include "app/iconbuttonfilter.h"
#include "app/theme.h"
#include "testsupport.h"
#include "workbench/mdiotracedock.h"

#include <QListWidget>
#include <QMainWindow>

class TestTheme : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot by its name once, before the other tests.
    void initTestCase()
    {
        testsupport::initResources();
        // A fixed style keeps the pixel checks independent of the desktop the tests run on.
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QApplication::setPalette(theme::lightPalette());
        qApp->setStyleSheet(theme::appStyleSheet());
    }

    void styleSheetIsFilledIn()
    {
        const QString sheet = theme::appStyleSheet();
        // A %1 or similar left in the text would be a placeholder that no colour was filled into.
        QVERIFY(!sheet.contains(QRegularExpression("%\\d")));
        // Pins the length of the sheet: adding or removing a line there means changing this number
        // too.
        QCOMPARE(sheet.count('\n'), 199);
        for (const char* colour : {theme::kLightBg, theme::kNavy, theme::kNavyDark, theme::kGray700, theme::kBorderGray,
                                   theme::kOrange, "#EDEFF0", "#FDEBDD", "#FDE3CB"})
            QVERIFY2(sheet.contains(colour), colour);
        // Qt does not apply a sheet it cannot parse, and a missing brace is enough for that.
        QCOMPARE(sheet.count('{'), sheet.count('}'));
    }

    void paletteRoles()
    {
        const QPalette p = theme::lightPalette();
        QCOMPARE(p.color(QPalette::Active, QPalette::Window), QColor("#F4F5F6"));
        QCOMPARE(p.color(QPalette::Inactive, QPalette::ButtonText), QColor("#2C4C54"));
        QCOMPARE(p.color(QPalette::Active, QPalette::Highlight), QColor("#F48032"));
        // The same colour as #EDEFF0 in decimal: ED is 237, EF is 239, F0 is 240.
        QCOMPARE(p.color(QPalette::Active, QPalette::AlternateBase), QColor(237, 239, 240));
        QCOMPARE(p.color(QPalette::Disabled, QPalette::Text), QColor("#8A9199"));
        QCOMPARE(p.color(QPalette::Disabled, QPalette::ButtonText), QColor("#8A9199"));
        QCOMPARE(p.color(QPalette::Disabled, QPalette::Base), QColor("#EDEFF0"));
        QCOMPARE(p.color(QPalette::Active, QPalette::Base), QColor(Qt::white));
    }

    void disabledLineEditColours()
    {
        QLineEdit edit("text");
        edit.setEnabled(false);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        const QImage image = edit.grab().toImage();
        QCOMPARE(edit.palette().color(QPalette::Disabled, QPalette::Text), QColor("#8A9199"));
        // Four pixels in from the right edge at half height lies inside the frame and clear of the
        // short text at the left, so this is pure background.
        QCOMPARE(image.pixelColor(image.width() - 4, image.height() / 2), QColor("#EDEFF0"));
    }

    // Four buttons cover the cases: icon alone, icon with text, text alone, and an icon button
    // whose property was set beforehand.
    void iconOnlyButtonsAreMarked()
    {
        IconButtonFilter filter;
        // On the application object the filter sees the events of every widget. It has to be there
        // before the window is shown, as the buttons are marked while that happens.
        qApp->installEventFilter(&filter);
        const QIcon icon(":/icons/start.svg");
        QVERIFY(!icon.isNull());

        QWidget window;
        auto* iconOnly = new QPushButton(icon, QString(), &window);
        auto* iconAndText = new QPushButton(icon, "Run", &window);
        auto* textOnly = new QPushButton("Load", &window);
        auto* premarked = new QPushButton(icon, QString(), &window);
        // A value that is already set must survive, even though the button has an icon and no
        // text.
        premarked->setProperty("iconOnly", false);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        qApp->removeEventFilter(&filter);

        QCOMPARE(iconOnly->property("iconOnly"), QVariant(true));
        // An invalid value means the property was never set, which is stricter than finding it
        // false.
        QVERIFY(!iconAndText->property("iconOnly").isValid());
        QVERIFY(!textOnly->property("iconOnly").isValid());
        QCOMPARE(premarked->property("iconOnly"), QVariant(false));

        // The icon-only rules of the style sheet apply: a light orange background when pressed.
        iconOnly->setDown(true);
        const QImage pressed = iconOnly->grab().toImage();
        QCOMPARE(pressed.pixelColor(3, pressed.height() / 2), QColor("#FDE3CB"));
        // The counterpart: a pressed button with text gets the dark navy of ordinary buttons, so
        // the light orange above does come from the mark.
        iconAndText->setDown(true);
        const QImage navy = iconAndText->grab().toImage();
        QCOMPARE(navy.pixelColor(3, navy.height() / 2), QColor(theme::kNavyDark));
    }

    // A button with the keyboard focus looks different from one without, and keeps its size.
    void focusedButtonShowsIt()
    {
        QWidget window;
        auto* first = new QPushButton("Load", &window);
        auto* second = new QPushButton("Save", &window);
        second->move(0, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Gives the focus to the other button first, so that the picture of the second one is
        // certain to be without it.
        first->setFocus();
        QTRY_VERIFY(first->hasFocus());
        const QImage without = second->grab().toImage();
        const QSize size = second->sizeHint();
        second->setFocus();
        QTRY_VERIFY(second->hasFocus());
        const QImage with = second->grab().toImage();
        QVERIFY(with != without);
        // An unchanged size hint means that a layout does not shift when the focus moves.
        QCOMPARE(second->sizeHint(), size);
        QCOMPARE(with.pixelColor(1, with.height() / 2), QColor(theme::kNavyDark));
    }

    // The trace dock's title: white bold text on the navy bar, as the dark headers have it. The style sheet's
    // colour and weight for a dock's title bar do not reach its text on their own.
    void dockTitleIsWhiteOnNavy()
    {
        QMainWindow window;
        window.resize(400, 300);
        auto* dock = new MdioTraceDock(&window);
        window.addDockWidget(Qt::BottomDockWidgetArea, dock);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(dock->font().bold());

        // The title bar is the navy band at the top of the dock.
        const QImage image = dock->grab().toImage();
        // Measures the height of the title bar by walking down column 2 until the colour is no
        // longer navy.
        int navyRows = 0;
        while (navyRows < image.height() && image.pixelColor(2, navyRows) == QColor(theme::kNavy))
            ++navyRows;
        // Without this a missing bar would leave the loops below with no rows, and the check for
        // dark pixels would pass on nothing.
        QVERIFY2(navyRows > 10, qPrintable(QString::number(navyRows)));
        int white = 0;
        int dark = 0;
        for (int y = 0; y < navyRows; ++y)
            for (int x = 0; x < image.width() / 2; ++x) {
                // The left half holds the title text. Smoothed letter edges blend white with navy
                // and so fall between the two limits, counted as neither; dark pixels would mean
                // text darker than the bar.
                const QColor c = image.pixelColor(x, y);
                if (c.lightness() > 200)
                    ++white;
                else if (c.lightness() < QColor(theme::kNavy).lightness() - 20)
                    ++dark;
            }
        QVERIFY2(white > 20, qPrintable(QString::number(white)));
        QCOMPARE(dark, 0);

        // The contents keep the application's text: dark and not bold.
        auto* filter = dock->findChild<QLineEdit*>(QStringLiteral("le_trace_filter"));
        QVERIFY(filter);
        QVERIFY(!filter->font().bold());
        QCOMPARE(filter->palette().color(QPalette::Text), QColor(Qt::black));
        auto* pause = dock->findChild<QPushButton*>(QStringLiteral("btn_trace_pause"));
        QVERIFY(pause);
        QCOMPARE(pause->palette().color(QPalette::ButtonText), QColor(theme::kNavy));
    }

    // A list row's text stays where it is when the row is selected.
    void listRowTextKeepsItsPlace()
    {
        QListWidget list;
        list.addItems({"Macro", "Macro"});
        list.resize(200, 120);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        list.item(0)->setSelected(true);
        // Taken from the viewport because visualItemRect gives its coordinates there.
        const QImage image = list.viewport()->grab().toImage();
        // The first column of each row where the text differs from the row's own background at its left edge.
        const auto textStart = [&image](const QRect& row) {
            // Sampled from the row itself, so the same search works on the selection colour and on
            // the plain background.
            const QColor background = image.pixelColor(row.left() + 1, row.center().y());
            // Columns are the outer loop, so the first hit is the leftmost pixel of the text; -1
            // means that none was found.
            for (int x = row.left(); x <= row.right(); ++x)
                for (int y = row.top(); y <= row.bottom(); ++y)
                    if (image.pixelColor(x, y) != background)
                        return x;
            return -1;
        };
        // One pixel is cut off at the top and bottom to keep lines at the row's edge from counting
        // as text.
        const int selected = textStart(list.visualItemRect(list.item(0)).adjusted(0, 1, 0, -1));
        const int plain = textStart(list.visualItemRect(list.item(1)).adjusted(0, 1, 0, -1));
        // Rules out -1, since two rows without any text found would otherwise compare as equal.
        QVERIFY(plain > 0);
        QCOMPARE(selected, plain);
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
