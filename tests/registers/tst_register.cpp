/*
 * Tests Register and RegisterSegment on their own, without a device: how adding fields or changing
 * the width reworks the field list, which signals follow, and how pins, descriptions, ids and the
 * access tables behave. Layouts are written as text such as "15..8,7..0"; parseSegment() and
 * makeRegister() turn the text into fields, and layout() turns the result back into text to
 * compare. A new register starts with sixteen one-bit fields, so an empty layout text means that
 * list and not a register without fields. The tests build their own registers and share no state.
 */
#include "registers/register.h"
#include "registers/registersegment.h"
#include "registers/registertypes.h"
#include "registerchecks.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QVariant>

namespace {

using registerchecks::coversEveryBitOnce;
using registerchecks::layout;

// Text without ".." splits into one part that is both first and last, so "3" becomes the field
// 3..3. Text that is not a number reads as 0, so a typing error in a table shows up as bit 0 and
// not as an error here.
RegisterSegment parseSegment(const QString& text)
{
    const QStringList bits = text.split(QStringLiteral(".."));
    return RegisterSegment(static_cast<quint8>(bits.first().toUInt()), static_cast<quint8>(bits.last().toUInt()));
}

// A register whose fields are set up by adding the given fields one after another.
std::unique_ptr<Register> makeRegister(const QString& fields, quint16 width = 16)
{
    // The width has to be set before the fields are added, because addSegment() refuses a field
    // that reaches beyond the current width.
    auto reg = std::make_unique<Register>();
    reg->setWidth(width);
    // Splitting an empty string still yields one empty part, which would be parsed as bit 0 and
    // added as a field.
    if (!fields.isEmpty()) {
        for (const QString& f : fields.split(QLatin1Char(',')))
            reg->addSegment(parseSegment(f));
    }
    return reg;
}

}  // namespace

class TestRegister : public QObject
{
    Q_OBJECT

private slots:
    void newRegister()
    {
        Register reg;
        static const QRegularExpression uuid(
            QStringLiteral("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"));
        QVERIFY2(uuid.match(reg.getId()).hasMatch(), qPrintable(reg.getId()));
        // Ids are made per object: even two registers built with the same defaults differ.
        QVERIFY(Register().getId() != reg.getId());
        QCOMPARE(reg.getWidth(), 16);
        QCOMPARE(reg.getAccesssMethod(), RegisterAccessMethod::Clause22);
        QCOMPARE(reg.getAddress(), 0);
        QCOMPARE(reg.getSelector(), 0);
        QCOMPARE(reg.getDefaultValue(), 0u);
        QVERIFY(!reg.isInternal());
        // Fields are listed from the highest bit down, one per bit until wider ones are added.
        QCOMPARE(reg.getSegments().size(), 16);
        QCOMPARE(reg.getSegments().first().getHighBit(), 15);
        QCOMPARE(reg.getSegments().last().getLowBit(), 0);
        for (const RegisterSegment& s : reg.getSegments()) {
            QCOMPARE(s.getName(), QStringLiteral("-"));
            QCOMPARE(s.getAccessType(), RegisterAccessType::RO);
            QCOMPARE(s.getLength(), 1);
        }

        // The arguments are method, address, selector: here address 0x0800 with selector 3.
        Register c45(RegisterAccessMethod::Clause45, 0x0800, 3);
        QCOMPARE(c45.getAccesssMethod(), RegisterAccessMethod::Clause45);
        QCOMPARE(c45.getAddress(), 0x0800);
        QCOMPARE(c45.getSelector(), 3);
    }

    // Each row adds one field to a prepared register. The new field wins over whatever it
    // overlaps, and the old fields keep the bits it leaves uncovered. The last column tells
    // whether the list is touched and the signal is due.
    void addSegment_data()
    {
        QTest::addColumn<QString>("initial");  // fields added to a fresh 16-bit register
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("changed");

        const QString singles = QStringLiteral("15,14,13,12,11,10,9,8,7,6,5,4,3,2,1,0");
        // 11..4 takes 11..8 from the upper field and 7..4 from the lower one, which leaves 15..12
        // and 3..0.
        QTest::newRow("overlapping both neighbours") << "15..8,7..0"
                                                     << "11..4"
                                                     << "15..12,11..4,3..0" << true;
        QTest::newRow("range inside single bits") << ""
                                                  << "7..4"
                                                  << "15,14,13,12,11,10,9,8,7..4,3,2,1,0" << true;
        QTest::newRow("whole register") << "15..12,11..4,3..0"
                                        << "15..0"
                                        << "15..0" << true;
        QTest::newRow("whole register over singles") << ""
                                                     << "15..0"
                                                     << "15..0" << true;
        // Bit 16 is one above the top bit of a 16-bit register. The field is refused as a whole,
        // not cut down to 15..8, and no signal is sent.
        QTest::newRow("high bit at width") << ""
                                           << "16..8" << singles << false;
        QTest::newRow("single bit at width") << ""
                                             << "16" << singles << false;
        // An equal range still counts as a change, since the new field replaces the old one along
        // with its name and other data.
        QTest::newRow("same field again") << "15..8,7..0"
                                          << "7..0"
                                          << "15..8,7..0" << true;
        QTest::newRow("top bit") << "15..0"
                                 << "15"
                                 << "15,14..0" << true;
        QTest::newRow("bottom bit") << "15..0"
                                    << "0"
                                    << "15..1,0" << true;
        // 11..8 and 7..4 lie wholly inside 13..2 and vanish; the outer two are cut to 15..14 and
        // 1..0.
        QTest::newRow("spanning three fields") << "15..12,11..8,7..4,3..0"
                                               << "13..2"
                                               << "15..14,13..2,1..0" << true;
        QTest::newRow("exact boundary") << "15..8,7..0"
                                        << "15..8"
                                        << "15..8,7..0" << true;
        // A field strictly inside another: the lower part survives as a field of its own.
        QTest::newRow("nested keeps lower part") << "15..0"
                                                 << "7..4"
                                                 << "15..8,7..4,3..0" << true;
        // 7..0 is split around bit 3 into 7..4 and 2..0, while 15..8 is not touched.
        QTest::newRow("nested one bit") << "15..8,7..0"
                                        << "3"
                                        << "15..8,7..4,3,2..0" << true;
    }

    void addSegment()
    {
        QFETCH(QString, initial);
        QFETCH(QString, added);
        QFETCH(QString, expected);
        QFETCH(bool, changed);

        auto reg = makeRegister(initial);
        // The spies are attached after makeRegister(), so the signals sent while the initial
        // fields were added are not counted.
        QSignalSpy segmentsChanged(reg.get(), &Register::onSegmentsChanged);
        QSignalSpy widthChanged(reg.get(), &Register::onWidthChanged);
        RegisterSegment segment = parseSegment(added);
        // The name tells the added field from an old one of the same range, as in the row that
        // adds 7..0 over 7..0.
        segment.setName(QStringLiteral("NEW"));
        reg->addSegment(segment);

        QCOMPARE(layout(*reg), expected);
        QCOMPARE(segmentsChanged.count(), changed ? 1 : 0);
        QCOMPARE(widthChanged.count(), 0);
        // Checked for refused fields too: a refusal must leave the list complete.
        QVERIFY(coversEveryBitOnce(*reg));
        if (changed) {
            const auto it = std::find_if(reg->getSegments().cbegin(), reg->getSegments().cend(),
                                         [&](const RegisterSegment& s) { return s.getRange() == segment.getRange(); });
            QVERIFY(it != reg->getSegments().cend());
            QCOMPARE(it->getName(), QStringLiteral("NEW"));
        }
    }

    // When a field is split, both remaining parts keep its name, access type and description, but
    // only the upper part keeps the pin.
    void addSegmentNestedKeepsOuterData()
    {
        Register reg;
        RegisterSegment outer(15, 0);
        outer.setName(QStringLiteral("DATA"));
        outer.setAccessType(RegisterAccessType::RW);
        outer.setDescription(QStringLiteral("outer"));
        outer.setPinGroup(QStringLiteral("Phy Config"));
        outer.setPinOptions({QStringLiteral("a"), QStringLiteral("b")});
        // Replaces all sixteen one-bit fields, so the next call splits a single field into three.
        reg.addSegment(outer);
        reg.addSegment(RegisterSegment(7, 4));

        const QList<RegisterSegment>& s = reg.getSegments();
        QCOMPARE(layout(reg), QStringLiteral("15..8,7..4,3..0"));
        QCOMPARE(s[0].getName(), QStringLiteral("DATA"));
        QVERIFY(s[0].isPinned());
        QCOMPARE(s[1].getName(), QStringLiteral("-"));
        QCOMPARE(s[2].getName(), QStringLiteral("DATA"));
        QCOMPARE(s[2].getAccessType(), RegisterAccessType::RW);
        QCOMPARE(s[2].getDescription(), QStringLiteral("outer"));
        QVERIFY(!s[2].isPinned());  // shown once on the home screen
        QVERIFY(s[2].getPinOptions().isEmpty());
    }

    // setSegments() lays the given fields over the present ones and does not start from an empty
    // list: 15..8 survives, 7..0 is cut to 7..4 by the new 3..0, and 20..18 is dropped because it
    // lies above bit 15.
    void setSegmentsAddsWithoutClearing()
    {
        auto reg = makeRegister(QStringLiteral("15..8,7..0"));
        QSignalSpy spy(reg.get(), &Register::onSegmentsChanged);
        reg->setSegments({RegisterSegment(3, 0), RegisterSegment(20, 18)});
        QCOMPARE(layout(*reg), QStringLiteral("15..8,7..4,3..0"));
        // Two fields were passed, but the refused one adds no signal.
        QCOMPARE(spy.count(), 1);
    }

    void setSegmentsWithItsOwnList()
    {
        // The map editor's copy of a register onto itself hands it its own field list, which changes while
        // it is read.
        auto reg = makeRegister(QStringLiteral("15..8,7..4,3,2..0"));
        // The fields differ in length, so a field lost or taken twice during the copy would show
        // in the layout.
        reg->setSegments(reg->getSegments());
        QCOMPARE(layout(*reg), QStringLiteral("15..8,7..4,3,2..0"));
    }

    // Growing puts one-bit fields on top; shrinking removes the fields above the new width and
    // cuts the one that crosses it.
    void setWidth_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("expectedWidth");

        QTest::newRow("same width") << "15..8,7..0" << 16 << "15..8,7..0" << 16;
        QTest::newRow("grow to 32") << "15..8,7..0" << 32
                                    << "31,30,29,28,27,26,25,24,23,22,21,20,19,18,17,16,15..8,7..0" << 32;
        // With width 8 the top bit is 7, so 15..4 becomes 7..4.
        QTest::newRow("shrink cuts field") << "15..4,3..0" << 8 << "7..4,3..0" << 8;
        QTest::newRow("shrink removes fields") << "15..12,11..8,7..0" << 8 << "7..0" << 8;
        QTest::newRow("shrink on boundary") << "15..8,7..0" << 8 << "7..0" << 8;
        // 15..8 is removed and 7..0 is cut down to bit 0 alone.
        QTest::newRow("shrink to one bit") << "15..8,7..0" << 1 << "0" << 1;
        QTest::newRow("grow by one") << "15..0" << 17 << "16,15..0" << 17;
        // Absurd widths are limited to what a register value can hold.
        QTest::newRow("zero") << "15..8,7..0" << 0 << "0" << 1;
        // 65535 is the largest value the quint16 parameter can hold; it ends as 32, just as 0 ends
        // as 1, so a register has at least one bit.
        QTest::newRow("too wide") << "15..0" << 65535 << "31,30,29,28,27,26,25,24,23,22,21,20,19,18,17,16,15..0" << 32;
    }

    void setWidth()
    {
        QFETCH(QString, initial);
        QFETCH(int, width);
        QFETCH(QString, expected);
        QFETCH(int, expectedWidth);

        auto reg = makeRegister(initial);
        // Both signals write into one list, 1 for the width and 2 for the fields, so a single
        // comparison checks how often each was sent and in which order.
        QList<int> order;
        connect(reg.get(), &Register::onWidthChanged, this, [&] { order << 1; });
        connect(reg.get(), &Register::onSegmentsChanged, this, [&] { order << 2; });
        reg->setWidth(static_cast<quint16>(width));

        QCOMPARE(layout(*reg), expected);
        QCOMPARE(reg->getWidth(), expectedWidth);
        // All rows start at width 16, so an expected width of 16 means that nothing changed and no
        // signal may be sent. Otherwise the width signal comes first, then the one for the fields.
        QCOMPARE(order, expectedWidth == 16 ? QList<int>{} : QList<int>({1, 2}));
        QVERIFY(coversEveryBitOnce(*reg));
    }

    void setWidthKeepsFieldData()
    {
        auto reg = makeRegister(QStringLiteral("15..4,3..0"));
        // getSegments() on a non-const register gives access to the stored list itself, so the
        // names set here stay in the register.
        reg->getSegments()[0].setName(QStringLiteral("TOP"));
        reg->getSegments()[1].setName(QStringLiteral("LOW"));
        // 15..4 is cut to 7..4 but remains the same field, name included.
        reg->setWidth(8);
        QCOMPARE(reg->getSegments()[0].getName(), QStringLiteral("TOP"));
        QCOMPARE(reg->getSegments()[1].getName(), QStringLiteral("LOW"));
        reg->setWidth(10);
        // The new bits 9 and 8 go to the front of the list, so the kept fields move up by two
        // places and index 0 is now a new field with the default name.
        QCOMPARE(layout(*reg), QStringLiteral("9,8,7..4,3..0"));
        QCOMPARE(reg->getSegments()[0].getName(), QStringLiteral("-"));
    }

    void setWidthFillsHoles()
    {
        // A list with uncovered bits (possible only through the modifiable reference) is repaired.
        Register reg;
        // Bits 11 to 6 belong to no field here. Width 12 then removes 15..12 and fills the gap
        // with six one-bit fields.
        reg.getSegments() = {RegisterSegment(15, 12), RegisterSegment(5, 0)};
        reg.setWidth(12);
        QCOMPARE(layout(reg), QStringLiteral("11,10,9,8,7,6,5..0"));
    }

    void nameAndGroupSignals()
    {
        Register reg;
        QSignalSpy name(&reg, &Register::onNameChanged);
        QSignalSpy group(&reg, &Register::onGroupChanged);
        // The name and group of a new register are already empty, so setting an empty string is no
        // change and sends nothing.
        reg.setName(QString());
        reg.setGroup(QString());
        QCOMPARE(name.count(), 0);
        QCOMPARE(group.count(), 0);
        reg.setName(QStringLiteral("A"));
        // Only the first call with "A" changes the value; the repeat must not signal again.
        reg.setName(QStringLiteral("A"));
        reg.setGroup(QStringLiteral("G"));
        reg.setGroup(QStringLiteral("G"));
        QCOMPARE(name.count(), 1);
        QCOMPARE(group.count(), 1);
        QCOMPARE(reg.getName(), QStringLiteral("A"));
        QCOMPARE(reg.getGroup(), QStringLiteral("G"));
    }

    // A line break is put in only when there is text before it, so appending to an empty
    // description does not begin with a blank line.
    void appendDescription_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("appended");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << "b"
                               << "b";
        QTest::newRow("non-empty") << "a"
                                   << "b"
                                   << "a\nb";
        // The break depends on the existing text alone: appending nothing to "a" still leaves
        // "a\n".
        QTest::newRow("empty appended") << "a" << QString() << "a\n";
        QTest::newRow("multi-line") << "a\nb"
                                    << "c"
                                    << "a\nb\nc";
    }

    void appendDescription()
    {
        QFETCH(QString, initial);
        QFETCH(QString, appended);
        QFETCH(QString, expected);
        Register reg;
        reg.setDescription(initial);
        reg.appendDescription(appended);
        QCOMPARE(reg.getDescription(), expected);
    }

    // Equality looks at the id and nothing else. After setId() the two registers still differ in
    // method, address and selector and yet compare equal, so == cannot be used to detect changed
    // contents.
    void equalityByIdOnly()
    {
        Register a(RegisterAccessMethod::Clause22, 1, 0);
        Register b(RegisterAccessMethod::Clause45, 2, 3);
        QVERIFY(!(a == b));
        b.setId(a.getId());
        QVERIFY(a == b);
    }

    void segmentBasics()
    {
        // The two bits may be given in either order; the larger one becomes the high bit.
        const RegisterSegment a(3, 9);
        const RegisterSegment b(9, 3);
        QCOMPARE(a, b);
        QCOMPARE(a.getLowBit(), 3);
        QCOMPARE(a.getHighBit(), 9);
        // Both ends count: 9 - 3 + 1 = 7.
        QCOMPARE(a.getLength(), 7);
        // The range packs the high bit into the upper byte and the low bit into the lower one, so
        // 9 and 3 give 0x0903.
        QCOMPARE(a.getRange(), 0x0903);
        QCOMPARE(RegisterSegment().getRange(), 0);
        QCOMPARE(RegisterSegment(255, 0).getLength(), 0);  // 256 bits do not fit: wraps as an 8-bit number

        RegisterSegment s(5);
        QCOMPARE(s.getRange(), 0x0505);
        s.setRange(12, 4);
        QCOMPARE(s.getRange(), 0x0C04);
        // setBit() replaces both ends, so the former 12..4 shrinks to bit 2 alone.
        s.setBit(2);
        QCOMPARE(s.getRange(), 0x0202);
    }

    // A field is pinned when its group is not empty after trimming. The label has no say in that;
    // it only sets the caption, and a blank one falls back to the field's name.
    void pinTrimming_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("storedGroup");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<QString>("caption");
        QTest::newRow("blank group") << "  "
                                     << ""
                                     << "" << false << "SIG";
        // Only the outer blanks and the tab go; the blank inside "Phy Config" stays.
        QTest::newRow("padded group") << " Phy Config\t"
                                      << ""
                                      << "Phy Config" << true << "SIG";
        QTest::newRow("padded label") << "G"
                                      << "  Node ID "
                                      << "G" << true << "Node ID";
        QTest::newRow("blank label") << "G"
                                     << "   "
                                     << "G" << true << "SIG";
    }

    void pinTrimming()
    {
        QFETCH(QString, group);
        QFETCH(QString, label);
        QFETCH(QString, storedGroup);
        QFETCH(bool, pinned);
        QFETCH(QString, caption);
        RegisterSegment s(4);
        s.setName(QStringLiteral("SIG"));
        s.setPinGroup(group);
        s.setPinLabel(label);
        QCOMPARE(s.getPinGroup(), storedGroup);
        QCOMPARE(s.isPinned(), pinned);
        QCOMPARE(s.getPinCaption(), caption);
    }

    void accessTables()
    {
        const auto& methods = getAccessMethods();
        QCOMPARE(methods.size(), 2);
        // firstKey(), first() and last() follow the key order, in which Clause 22 comes before
        // Clause 45.
        QCOMPARE(methods.firstKey(), RegisterAccessMethod::Clause22);
        QCOMPARE(methods.first().name, QStringLiteral("Clause 22"));
        QCOMPARE(methods.first().shortName, QStringLiteral("c22"));
        QVERIFY(!methods.first().usesSelector);
        QCOMPARE(methods.last().method, RegisterAccessMethod::Clause45);
        QCOMPARE(methods.last().name, QStringLiteral("Clause 45"));
        QCOMPARE(methods.last().shortName, QStringLiteral("c45"));
        QVERIFY(methods.last().usesSelector);
        // Equal addresses show that the calls hand out one shared table and do not build a new one
        // each time.
        QCOMPARE(&getAccessMethods(), &methods);

        const auto& types = getAccessTypes();
        QCOMPARE(types.size(), 2);
        QCOMPARE(types.first().type, RegisterAccessType::RO);
        QCOMPARE(types.first().name, QStringLiteral("Read Only"));
        QCOMPARE(types.first().shortName, QStringLiteral("RO"));
        QVERIFY(!types.first().writable);
        QCOMPARE(types.last().type, RegisterAccessType::RW);
        QCOMPARE(types.last().name, QStringLiteral("Read Write"));
        QCOMPARE(types.last().shortName, QStringLiteral("RW"));
        QVERIFY(types.last().writable);
        // Zero is a key in neither table, so a lookup can tell a zero-initialised value from a
        // real method or access type.
        QVERIFY(!methods.contains(static_cast<RegisterAccessMethod>(0)));
        QVERIFY(!types.contains(static_cast<RegisterAccessType>(0)));
    }

    void sharedPointerInVariant()
    {
        auto reg = QSharedPointer<Register>::create();
        const QVariant v = QVariant::fromValue(reg);
        QVERIFY(v.canConvert<QSharedPointer<Register>>());
        // The variant carries the shared pointer, not a copy of the register: both lead to the
        // same object.
        QCOMPARE(v.value<QSharedPointer<Register>>().get(), reg.get());
        QVERIFY(QMetaType::fromName("QSharedPointer<Register>").isValid());

        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // The stream operators exist but transfer nothing: writing leaves the byte array empty and
        // reading leaves the pointer null. A register in a variant therefore cannot be saved and
        // restored through QDataStream.
        out << reg;
        QVERIFY(bytes.isEmpty());
        QSharedPointer<Register> back;
        QDataStream in(bytes);
        in >> back;
        QVERIFY(back.isNull());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestRegister)
#include "tst_register.moc"
