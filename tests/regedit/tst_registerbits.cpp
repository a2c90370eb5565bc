/*
 * Tests the register bit editor widget and its "Values" box by driving real widgets with simulated
 * clicks and key presses and comparing what they then show. Helpers in the unnamed namespace build
 * registers from field lists and find buttons and descriptors by their place in the widget's grid,
 * so the tests depend on the grid's column and row scheme. Editor couples a bit widget with linked
 * BIN, DEC and HEX line edits and records the value signals. A typical test gives it a register,
 * forces a start value, clears the recorded signals, performs one action, then compares value,
 * signal count, line edits and buttons. The button size must be configured before the first widget
 * is built, which initTestCase does.
 */
#include <QApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>

#include "settings/config.h"
#include "editorfixture.h"
#include "regedit/bitdescriptorwidget.h"
#include "regedit/bitdescriptorwindow.h"
#include "regedit/registerbitswidget.h"
#include "regedit/registervaluedisplay.h"
#include "testsupport.h"

namespace {

constexpr int kButtonSize = 24;  // configured in initTestCase
// The gap between two neighbouring bit buttons that the descriptor width check counts on: a field
// of 12 bits has to be 24 + (9 + 24) * 11 = 387 wide.
constexpr int kGridSpacing = 9;

using Flags = QFlags<RegisterBitsFlag>;
// The two set-ups used by most tests. With Editable the widget has join buttons and accepts values
// for read-only fields; without it, read-only bits are protected unless EditReadOnly is added.
const Flags kMapEditor = Flags(Editable | ShowBitNumbers | ShowDescriptors);
const Flags kDeviceEditor = Flags(ShowBitNumbers | ShowDescriptors);

// Leftmost grid column of a bit button. A bit takes three columns and the highest bit starts at
// column 3, so in a 16-bit register bit 15 is at 3, bit 8 at 24 and bit 0 at 48. The three-column
// step leaves room for a join button to straddle two bits.
int column(int width, int bit)
{
    return 3 + 3 * (width - 1 - bit);
}

// Takes the bits in the order data sheets write them, high before low, while the RegisterSegment
// constructor wants the low bit first. Both are narrowed to quint8, so pass bit numbers only.
RegisterSegment field(int high, int low, RegisterAccessType type, const QString& name = RegisterSegment::default_name)
{
    RegisterSegment segment(static_cast<quint8>(low), static_cast<quint8>(high));
    segment.setAccessType(type);
    segment.setName(name);
    return segment;
}

// A register of the given width whose fields are replaced by `fields` (highest first).
QSharedPointer<Register> makeRegister(int width, const QList<RegisterSegment>& fields)
{
    auto reg = QSharedPointer<Register>::create();
    // The width has to come before the fields: changing it trims or extends the field list, so in
    // the opposite order the list given here could be altered. An empty list ends up as one field
    // per bit, which gridLayout relies on.
    reg->setWidth(static_cast<quint16>(width));
    reg->setSegments(fields);
    return reg;
}

// Fields as (high, low) pairs, for comparisons.
QList<std::pair<int, int>> ranges(const Register& reg)
{
    QList<std::pair<int, int>> result;
    for (const RegisterSegment& segment : reg.getSegments())
        result.append({segment.getHighBit(), segment.getLowBit()});
    return result;
}

// A widget with its grid cell. A default-constructed one, with a null widget, is also what a map
// lookup yields for an absent bit, so the callers can tell a missing button from a present one.
struct GridItem
{
    QWidget* widget = nullptr;
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
};

// The widgets of a grid row: 0 the bit numbers and join buttons, 1 the bit buttons, 2 the descriptors (of each
// row of a wrapped editor).
QList<GridItem> gridItems(RegisterBitsWidget& bits, int row)
{
    // The layout is looked up by its object name; renaming it in the widget breaks the helpers
    // built on this function.
    auto* grid = bits.findChild<QGridLayout*>(QStringLiteral("grid"));
    Q_ASSERT(grid);
    QList<GridItem> items;
    for (int i = 0; i < grid->count(); ++i) {
        GridItem item;
        grid->getItemPosition(i, &item.row, &item.column, &item.rowSpan, &item.columnSpan);
        item.widget = grid->itemAt(i)->widget();
        // A wrapped editor repeats the group of three grid rows for each row of bits, hence the
        // modulo: grid rows 1, 4 and 7 all count as row 1. Items without a widget, such as
        // spacers, are skipped.
        if (item.row % 3 == row && item.widget)
            items.append(item);
    }
    return items;
}

// Buttons of a grid row by their "index": row 1 holds the bit buttons, row 0 the join buttons.
QMap<int, GridItem> buttonsInRow(RegisterBitsWidget& bits, int row)
{
    QMap<int, GridItem> buttons;
    for (const GridItem& item : gridItems(bits, row)) {
        // Row 0 holds labels as well as join buttons, so the cast picks out the buttons. The map
        // is keyed by bit or boundary number, which makes the result independent of the order in
        // which the grid lists its items.
        if (qobject_cast<QPushButton*>(item.widget))
            buttons.insert(item.widget->property("index").toInt(), item);
    }
    return buttons;
}

// Returns null when the bit has no button: the lookup then gives an empty GridItem, and
// qobject_cast passes the null through.
QPushButton* bitButton(RegisterBitsWidget& bits, int bit)
{
    return qobject_cast<QPushButton*>(buttonsInRow(bits, 1).value(bit).widget);
}

// The button for the boundary between bits boundary + 1 and boundary; null if the editor has none,
// as without the Editable flag.
QPushButton* joinButton(RegisterBitsWidget& bits, int boundary)
{
    return qobject_cast<QPushButton*>(buttonsInRow(bits, 0).value(boundary).widget);
}

QList<GridItem> descriptors(RegisterBitsWidget& bits)
{
    QList<GridItem> result = gridItems(bits, 2);
    // The grid lists items in the order they were added, so they are sorted by column to read from
    // the highest field to the lowest. Rows are not compared: in a wrapped editor, pieces from
    // different rows are interleaved.
    std::sort(result.begin(), result.end(), [](const GridItem& a, const GridItem& b) { return a.column < b.column; });
    return result;
}

// The field name a descriptor shows: whole, or cut with an ellipsis and whole in its tool tip.
QString descriptorText(const GridItem& item)
{
    const QLabel* label = item.widget->findChild<QLabel*>(QStringLiteral("label"));
    if (!label->text().endsWith(QChar(0x2026)))
        return label->text();
    // The tool tip holds the name, then a blank line and further text. With a label "STAT…" and a
    // tool tip starting with "STATUS", the cut label minus its ellipsis is a prefix of the name,
    // so "STATUS" is returned. If the prefix does not match, the raw label text comes back and the
    // caller's comparison fails visibly.
    const QString name = label->toolTip().section(QStringLiteral("\n\n"), 0, 0);
    return name.startsWith(label->text().chopped(1)) ? name : label->text();
}

// QIcon has no equality operator, so icons are rendered at one fixed size and their pixels
// compared as images.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(16, 16)).toImage();
}

void click(QPushButton* button)
{
    // A missing button is recorded as a failure here, but QVERIFY returns only from this helper;
    // the calling test goes on to its next statement.
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Replaces the text of a line edit the way a user does and confirms it with Return.
void typeValue(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    // Select-all followed by Delete is needed because the edit already shows a value; typing alone
    // would add to it. An empty text thus leaves the edit empty when Return is pressed, which the
    // "empty" row of typedValues uses.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// A bit editor with its "Values" box, linked as the editor frame does it.
class Editor : public QWidget
{
public:
    // The spy is attached before any register is set, so it also records signals caused by a
    // test's set-up. Tests that count signals after setting a start value therefore clear it
    // first.
    explicit Editor(Flags flags)
        : bits(new RegisterBitsWidget(flags, this))
        , display(new RegisterValueDisplay({{2, "BIN"}, {10, "DEC"}, {16, "HEX"}}, this))
        , spy(bits, &RegisterBitsWidget::onValueChanged)
    {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(bits);
        layout->addWidget(display);
        // The map key is the number base, and linking passes it on so that the bit widget knows
        // how to read and format that edit.
        for (auto it = display->getLineEdits().cbegin(); it != display->getLineEdits().cend(); ++it)
            bits->linkLineEdit(it.value(), static_cast<unsigned short>(it.key()));
        // Wide enough for a row of 32 bits: the bits stay in one row.
        resize(1800, 300);
        // The window is shown at once, but tests that click wait for it to be exposed first.
        show();
    }

    QLineEdit* edit(unsigned base) const { return display->getLineEdits().value(base); }

    // The three line edits show `value`: BIN in groups of four, DEC, HEX with 0x, both padded to the width.
    bool showsValue(unsigned value)
    {
        // The register width is taken from the number of bit buttons, so the expected padding
        // follows whatever the widget currently displays, also after a width change.
        const int width = int(buttonsInRow(*bits, 1).size());
        QString binary = QString::number(value, 2).rightJustified(width, u'0');
        // Blanks go in from the right, so an insertion does not move the positions still to come.
        // For 16 digits they are 12, 8 and 4, and 0x8009 becomes "1000 0000 0000 1001". A width of
        // four or less gets no blank.
        for (qsizetype i = binary.size() - 4; i > 0; i -= 4)
            binary.insert(i, u' ');
        // The number of hex digits is the width divided by four, rounded up: 1 digit for 1 bit, 3
        // for 12 bits, 4 for 16. Only the digits are upper-cased; the prefix keeps its small x.
        const QMap<unsigned, QString> texts{
            {2, binary},
            {10, QString::number(value)},
            {16, QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified((width + 3) / 4, u'0')}};
        for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
            if (edit(it.key())->text() != it.value()) {
                // Returning false tells the caller's QVERIFY nothing about the cause, so the
                // differing text is logged first.
                qWarning() << "base" << it.key() << "shows" << edit(it.key())->text() << "instead of" << it.value();
                return false;
            }
        }
        return true;
    }

    // The bit buttons show `value`.
    bool buttonsShow(unsigned value)
    {
        // Compares the buttons that exist, by bit number. Bits of the value beyond the register's
        // width are not looked at, so the callers also compare getValue() or the line edits.
        const QMap<int, GridItem> buttons = buttonsInRow(*bits, 1);
        for (auto it = buttons.cbegin(); it != buttons.cend(); ++it) {
            const QString expected = (value >> it.key()) & 1u ? QStringLiteral("1") : QStringLiteral("0");
            if (qobject_cast<QPushButton*>(it->widget)->text() != expected) {
                qWarning() << "bit" << it.key() << "shows" << qobject_cast<QPushButton*>(it->widget)->text();
                return false;
            }
        }
        return true;
    }

    // The declaration order matters: members are initialised in this order, and the spy's
    // constructor needs the finished bit widget. The two widgets are children of the Editor and
    // are deleted with it.
    RegisterBitsWidget* bits;
    RegisterValueDisplay* display;
    QSignalSpy spy;
};

}  // namespace

// Qt Test runs initTestCase first and then the other private slots in declaration order; a slot
// ending in _data fills the table for the test of the same name, which runs once per row. The
// tests build their own registers and editors, so what they share is the working directory and the
// configuration set at the start.
class TestRegisterBits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void valueDisplay();
    void gridLayout_data();
    void gridLayout();
    void widthChangeRebuildsAndMasks();
    void bitClicksFlipBits();
    void readOnlyProtection_data();
    void readOnlyProtection();
    void clampingToWidth_data();
    void clampingToWidth();
    void typedValues_data();
    void typedValues();
    void buttonStates();
    void placeholderIsReadOnly();
    void notReadShowsNoValue();
    void joinAndCut();
    void joinWithoutFieldDoesNothing();
    void wrapsIntoRowsOfEight_data();
    void wrapsIntoRowsOfEight();
    void fieldsAtTheSameBitsOfAnotherRegister_data();
    void fieldsAtTheSameBitsOfAnotherRegister();

private:
    // Lives as long as the test object and removes the directory when destroyed.
    QTemporaryDir m_dir;
};

void TestRegisterBits::initTestCase()
{
    // The configuration file is written below the working directory: keep it private to the test.
    QVERIFY(m_dir.isValid());
    // Has to happen before Configuration::get() is called below, or the configuration could be
    // tied to the directory the test was started from.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    testsupport::initResources();
    Configuration::get().set_bit_button_size(kButtonSize);
}

void TestRegisterBits::valueDisplay()
{
    RegisterValueDisplay display({{16, "HEX"}, {2, "BIN"}}, nullptr);
    QCOMPARE(display.title(), QStringLiteral("Values"));
    // The keys come back sorted by base because the edits are kept in a map, although 16 was
    // listed first. The form rows checked below keep the list order instead.
    QCOMPARE(display.getLineEdits().keys(), (QList<unsigned>{2, 16}));
    auto* form = qobject_cast<QFormLayout*>(display.layout());
    QVERIFY(form);
    // Rows in list order, each labelled; last the note on the value, hidden while it has none.
    QCOMPARE(form->rowCount(), 3);
    QCOMPARE(qobject_cast<QLabel*>(form->itemAt(0, QFormLayout::LabelRole)->widget())->text(), QStringLiteral("HEX"));
    QCOMPARE(form->itemAt(0, QFormLayout::FieldRole)->widget(), display.getLineEdits().value(16));
    QCOMPARE(form->itemAt(1, QFormLayout::FieldRole)->widget(), display.getLineEdits().value(2));
    QLayoutItem* note = form->itemAt(2, QFormLayout::SpanningRole);
    QVERIFY(note && note->widget());
    QCOMPARE(note->widget()->objectName(), QStringLiteral("lbl_value_note"));
    // Visibility is tested per form row, so the note takes no room in the box while it is empty.
    QVERIFY(!form->isRowVisible(2));
    display.setNote(QStringLiteral("Not written: refused"));
    QVERIFY(form->isRowVisible(2));
    QCOMPARE(display.note(), QStringLiteral("Not written: refused"));
    display.setNote(QString());
    QVERIFY(!form->isRowVisible(2));

    display.addLineEdit(QStringLiteral("OCT"), 8);
    QCOMPARE(form->rowCount(), 4);
    // A base added later goes in front of the note: OCT takes row 2 and the note moves to row 3,
    // staying last.
    QCOMPARE(form->itemAt(2, QFormLayout::FieldRole)->widget(), display.getLineEdits().value(8));
    QVERIFY(display.getLineEdits().value(8));
    display.setName(QStringLiteral("Default"));
    QCOMPARE(display.title(), QStringLiteral("Default"));
}

void TestRegisterBits::gridLayout_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<Flags>("flags");

    QTest::newRow("1 bit, map editor") << 1 << kMapEditor;
    QTest::newRow("8 bits, map editor") << 8 << kMapEditor;
    QTest::newRow("16 bits, map editor") << 16 << kMapEditor;
    QTest::newRow("32 bits, map editor") << 32 << kMapEditor;
    QTest::newRow("16 bits, device editor") << 16 << kDeviceEditor;
    // Without ShowBitNumbers an editable widget still has its labels, but with empty texts. The
    // row below has neither flag and therefore no labels, join buttons or descriptors.
    QTest::newRow("16 bits, editable without numbers") << 16 << Flags(Editable | ShowDescriptors);
    QTest::newRow("12 bits, buttons only") << 12 << Flags();
}

void TestRegisterBits::gridLayout()
{
    QFETCH(int, width);
    QFETCH(Flags, flags);

    // Single-bit fields, as a register of that width has after construction.
    auto reg = makeRegister(width, {});
    RegisterBitsWidget bits(flags, nullptr);
    bits.setDescriptionRegister(reg);

    const QMap<int, GridItem> buttons = buttonsInRow(bits, 1);
    QCOMPARE(buttons.size(), width);
    for (int bit = 0; bit < width; ++bit) {
        const GridItem& item = buttons.value(bit);
        QVERIFY2(item.widget, qPrintable(QStringLiteral("bit button %1").arg(bit)));
        // A button fills the three columns of its bit. Its minimum and maximum sizes are equal, so
        // it keeps the configured size however wide the editor gets.
        QCOMPARE(item.column, column(width, bit));
        QCOMPARE(item.columnSpan, 3);
        QCOMPARE(item.widget->minimumSize(), QSize(kButtonSize, kButtonSize));
        QCOMPARE(item.widget->maximumSize(), QSize(kButtonSize, kButtonSize));
        QCOMPARE(qobject_cast<QPushButton*>(item.widget)->text(), QStringLiteral("0"));
    }
    if (width == 16) {
        QCOMPARE(buttons.value(15).column, 3);
        QCOMPARE(buttons.value(0).column, 48);
    }

    // Join button k sits between bits k + 1 and k.
    const QMap<int, GridItem> joins = buttonsInRow(bits, 0);
    // A register has one boundary fewer than it has bits, so a 1-bit register has no join button
    // even in the map editor.
    QCOMPARE(joins.size(), (flags & Editable) ? width - 1 : 0);
    for (auto it = joins.cbegin(); it != joins.cend(); ++it) {
        // The button covers the last column of the upper bit and the first of the lower one. In 16
        // bits, button 7 starts at column 24 + 2 = 26 and spans 26 and 27, and bit 7 begins at 27.
        QCOMPARE(it->column, column(width, it.key() + 1) + 2);
        QCOMPARE(it->columnSpan, 2);
        QCOMPARE(it->widget->maximumSize(), QSize(kButtonSize / 2, kButtonSize / 2));
        // Every boundary lies between two single-bit fields.
        QCOMPARE(it->widget->property(RegisterBitsWidget::join_state_property), QVariant(false));
    }

    QList<GridItem> labels;
    for (const GridItem& item : gridItems(bits, 0)) {
        if (qobject_cast<QLabel*>(item.widget))
            labels.append(item);
    }
    const bool withLabels = flags & (Editable | ShowBitNumbers);
    QCOMPARE(labels.size(), withLabels ? width : 0);
    for (const GridItem& item : labels) {
        auto* label = qobject_cast<QLabel*>(item.widget);
        // The inverse of column() for a label, which sits in the middle column of its bit. For 16
        // bits, column 4 gives bit 15 and column 49 gives 15 - 45 / 3 = 0.
        const int bit = width - 1 - (item.column - 4) / 3;
        QCOMPARE(item.column, column(width, bit) + 1);
        QCOMPARE(label->text(), (flags & ShowBitNumbers) ? QString::number(bit) : QString());
        QCOMPARE(label->font().pointSize(), kButtonSize / 4);
    }

    const QList<GridItem> fields = descriptors(bits);
    QCOMPARE(fields.size(), (flags & ShowDescriptors) ? width : 0);
    for (int i = 0; i < fields.size(); ++i) {
        // The descriptors come sorted from left to right, so with one field per bit the entry at
        // index i belongs to bit width - 1 - i.
        QCOMPARE(fields[i].column, column(width, width - 1 - i));
        QCOMPARE(fields[i].columnSpan, 3);
        QCOMPARE(fields[i].widget->minimumWidth(), kButtonSize);
    }
}

void TestRegisterBits::widthChangeRebuildsAndMasks()
{
    // TOP covers 12 bits and is partly cut away by the narrower width, while the lower field fits
    // into 8 bits unchanged. The test thus sees both a shortened and an untouched field.
    auto reg = makeRegister(16, {field(15, 4, RegisterAccessType::RW, "TOP"), field(3, 0, RegisterAccessType::RW)});
    Editor editor(kMapEditor);
    editor.bits->setDescriptionRegister(reg);
    editor.bits->setValue(0x1234, true);

    // A wide field's descriptor spans its bits exactly.
    QList<GridItem> fields = descriptors(*editor.bits);
    QCOMPARE(fields.size(), 2);
    QCOMPARE(fields[0].column, 3);
    // Twelve bits of three columns each. The minimum width adds to the first button eleven further
    // buttons, each with the gap before it, so that the descriptor reaches as far as its bits do.
    QCOMPARE(fields[0].columnSpan, 36);
    QCOMPARE(fields[0].widget->minimumWidth(), kButtonSize + (kGridSpacing + kButtonSize) * 11);
    QCOMPARE(fields[1].column, 39);
    QCOMPARE(fields[1].columnSpan, 12);

    // Cleared so that the signal counted below can only come from the width change.
    editor.spy.clear();
    reg->setWidth(8);
    QCOMPARE(buttonsInRow(*editor.bits, 1).size(), 8);
    QCOMPARE(buttonsInRow(*editor.bits, 0).size(), 7);
    QCOMPARE(buttonsInRow(*editor.bits, 1).value(7).column, 3);
    // The value keeps the bits the register still has (not all ones), and says so: the map editor stores what
    // the form shows as the default.
    QCOMPARE(editor.bits->getValue(), 0x34u);
    QVERIFY(editor.showsValue(0x34));
    QVERIFY(editor.buttonsShow(0x34));
    QCOMPARE(editor.spy.count(), 1);
    QCOMPARE(editor.spy.last().first().toUInt(), 0x34u);
    // Fetched again because the earlier items describe the 16-bit grid. TOP is now bits 7 to 4,
    // hence four times three columns.
    fields = descriptors(*editor.bits);
    QCOMPARE(fields.size(), 2);
    QCOMPARE(descriptorText(fields[0]), QStringLiteral("TOP"));
    QCOMPARE(fields[0].columnSpan, 12);

    // Widening adds single-bit fields above the existing ones and leaves the value alone: the new
    // upper bits are 0.
    reg->setWidth(32);
    QCOMPARE(buttonsInRow(*editor.bits, 1).size(), 32);
    QCOMPARE(descriptors(*editor.bits).size(), 26);  // 24 new single bits and the two fields
    QCOMPARE(editor.bits->getValue(), 0x34u);
    QVERIFY(editor.showsValue(0x34));
}

void TestRegisterBits::bitClicksFlipBits()
{
    auto reg = makeRegister(16, {field(15, 8, RegisterAccessType::RW), field(7, 0, RegisterAccessType::RW)});
    Editor editor(kDeviceEditor);
    editor.bits->setDescriptionRegister(reg);
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // Showing a register resets the value to 0 but emits no signal; otherwise the count of three
    // after the clicks would not hold.
    QCOMPARE(editor.spy.count(), 0);

    click(bitButton(*editor.bits, 0));
    click(bitButton(*editor.bits, 3));
    click(bitButton(*editor.bits, 15));
    // Bits 0, 3 and 15 add up to 0x0001 + 0x0008 + 0x8000. The signal carries the whole new value,
    // not the bit that was clicked.
    QCOMPARE(editor.bits->getValue(), 0x8009u);
    QCOMPARE(editor.spy.count(), 3);
    QCOMPARE(editor.spy.last().first().toUInt(), 0x8009u);
    QVERIFY(editor.showsValue(0x8009));
    QCOMPARE(editor.edit(2)->text(), QStringLiteral("1000 0000 0000 1001"));
    QCOMPARE(editor.edit(16)->text(), QStringLiteral("0x8009"));
    QVERIFY(editor.buttonsShow(0x8009));

    // A second click on the same bit clears it again, leaving bits 15 and 0.
    click(bitButton(*editor.bits, 3));
    QCOMPARE(editor.bits->getValue(), 0x8001u);
    QCOMPARE(editor.spy.last().first().toUInt(), 0x8001u);
    QVERIFY(editor.buttonsShow(0x8001));
}

void TestRegisterBits::readOnlyProtection_data()
{
    QTest::addColumn<Flags>("flags");
    QTest::addColumn<uint>("shown");  // passed in by the frame, forced
    QTest::addColumn<uint>("entered");
    QTest::addColumn<bool>("force");  // false: typed into the HEX edit
    QTest::addColumn<uint>("expected");

    // Bits 15..8 read-only, 7..0 writable.
    QTest::newRow("read-only 1 -> 0 allowed") << kDeviceEditor << 0xFF00u << 0x0000u << false << 0x0000u;
    QTest::newRow("read-only 0 -> 1 refused") << kDeviceEditor << 0x0000u << 0xFFFFu << false << 0x00FFu;
    // In the device editor a typed value can clear read-only bits but not set them, so the upper
    // byte becomes shown AND entered. Here 0x0F AND 0xF0 is 0x00, while the writable lower byte
    // takes 0xFF.
    QTest::newRow("mixed read-only change") << kDeviceEditor << 0x0F00u << 0xF0FFu << false << 0x00FFu;
    QTest::newRow("read-only bits unchanged") << kDeviceEditor << 0x0F00u << 0x0F12u << false << 0x0F12u;
    QTest::newRow("forced value shown as is") << kDeviceEditor << 0x0000u << 0xABCDu << true << 0xABCDu;
    QTest::newRow("EditReadOnly takes typed value")
        << Flags(kDeviceEditor | EditReadOnly) << 0x0000u << 0xFFFFu << false << 0xFFFFu;
    // The map editor sets the default value, of read-only fields too.
    QTest::newRow("map editor takes typed value") << kMapEditor << 0x0000u << 0xFFFFu << false << 0xFFFFu;
    QTest::newRow("map editor keeps read-only bits") << kMapEditor << 0x0F00u << 0x0F12u << false << 0x0F12u;
}

void TestRegisterBits::readOnlyProtection()
{
    QFETCH(Flags, flags);
    QFETCH(uint, shown);
    QFETCH(uint, entered);
    QFETCH(bool, force);
    QFETCH(uint, expected);

    auto reg =
        makeRegister(16, {field(15, 8, RegisterAccessType::RO, "STATUS"), field(7, 0, RegisterAccessType::RW, "CTRL")});
    Editor editor(flags);
    editor.bits->setDescriptionRegister(reg);
    // Forced, because an unforced value could not set the read-only upper byte that several rows
    // start from.
    editor.bits->setValue(shown, true);
    QCOMPARE(editor.bits->getValue(), shown);
    editor.spy.clear();

    if (force)
        editor.bits->setValue(entered, true);
    else
        typeValue(editor.edit(16), QString::number(entered, 16));

    QCOMPARE(editor.bits->getValue(), expected);
    // One entry gives one signal with the final value. The value as typed, before the protected
    // bits are taken out, must not be announced separately.
    QCOMPARE(editor.spy.count(), 1);
    QCOMPARE(editor.spy.first().first().toUInt(), expected);
    QVERIFY(editor.showsValue(expected));
    QVERIFY(editor.buttonsShow(expected));
}

void TestRegisterBits::clampingToWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<uint>("value");
    QTest::addColumn<uint>("expected");

    // A forced value that is too large becomes the largest the register can hold instead of losing
    // its upper bits: 0x12345 gives 0xFFFF, not 0x2345, and 0x100 in 8 bits gives 0xFF, not 0. A
    // change of width, in contrast, masks the value.
    QTest::newRow("16 bits") << 16 << 0x12345u << 0xFFFFu;
    QTest::newRow("16 bits, fits") << 16 << 0xFFFFu << 0xFFFFu;
    QTest::newRow("8 bits") << 8 << 0x100u << 0xFFu;
    QTest::newRow("1 bit") << 1 << 5u << 1u;
    QTest::newRow("32 bits") << 32 << 0xFFFFFFFFu << 0xFFFFFFFFu;
}

void TestRegisterBits::clampingToWidth()
{
    QFETCH(int, width);
    QFETCH(uint, value);
    QFETCH(uint, expected);

    auto reg = makeRegister(width, {field(width - 1, 0, RegisterAccessType::RW)});
    Editor editor(kDeviceEditor);
    editor.bits->setDescriptionRegister(reg);
    // Goes through setValue directly, since a number too wide for the register is refused when
    // typed and would not get this far.
    editor.bits->setValue(value, true);
    QCOMPARE(editor.bits->getValue(), expected);
    QVERIFY(editor.showsValue(expected));
    QVERIFY(editor.buttonsShow(expected));
}

void TestRegisterBits::typedValues_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<uint>("base");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<uint>("expected");
    // A number wider than the register is refused with a box that names the width, not cut to all ones.
    QTest::addColumn<bool>("tooWide");

    QTest::newRow("hex lower case") << 16 << 16u << "ffff" << true << 0xFFFFu << false;
    QTest::newRow("hex upper case") << 16 << 16u << "FF" << true << 0xFFu << false;
    QTest::newRow("hex with prefix") << 16 << 16u << "0x1f" << true << 0x1Fu << false;
    // Texts in the form the edits themselves display, with prefix, padding and groups of four,
    // must be accepted when entered again.
    QTest::newRow("hex as shown") << 16 << 16u << "0x08FF" << true << 0x08FFu << false;
    QTest::newRow("hex in groups") << 16 << 16u << "08 ff" << true << 0x08FFu << false;
    QTest::newRow("binary") << 16 << 2u << "101" << true << 5u << false;
    QTest::newRow("binary by nibble") << 16 << 2u << "0000 1000 1111 1111" << true << 0x08FFu << false;
    QTest::newRow("decimal") << 16 << 10u << "4660" << true << 0x1234u << false;
    QTest::newRow("decimal with blanks") << 16 << 10u << " 42 " << true << 42u << false;
    // The 0x prefix decides the base, whichever edit it is typed into.
    QTest::newRow("hex typed into decimal") << 16 << 10u << "0x1f" << true << 0x1Fu << false;
    QTest::newRow("largest 32-bit") << 32 << 10u << "4294967295" << true << 0xFFFFFFFFu << false;
    QTest::newRow("largest 8-bit") << 8 << 16u << "ff" << true << 0xFFu << false;
    QTest::newRow("decimal zero") << 16 << 10u << "0" << true << 0u << false;

    // Refused without a message box, since the text is no number in that base. The expected value
    // in the refused rows is a placeholder: the test replaces it with the start value cut to the
    // width.
    QTest::newRow("digit outside binary") << 16 << 2u << "102" << false << 0x1234u << false;
    QTest::newRow("letter in decimal") << 16 << 10u << "12x" << false << 0x1234u << false;
    QTest::newRow("letter outside hex") << 16 << 16u << "g" << false << 0x1234u << false;
    QTest::newRow("prefix alone") << 16 << 16u << "0x" << false << 0x1234u << false;
    QTest::newRow("empty") << 16 << 10u << "" << false << 0x1234u << false;
    QTest::newRow("negative") << 16 << 10u << "-1" << false << 0x1234u << false;
    QTest::newRow("sign") << 16 << 10u << "+1" << false << 0x1234u << false;

    QTest::newRow("hex above 16 bits") << 16 << 16u << "12345" << false << 0x1234u << true;
    QTest::newRow("decimal above 16 bits") << 16 << 10u << "70000" << false << 0x1234u << true;
    QTest::newRow("binary above 8 bits") << 8 << 2u << "1 0000 0000" << false << 0x1234u << true;
    // One more than the largest 32-bit number. It has to be reported as too wide, neither wrapped
    // to 0 nor treated as a text that is no number.
    QTest::newRow("2^32 decimal") << 32 << 10u << "4294967296" << false << 0x1234u << true;
    QTest::newRow("2^32 hex") << 16 << 16u << "100000000" << false << 0x1234u << true;
}

void TestRegisterBits::typedValues()
{
    QFETCH(int, width);
    QFETCH(uint, base);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(uint, expected);
    QFETCH(bool, tooWide);

    auto reg = makeRegister(width, {field(width - 1, 0, RegisterAccessType::RW)});
    reg->setName(QStringLiteral("REG"));
    Editor editor(kDeviceEditor);
    editor.bits->setDescriptionRegister(reg);
    // 0x1234 where it fits: a refused text leaves it.
    const uint initial = 0x1234u & (width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1);
    editor.bits->setValue(initial, true);
    if (!accepted)
        expected = initial;
    editor.spy.clear();

    // The typing runs inside answerDialogs because pressing Return may open a message box; the log
    // it returns gives the titles and texts to compare.
    const editortest::DialogLog log = editortest::answerDialogs({}, [&] { typeValue(editor.edit(base), text); });

    QCOMPARE(editor.bits->getValue(), expected);
    // A refused text must not send a signal, not even one repeating the old value.
    QCOMPARE(editor.spy.count(), accepted ? 1 : 0);
    QCOMPARE(log.titles, tooWide ? QStringList{QStringLiteral("Value too wide")} : QStringList());
    if (tooWide)
        QVERIFY2(log.messages.first().contains(QStringLiteral("the %1 bits of REG").arg(width)),
                 qPrintable(log.messages.first()));
    // A rejected text is replaced by the value in the edit's base; the others follow every change.
    QVERIFY(editor.showsValue(expected));
    QVERIFY(editor.buttonsShow(expected));
}

void TestRegisterBits::buttonStates()
{
    auto reg =
        makeRegister(16, {field(15, 8, RegisterAccessType::RO, "STATUS"), field(7, 0, RegisterAccessType::RW, "CTRL")});
    Editor editor(kDeviceEditor);
    editor.bits->setDescriptionRegister(reg);
    QVERIFY(QTest::qWaitForWindowExposed(&editor));

    for (int bit = 0; bit < 16; ++bit) {
        QPushButton* button = bitButton(*editor.bits, bit);
        // Only the writable lower byte can be clicked in the device editor, and the tool tip names
        // the access type that decides it.
        QCOMPARE(button->isEnabled(), bit < 8);
        QCOMPARE(button->toolTip(), bit < 8 ? QStringLiteral("Read Write") : QStringLiteral("Read Only"));
    }
    // The line edits stay usable although half of the register is read-only; there the protection
    // acts on the entered value instead.
    for (QLineEdit* edit : editor.display->getLineEdits())
        QVERIFY(!edit->isReadOnly());

    // A click on a disabled read-only bit changes nothing.
    click(bitButton(*editor.bits, 12));
    QCOMPARE(editor.bits->getValue(), 0u);
    QCOMPARE(editor.spy.count(), 0);

    editor.bits->enableButtons(false);
    for (int bit = 0; bit < 16; ++bit)
        QVERIFY(!bitButton(*editor.bits, bit)->isEnabled());
    click(bitButton(*editor.bits, 2));
    QCOMPARE(editor.bits->getValue(), 0u);
    // Enabling the buttons again restores the access rules rather than turning everything on: bit
    // 2 is clickable, the read-only bit 8 is not.
    editor.bits->enableButtons(true);
    QVERIFY(bitButton(*editor.bits, 2)->isEnabled());
    QVERIFY(!bitButton(*editor.bits, 8)->isEnabled());

    // The register chooser's editor lets the user click read-only bits.
    Editor chooser(Flags(kDeviceEditor | EditReadOnly));
    chooser.bits->setDescriptionRegister(reg);
    QVERIFY(QTest::qWaitForWindowExposed(&chooser));
    click(bitButton(*chooser.bits, 12));
    QCOMPARE(chooser.bits->getValue(), 0x1000u);

    // Showing a register resets the value without a signal; recomputing the enabling clears bits of
    // fields that are not editable.
    editor.bits->setValue(0xFFFF, true);
    editor.spy.clear();
    editor.bits->setDescriptionRegister(reg);
    QCOMPARE(editor.bits->getValue(), 0u);
    QCOMPARE(editor.spy.count(), 0);
    editor.bits->setValue(0xFFFF, true);
    editor.bits->updateButtonsEnabled();
    QCOMPARE(editor.bits->getValue(), 0x00FFu);
    QCOMPARE(editor.spy.last().first().toUInt(), 0x00FFu);
}

void TestRegisterBits::placeholderIsReadOnly()
{
    Editor editor(kDeviceEditor);
    QVERIFY(QTest::qWaitForWindowExposed(&editor));

    QCOMPARE(buttonsInRow(*editor.bits, 1).size(), 16);
    for (int bit = 0; bit < 16; ++bit)
        QVERIFY(!bitButton(*editor.bits, bit)->isEnabled());
    // Taken from the surrounding box, whose colours serve as the reference. The edits are
    // read-only and not disabled, so they have to carry the disabled colours in their active
    // palette to look inactive.
    const QPalette normal = editor.display->palette();
    for (QLineEdit* edit : editor.display->getLineEdits()) {
        QVERIFY(edit->isReadOnly());
        QCOMPARE(edit->text(), edit == editor.edit(2)    ? QStringLiteral("0000 0000 0000 0000")
                               : edit == editor.edit(16) ? QStringLiteral("0x0000")
                                                         : QStringLiteral("0"));
        QCOMPARE(edit->palette().color(QPalette::Active, QPalette::Base),
                 normal.color(QPalette::Disabled, QPalette::Base));
        QCOMPARE(edit->palette().color(QPalette::Active, QPalette::Text),
                 normal.color(QPalette::Disabled, QPalette::Text));
    }

    typeValue(editor.edit(16), QStringLiteral("ff"));
    QCOMPARE(editor.bits->getValue(), 0u);
    QCOMPARE(editor.spy.count(), 0);
    // Even a forced value or EditReadOnly cannot set bits of the placeholder.
    editor.bits->setValue(0xFF, true);
    QCOMPARE(editor.bits->getValue(), 0u);

    auto reg = makeRegister(16, {field(15, 0, RegisterAccessType::RW)});
    editor.bits->setDescriptionRegister(reg);
    // Both the read-only state and the borrowed colours have to be undone once a register arrives.
    for (QLineEdit* edit : editor.display->getLineEdits()) {
        QVERIFY(!edit->isReadOnly());
        QCOMPARE(edit->palette().color(QPalette::Active, QPalette::Base),
                 normal.color(QPalette::Active, QPalette::Base));
    }
    typeValue(editor.edit(16), QStringLiteral("ff"));
    QCOMPARE(editor.bits->getValue(), 0xFFu);

    // Back to no register.
    editor.bits->setDescriptionRegister(nullptr);
    QCOMPARE(editor.bits->getValue(), 0u);
    QVERIFY(editor.edit(10)->isReadOnly());
    QVERIFY(!bitButton(*editor.bits, 0)->isEnabled());
}

void TestRegisterBits::notReadShowsNoValue()
{
    auto reg = makeRegister(16, {field(15, 8, RegisterAccessType::RW), field(7, 0, RegisterAccessType::RW)});
    Editor editor(kDeviceEditor);
    editor.bits->setDescriptionRegister(reg);
    // A start value other than 0 makes a leftover visible: if it survived, it would show up in the
    // edits or in the result of the click below.
    editor.bits->setValue(0x08FF, true);
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.spy.clear();

    // No value at all: not the old one, not 0.
    editor.bits->showNotRead(QStringLiteral("Access failed"));
    QVERIFY(!editor.bits->isValueShown());
    // Having no value is not a change of value, so listeners are not told.
    QCOMPARE(editor.spy.count(), 0);
    for (QLineEdit* edit : editor.display->getLineEdits()) {
        QVERIFY(edit->text().isEmpty());
        QCOMPARE(edit->placeholderText(), QStringLiteral("not read"));
        QCOMPARE(edit->toolTip(), QStringLiteral("Not read: Access failed"));
    }
    for (const GridItem& button : buttonsInRow(*editor.bits, 1))
        QVERIFY(qobject_cast<QPushButton*>(button.widget)->text().isEmpty());

    // A text that is no number leaves it so.
    typeValue(editor.edit(10), QStringLiteral("x"));
    QVERIFY(editor.edit(10)->text().isEmpty());
    QCOMPARE(editor.spy.count(), 0);

    // A click starts a value from nothing set: only that bit.
    click(bitButton(*editor.bits, 3));
    QVERIFY(editor.bits->isValueShown());
    // Starts from 0 and not from the value shown before. Flipping bit 3 of the old 0x08FF would
    // have given 0x08F7.
    QCOMPARE(editor.bits->getValue(), 0x8u);
    QVERIFY(editor.showsValue(0x8));
    // The tool tip with the reason has to go as soon as there is a value again.
    QVERIFY(editor.edit(16)->toolTip().isEmpty());

    editor.bits->showNotRead(QStringLiteral("switched"));
    typeValue(editor.edit(16), QStringLiteral("0x0807"));
    QCOMPARE(editor.bits->getValue(), 0x0807u);
    QVERIFY(editor.showsValue(0x0807));
}

void TestRegisterBits::joinAndCut()
{
    RegisterSegment high = field(15, 8, RegisterAccessType::RW, "HIGH");
    high.setDescription(QStringLiteral("upper half"));
    high.setPinGroup(QStringLiteral("Main"));
    // The halves differ in name, access type, description and pin group, so the checks can tell
    // which half a joined or cut field took its data from.
    auto reg = makeRegister(16, {high, field(7, 0, RegisterAccessType::RO, "LOW")});
    Editor editor(kMapEditor);
    editor.bits->setDescriptionRegister(reg);
    QVERIFY(QTest::qWaitForWindowExposed(&editor));

    const QImage plus = iconImage(QIcon(QStringLiteral(":/icons/plus.svg")));
    const QImage cut = iconImage(QIcon(QStringLiteral(":/icons/cut.svg")));
    // Guards the icon comparisons below: if the resources failed to load, both images would be
    // null and compare equal.
    QVERIFY(!plus.isNull() && plus != cut);

    // True means that the bits on both sides belong to one field, where a click cuts; false means
    // that a field border lies there, where a click joins. The icon shows the action, so a joined
    // boundary has the cut icon.
    auto joinedStates = [&editor] {
        QList<bool> states;
        for (int k = 0; k < 15; ++k)
            states.append(joinButton(*editor.bits, k)->property(RegisterBitsWidget::join_state_property).toBool());
        return states;
    };
    auto descriptorTexts = [&editor] {
        QStringList texts;
        for (const GridItem& item : descriptors(*editor.bits))
            texts << descriptorText(item);
        return texts;
    };

    QCOMPARE(joinButton(*editor.bits, 7)->property(RegisterBitsWidget::join_state_property), QVariant(false));
    QCOMPARE(iconImage(joinButton(*editor.bits, 7)->icon()), plus);
    QCOMPARE(iconImage(joinButton(*editor.bits, 3)->icon()), cut);
    QCOMPARE(descriptorTexts(), (QStringList{"HIGH", "LOW"}));

    // Join: one field with the upper field's data.
    click(joinButton(*editor.bits, 7));
    QCOMPARE(ranges(*reg), (QList<std::pair<int, int>>{{15, 0}}));
    // A reference into the register's own field list; the next join or cut changes that list, so
    // it must not be used after that.
    const RegisterSegment& merged = reg->getSegments().first();
    QCOMPARE(merged.getName(), QStringLiteral("HIGH"));
    QCOMPARE(merged.getAccessType(), RegisterAccessType::RW);
    QCOMPARE(merged.getDescription(), QStringLiteral("upper half"));
    QCOMPARE(merged.getPinGroup(), QStringLiteral("Main"));
    QCOMPARE(joinedStates(), QList<bool>(15, true));
    QCOMPARE(iconImage(joinButton(*editor.bits, 7)->icon()), cut);
    QCOMPARE(descriptorTexts(), (QStringList{"HIGH"}));
    QCOMPARE(descriptors(*editor.bits).first().columnSpan, 48);
    // The merged field is writable now: so are the former LOW bits.
    QVERIFY(bitButton(*editor.bits, 0)->isEnabled());

    // Cut: the upper part keeps the data, the lower part is a new default field.
    click(joinButton(*editor.bits, 3));
    QCOMPARE(ranges(*reg), (QList<std::pair<int, int>>{{15, 4}, {3, 0}}));
    QCOMPARE(reg->getSegments()[0].getName(), QStringLiteral("HIGH"));
    QCOMPARE(reg->getSegments()[0].getPinGroup(), QStringLiteral("Main"));
    QCOMPARE(reg->getSegments()[1].getName(), RegisterSegment::default_name);
    // The new lower field gets the default access type, read-only, and not that of the field it
    // was cut from.
    QCOMPARE(reg->getSegments()[1].getAccessType(), RegisterAccessType::RO);
    QVERIFY(!reg->getSegments()[1].isPinned());
    QCOMPARE(descriptorTexts(), (QStringList{"HIGH", "-"}));
    QCOMPARE(descriptors(*editor.bits)[1].column, column(16, 3));
    QVERIFY(!joinButton(*editor.bits, 3)->property(RegisterBitsWidget::join_state_property).toBool());
    // The map editor sets defaults, read-only fields' too.
    QVERIFY(bitButton(*editor.bits, 0)->isEnabled());

    // The lowest boundary: cut off bit 0, then join it back.
    click(joinButton(*editor.bits, 0));
    QCOMPARE(ranges(*reg), (QList<std::pair<int, int>>{{15, 4}, {3, 1}, {0, 0}}));
    click(joinButton(*editor.bits, 0));
    QCOMPARE(ranges(*reg), (QList<std::pair<int, int>>{{15, 4}, {3, 0}}));
    // A cut at the top boundary of a field splits off everything below bit 15.
    click(joinButton(*editor.bits, 14));
    QCOMPARE(ranges(*reg), (QList<std::pair<int, int>>{{15, 15}, {14, 4}, {3, 0}}));
    QCOMPARE(descriptorTexts(), (QStringList{"HIGH", "-", "-"}));
}

void TestRegisterBits::joinWithoutFieldDoesNothing()
{
    auto reg = makeRegister(16, {field(15, 8, RegisterAccessType::RW, "HIGH"), field(7, 0, RegisterAccessType::RW)});
    Editor editor(kMapEditor);
    editor.bits->setDescriptionRegister(reg);
    QVERIFY(QTest::qWaitForWindowExposed(&editor));

    // A list edited in place may leave bits without a field; the boundary below them is inert.
    reg->getSegments().removeFirst();
    emit reg->onSegmentsChanged();
    QCOMPARE(descriptors(*editor.bits).size(), 1);
    // Created after the manual signal, so only a change caused by the clicks could be counted.
    // Boundaries 9 and 8 both lie between bits that have no field.
    QSignalSpy changed(reg.data(), &Register::onSegmentsChanged);
    click(joinButton(*editor.bits, 9));
    click(joinButton(*editor.bits, 8));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(ranges(*reg), (QList<std::pair<int, int>>{{7, 0}}));
}

void TestRegisterBits::wrapsIntoRowsOfEight_data()
{
    QTest::addColumn<Flags>("flags");

    QTest::newRow("device editor") << kDeviceEditor;
    QTest::newRow("map editor") << kMapEditor;
}

// Too narrow for one row, the bits wrap into rows of eight, the field crossing the rows shown in both; wide
// enough again, they are one row.
void TestRegisterBits::wrapsIntoRowsOfEight()
{
    QFETCH(Flags, flags);
    // MID crosses the border between bits 8 and 7, where the rows break; TOP and LOW each fit into
    // one row.
    auto reg =
        makeRegister(16, {field(15, 10, RegisterAccessType::RW, "TOP"), field(9, 4, RegisterAccessType::RW, "MID"),
                          field(3, 0, RegisterAccessType::RW, "LOW")});
    Editor editor(flags);
    editor.bits->setDescriptionRegister(reg);
    editor.bits->setValue(0x1234, true);
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // The number of bits per row is settled when the layout runs, so this and the later size
    // checks wait for it.
    QTRY_COMPARE(editor.bits->bitsPerRow(), 16);
    // The minimum width must be that of the wrapped form; otherwise the layout would not let the
    // editor get narrow enough to wrap.
    QVERIFY(editor.bits->minimumSizeHint().width() < editor.bits->sizeHint().width());

    // Buttons and descriptors may have different parents, so positions are translated into the bit
    // widget's coordinates before being compared.
    const auto geometry = [&editor](QWidget* widget) {
        return QRect(widget->mapTo(editor.bits, QPoint()), widget->size());
    };
    // Every bit button lies inside the editor; bit b's top edge.
    const auto rowsOf = [](const QMap<int, int>& tops) { return QSet<int>(tops.cbegin(), tops.cend()).size(); };
    const auto buttonTops = [&] {
        QMap<int, int> tops;
        for (int bit = 0; bit < 16; ++bit) {
            QPushButton* button = bitButton(*editor.bits, bit);
            if (!button || !button->isVisible() || !editor.bits->rect().contains(geometry(button)))
                return QMap<int, int>();
            tops.insert(bit, geometry(button).top());
        }
        return tops;
    };
    // The descriptors named `name`, left to right and top to bottom.
    const auto piecesOf = [&editor](const QString& name) {
        QList<BitDescriptorWidget*> pieces;
        for (auto* descriptor : editor.bits->findChildren<BitDescriptorWidget*>())
            if (descriptor->isVisible() && descriptor->findChild<QLabel*>("label")->toolTip().isEmpty() &&
                descriptor->findChild<QLabel*>("label")->text() == name)
                pieces.append(descriptor);
        std::sort(pieces.begin(), pieces.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        return pieces;
    };

    QTRY_VERIFY(!buttonTops().isEmpty());
    QCOMPARE(rowsOf(buttonTops()), 1);
    QCOMPARE(piecesOf("MID").size(), 1);

    // The smallest width the layout allows, which is less than a row of 16 bits needs.
    editor.resize(editor.minimumSizeHint().width(), editor.height());
    QTRY_COMPARE(editor.bits->bitsPerRow(), 8);
    QTRY_VERIFY(!buttonTops().isEmpty() && buttonTops().value(7) > buttonTops().value(8));
    const QMap<int, int> tops = buttonTops();
    for (int bit = 0; bit < 16; ++bit) {
        // Bits 7 to 0 share the top edge of bit 0, and bits 15 to 8 that of bit 15, which gives
        // exactly two rows.
        QCOMPARE(tops.value(bit), tops.value(bit < 8 ? 0 : 15));
        // Bit b sits above bit b - 8.
        if (bit >= 8)
            QCOMPARE(geometry(bitButton(*editor.bits, bit)).x(), geometry(bitButton(*editor.bits, bit - 8)).x());
    }
    QVERIFY(editor.buttonsShow(0x1234));
    QVERIFY(editor.showsValue(0x1234));

    // MID [9..4] under bits 9 and 8 at the end of the upper row and under 7 to 4 at the start of the lower one.
    const QList<BitDescriptorWidget*> mid = piecesOf("MID");
    QCOMPARE(mid.size(), 2);
    for (const auto& [piece, high, low] : {std::tuple{mid[0], 9, 8}, std::tuple{mid[1], 7, 4}}) {
        // From the left edge of its highest bit's button to the right edge of its lowest one's, or a little past
        // it, short of the next bit's button.
        const QRect first = geometry(bitButton(*editor.bits, high));
        const QRect last = geometry(bitButton(*editor.bits, low));
        QCOMPARE(geometry(piece).left(), first.left());
        QVERIFY(geometry(piece).right() >= last.right());
        // Bit 8 ends its row and has no button to its right, so only the lower piece, ending at
        // bit 4, is compared with the next button, that of bit 3.
        if (low % 8 != 0)
            QVERIFY(geometry(piece).right() < geometry(bitButton(*editor.bits, low - 1)).left());
        QVERIFY(geometry(piece).top() > last.bottom());
    }
    QCOMPARE(piecesOf("TOP").size(), 1);
    QCOMPARE(piecesOf("LOW").size(), 1);

    // A click still flips its bit.
    click(bitButton(*editor.bits, 4));
    // Bit 4 is set in 0x1234, so the click clears it: 0x34 becomes 0x24.
    QCOMPARE(editor.bits->getValue(), 0x1224u);

    editor.resize(1800, editor.height());
    QTRY_COMPARE(editor.bits->bitsPerRow(), 16);
    QTRY_COMPARE(rowsOf(buttonTops()), 1);
    QCOMPARE(piecesOf("MID").size(), 1);
    QVERIFY(editor.buttonsShow(0x1224));
}

// Another register whose fields lie at the same bits: the descriptors show its names and descriptions, the bit
// buttons follow its access types, and the field windows of the register left behind are closed.
void TestRegisterBits::fieldsAtTheSameBitsOfAnotherRegister_data()
{
    QTest::addColumn<Flags>("flags");
    QTest::addColumn<int>("width");
    QTest::newRow("device editor") << kDeviceEditor << 16;
    QTest::newRow("map editor") << kMapEditor << 16;
    QTest::newRow("wrapped device editor") << kDeviceEditor << 32;
}

void TestRegisterBits::fieldsAtTheSameBitsOfAnotherRegister()
{
    QFETCH(Flags, flags);
    QFETCH(int, width);
    Editor editor(flags);
    // A 32-bit register needs far more than 300 pixels for one row, so this row of the table runs
    // with a wrapped grid.
    if (width > 16)
        editor.resize(300, 300);
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    const int high = width - 1;
    // The two registers have fields at identical bits but with swapped access types and different
    // names. An editor that compared only the bit ranges would find nothing to update.
    auto first = makeRegister(width, {field(high, 8, RegisterAccessType::RW, QStringLiteral("HIGH")),
                                      field(7, 0, RegisterAccessType::RO, QStringLiteral("LOW"))});
    auto second = makeRegister(width, {field(high, 8, RegisterAccessType::RO, QStringLiteral("TOP")),
                                       field(7, 0, RegisterAccessType::RW, QStringLiteral("BOTTOM"))});
    second->getSegments()[1].setDescription(QStringLiteral("The lower byte."));
    editor.bits->setDescriptionRegister(first);
    if (width > 16)
        QTRY_COMPARE(editor.bits->bitsPerRow(), RegisterBitsWidget::kWrappedRowBits);
    if (flags & Editable) {
        QPushButton* settings = editor.bits->findChild<QPushButton*>(QStringLiteral("pushButton"));
        QVERIFY(settings);
        // Opens the window for editing one field, which becomes a child of the bit widget and can
        // therefore be counted with findChildren.
        settings->click();
        QCOMPARE(editor.bits->findChildren<BitDescriptorWindow*>().size(), 1);
    }

    editor.bits->setDescriptionRegister(second);
    // Counted right after the switch, without returning to the event loop, so the old window must
    // already be gone and not merely scheduled for deletion.
    QCOMPARE(editor.bits->findChildren<BitDescriptorWindow*>().size(), 0);
    // A set, because in the wrapped editor a field that crosses rows is shown in several pieces
    // with the same name.
    QSet<QString> names;
    for (const GridItem& item : descriptors(*editor.bits)) {
        names.insert(descriptorText(item));
        if (descriptorText(item) == QStringLiteral("BOTTOM"))
            QVERIFY(item.widget->findChild<QLabel*>(QStringLiteral("label"))
                        ->toolTip()
                        .contains(QStringLiteral("The lower byte.")));
    }
    QCOMPARE(names, QSet<QString>({QStringLiteral("TOP"), QStringLiteral("BOTTOM")}));
    // The map editor sets read-only fields too.
    QCOMPARE(bitButton(*editor.bits, high)->isEnabled(), bool(flags & Editable));
    QVERIFY(bitButton(*editor.bits, 0)->isEnabled());
    // Switching registers must not lose the wrapping while the width of the editor is unchanged.
    if (width > 16)
        QCOMPARE(editor.bits->bitsPerRow(), RegisterBitsWidget::kWrappedRowBits);
}

// Provides main() with a QApplication, which widgets require. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestRegisterBits)
#include "tst_registerbits.moc"
