// The editors of pinned bit fields, their object names and the values they show, without a device.

#include "registers/register.h"
#include "registers/registersegment.h"
#include "testsupport.h"
#include "ui/pinnedgroupbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

namespace {

// The group title set here has spaces and punctuation, but the tests that build a box titled "G"
// still find editors such as pin_G_F. Object names therefore follow the title of the box, not the
// pin group of the segment. The description "About " plus the name is what the tooltip checks
// compare with.
RegisterSegment field(quint8 low, quint8 high, const QString& name, const QStringList& options = {})
{
    RegisterSegment segment(low, high);
    segment.setName(name);
    segment.setPinGroup(QStringLiteral("Link / Status!"));
    segment.setPinOptions(options);
    segment.setDescription(QStringLiteral("About ") + name);
    return segment;
}

// The default of 16 bits is enough for most of the tests; editorKinds passes 32 so that fields
// reaching up to bit 31 lie inside the register.
QSharedPointer<Register> c22(quint16 address, quint16 width = 16)
{
    auto reg = QSharedPointer<Register>::create(RegisterAccessMethod::Clause22, address, 0);
    reg->setWidth(width);
    return reg;
}

}  // namespace

// Each test builds its own PinnedGroupBox, adds fields through field() and c22(), and finds the
// editors by object name. Register values are fed in with showWritten(), which stands for a write
// seen elsewhere, so no adapter or event loop is needed except where keys and clicks are sent.
class TestPinnedGroupBox : public QObject
{
    Q_OBJECT

private slots:
    void objectNames();
    void editorKinds_data();
    void editorKinds();
    void registersAreDistinctInOrder();
    void showWrittenMatchesRegisterAndClause();
    void clearResetsEveryEditor();
    void notReadShowsNoValue_data();
    void notReadShowsNoValue();
};

void TestPinnedGroupBox::objectNames()
{
    // A run of other characters becomes one underscore and is dropped at either end: " / " gives
    // "_" and the final "!" gives nothing. Underscores in the input are treated the same way, so
    // "__a--b__" becomes "a_b".
    QCOMPARE(PinnedGroupBox::objectNamePart(QStringLiteral("Link / Status!")), QStringLiteral("Link_Status"));
    QCOMPARE(PinnedGroupBox::objectNamePart(QStringLiteral("__a--b__")), QStringLiteral("a_b"));
    QCOMPARE(PinnedGroupBox::objectNamePart(QStringLiteral("!!!")), QString());

    PinnedGroupBox box(QStringLiteral("Link / Status!"));
    box.addField(c22(4), field(0, 1, QStringLiteral("Mode (2)")));
    QCOMPARE(box.objectName(), QStringLiteral("grp_Link_Status"));
    QVERIFY(box.findChild<QPushButton*>("read_Link_Status"));
    QVERIFY(box.findChild<QPushButton*>("write_Link_Status"));
    // The editor's name joins the cleaned box title and the cleaned field name, so "Mode (2)" ends
    // as "Mode_2".
    QWidget* editor = box.findChild<QWidget*>("pin_Link_Status_Mode_2");
    QVERIFY(editor);
    QCOMPARE(editor->toolTip(), QStringLiteral("About Mode (2)"));
}

void TestPinnedGroupBox::editorKinds_data()
{
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("kind");
    // Compared for spin boxes only; for a combo box the test checks the number of entries instead.
    QTest::addColumn<int>("maximum");
    QTest::addColumn<uint>("registerValue");
    // The field's value after the shift and mask, or -1 where the editor must report no value.
    QTest::addColumn<int>("shown");

    QTest::newRow("one bit") << 3 << 3 << QStringList{} << "QCheckBox" << 1 << 0x0008u << 1;
    QTest::newRow("one bit with options") << 3 << 3 << QStringList{"off", "on"} << "QComboBox" << 1 << 0x0008u << 1;
    // Bits 5..4 of 0x30 give 3, but two options cover only 0 and 1. The editor must report no
    // value rather than fall back to one of the options.
    QTest::newRow("value beyond the options") << 4 << 5 << QStringList{"a", "b"} << "QComboBox" << 1 << 0x0030u << -1;
    // 0xAB00 shifted right by 8 is 0xAB, and eight bits give the maximum 255.
    QTest::newRow("number") << 8 << 15 << QStringList{} << "QSpinBox" << 255 << 0xAB00u << 0xAB;
    QTest::newRow("30 bits") << 0 << 29 << QStringList{} << "QSpinBox" << 0x3FFFFFFF << 0x3FFFFFFFu << 0x3FFFFFFF;
    // 31 bits are the widest field whose full range fits the int of a QSpinBox: 2^31 - 1 =
    // 2147483647.
    QTest::newRow("31 bits") << 0 << 30 << QStringList{} << "QSpinBox" << 2147483647 << 0x12345678u << 0x12345678;
    // The mask 0xFFFFFFFF does not fit an int, so the maximum stays at 2147483647 instead of
    // turning into -1. The value shown is small enough to fit.
    QTest::newRow("32 bits") << 0 << 31 << QStringList{} << "QSpinBox" << 2147483647 << 0x00000005u << 5;
}

void TestPinnedGroupBox::editorKinds()
{
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(QStringList, options);
    QFETCH(QString, kind);
    QFETCH(int, maximum);
    QFETCH(uint, registerValue);
    QFETCH(int, shown);

    PinnedGroupBox box(QStringLiteral("G"));
    auto reg = c22(9, 32);
    box.addField(reg, field(quint8(low), quint8(high), QStringLiteral("F"), options));
    QWidget* editor = box.findChild<QWidget*>("pin_G_F");
    QVERIFY(editor);
    // className() names the exact class, whereas a qobject_cast would also accept a subclass.
    QCOMPARE(QString::fromLatin1(editor->metaObject()->className()), kind);
    if (auto* spin = qobject_cast<QSpinBox*>(editor))
        QCOMPARE(spin->maximum(), maximum);
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        QCOMPARE(combo->count(), options.size());

    const PinnedGroupBox::Field& f = box.fields().first();
    // Shifting a 32-bit value by 32 is undefined in C++, so the full width needs its own case. For
    // bits 4..5 the other branch gives (1 << 2) - 1 = 3.
    QCOMPARE(box.mask(f), high - low + 1 >= 32 ? 0xFFFFFFFFu : (1u << (high - low + 1)) - 1);
    box.showWritten(-1, 9, registerValue);
    const std::optional<unsigned> value = box.editorValue(f);
    if (shown < 0)
        QVERIFY(!value);
    else
        QCOMPARE(value, std::optional<unsigned>(unsigned(shown)));
}

// Registers are told apart by object, not by address: QSharedPointer compares pointers, so a
// second object for address 1 is listed on its own. The fields arrive as b, a, b, c and give b, a,
// c, in the order of first use.
void TestPinnedGroupBox::registersAreDistinctInOrder()
{
    PinnedGroupBox box(QStringLiteral("G"));
    auto a = c22(1);
    auto b = c22(2);
    auto sameAddressOtherObject = c22(1);
    box.addField(b, field(0, 0, QStringLiteral("b0")));
    box.addField(a, field(0, 0, QStringLiteral("a0")));
    box.addField(b, field(1, 1, QStringLiteral("b1")));
    box.addField(sameAddressOtherObject, field(2, 2, QStringLiteral("c2")));
    const QList<QSharedPointer<Register>> expected{b, a, sameAddressOtherObject};
    QCOMPARE(box.registers(), expected);
}

// A written value reaches a field only if both the device number and the address match, with -1
// standing for Clause 22. Both registers here share address 0x10, so the address alone would mix
// them up.
void TestPinnedGroupBox::showWrittenMatchesRegisterAndClause()
{
    PinnedGroupBox box(QStringLiteral("G"));
    auto clause22 = c22(0x10);
    auto clause45 = QSharedPointer<Register>::create(RegisterAccessMethod::Clause45, 0x10, 31);
    box.addField(clause22, field(0, 7, QStringLiteral("low")));
    box.addField(clause45, field(8, 15, QStringLiteral("high")));
    auto* low = box.findChild<QSpinBox*>("pin_G_low");
    auto* high = box.findChild<QSpinBox*>("pin_G_high");

    // Bits 15..8 of 0x1234 are 0x12; the Clause 22 field keeps its 0.
    box.showWritten(31, 0x10, 0x1234);  // the Clause 45 register only
    QCOMPARE(low->value(), 0);
    QCOMPARE(high->value(), 0x12);
    box.showWritten(-1, 0x10, 0x0056);  // the Clause 22 register only
    QCOMPARE(low->value(), 0x56);
    QCOMPARE(high->value(), 0x12);
    // If either of these two calls matched by mistake, the field would show 0xFF.
    box.showWritten(30, 0x10, 0xFFFF);  // another device
    box.showWritten(-1, 0x11, 0xFFFF);  // another address
    QCOMPARE(low->value(), 0x56);
    QCOMPARE(high->value(), 0x12);
}

void TestPinnedGroupBox::clearResetsEveryEditor()
{
    PinnedGroupBox box(QStringLiteral("G"));
    auto reg = c22(3);
    box.addField(reg, field(0, 0, QStringLiteral("flag")));
    box.addField(reg, field(1, 2, QStringLiteral("choice"), {"x", "y", "z"}));
    box.addField(reg, field(4, 11, QStringLiteral("count")));
    // Every editor leaves its initial state first: flag becomes 1, count becomes 0xFF, and choice
    // gets 3, which is beyond its three options. clear() must also bring a combo box without a
    // valid choice back to its first entry.
    box.showWritten(-1, 3, 0x0FFF);
    box.clear();
    QVERIFY(!box.findChild<QCheckBox*>("pin_G_flag")->isChecked());
    QCOMPARE(box.findChild<QComboBox*>("pin_G_choice")->currentIndex(), 0);
    QCOMPARE(box.findChild<QSpinBox*>("pin_G_count")->value(), 0);
}

void TestPinnedGroupBox::notReadShowsNoValue_data()
{
    // How the field leaves "not read": a value shown (a macro's write), or one the user sets.
    QTest::addColumn<QString>("leave");
    QTest::newRow("value shown") << "shown";
    QTest::newRow("user sets each editor") << "user";
}

// A field enters "not read" through showNotRead() and must leave it completely by either route:
// the value, the flag behind isNotRead() and the tooltip all have to change together.
void TestPinnedGroupBox::notReadShowsNoValue()
{
    QFETCH(QString, leave);

    PinnedGroupBox box(QStringLiteral("G"));
    auto reg = c22(3);
    box.addField(reg, field(0, 0, QStringLiteral("flag")));
    box.addField(reg, field(1, 2, QStringLiteral("choice"), {"x", "y", "z"}));
    box.addField(reg, field(4, 11, QStringLiteral("count")));
    auto* flag = box.findChild<QCheckBox*>("pin_G_flag");
    auto* choice = box.findChild<QComboBox*>("pin_G_choice");
    auto* count = box.findChild<QSpinBox*>("pin_G_count");
    box.show();
    // The clicks and key presses further down need a window that is on screen and can take the
    // focus.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.showWritten(-1, 3, 0x0FFF);

    // Neither the old value nor 0: "not read", the reason in the tooltip, and nothing for write() to put in.
    box.showNotRead(QStringLiteral("Access failed"));
    QCOMPARE(flag->checkState(), Qt::PartiallyChecked);
    QCOMPARE(choice->currentIndex(), -1);
    QCOMPARE(choice->placeholderText(), QStringLiteral("not read"));
    QCOMPARE(count->text(), QStringLiteral("not read"));
    for (const PinnedGroupBox::Field& f : box.fields()) {
        QVERIFY(box.isNotRead(f));
        QVERIFY(!box.editorValue(f).has_value());
        QVERIFY2(f.editor->toolTip().startsWith(QStringLiteral("Not read: Access failed\n\nAbout ")),
                 qPrintable(f.editor->toolTip()));
    }

    if (leave == QLatin1String("shown")) {
        // 0x0025 splits into flag = bit 0 = 1, choice = bits 2..1 = 2 and count = bits 11..4 = 2.
        box.showWritten(-1, 3, 0x0025);
        QVERIFY(flag->isChecked());
        QCOMPARE(choice->currentIndex(), 2);
        QCOMPARE(count->value(), 2);
        QCOMPARE(box.editorValue(box.fields().at(2)), std::optional<unsigned>(2));
    } else {
        // The click goes near the left edge, where the indicator is, because a check box ignores
        // clicks outside its box and label.
        QTest::mouseClick(flag, Qt::LeftButton, {}, QPoint(6, flag->height() / 2));
        QCOMPARE(flag->checkState(), Qt::Checked);
        // The third state exists only for "not read"; if it stayed on, further clicks would cycle
        // through it again.
        QVERIFY(!flag->isTristate());
        choice->setFocus();
        QTest::keyClick(choice, Qt::Key_Down);
        QTRY_VERIFY(choice->currentIndex() >= 0);
        QApplication::processEvents();
        count->setFocus();
        // The first step up from "not read" must land on 0, not 1, so that 0 can be chosen at all.
        // The minimum must be 0 again afterwards, or a step down would leave the field's range.
        QTest::keyClick(count, Qt::Key_Up);
        QCOMPARE(count->value(), 0);
        QCOMPARE(count->text(), QStringLiteral("0"));
        QCOMPARE(count->minimum(), 0);
        QCOMPARE(box.editorValue(box.fields().at(0)), std::optional<unsigned>(1));
        QCOMPARE(box.editorValue(box.fields().at(2)), std::optional<unsigned>(0));
    }
    // Both routes end the same way: the reason for the failed read is gone from the tooltip and
    // only the description is left.
    for (const PinnedGroupBox::Field& f : box.fields()) {
        QVERIFY(!box.isNotRead(f));
        QCOMPARE(f.editor->toolTip(), f.description);
    }
}

QTEST_MAIN(TestPinnedGroupBox)
#include "tst_pinnedgroupbox.moc"
