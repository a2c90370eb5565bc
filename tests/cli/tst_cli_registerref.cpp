// Register references of the command-line tool, resolved against the built-in map and a small map of
// its own: numbers, register specs, field assignments and the comparison of two values.
#include "cli/registerref.h"
#include "cli/textformat.h"
#include "coresupport.h"
#include "base/singleton.h"
#include "registers/registerloader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace cli;

// Feeds text to the cli functions that parse numbers, find registers and read field assignments,
// and checks either the parsed result or the status and message of the returned Failure. Qt Test
// runs initTestCase once before the other slots, and it fills the two register lists that the
// later slots only read. Each slot ending in _data supplies the rows for the slot of the same name
// without that ending, which then runs once per row. A Failure that tests true means an error, so
// a negated call inside QVERIFY expects success.
class TestCliRegisterRef : public QObject
{
    Q_OBJECT

    QList<QSharedPointer<Register>> builtIn;
    // Holds the awkward cases written by initTestCase: dotted names, two names differing only in
    // case, and a register narrower than 16 bits.
    QList<QSharedPointer<Register>> own;
    // The directory is deleted with the test object, so the map file stays on disk for the whole
    // run.
    QTemporaryDir dir;

    // Returns the registers instead of checking them here, because QCOMPARE and QVERIFY leave the
    // function with a plain return, which a function with a result can't use. The callers check
    // the count.
    QList<QSharedPointer<Register>> load(const QString& path)
    {
        // The loader fills this list too, but no test looks at groups, so it is dropped on return.
        QList<QString> groups;
        QList<QSharedPointer<Register>> registers;
        Singleton<RegisterLoader>::get().loadForEdition(path, groups, registers);
        return registers;
    }

private slots:
    // A failed check here makes Qt Test skip the remaining test slots, so none of them runs
    // against a missing or half-loaded map.
    void initTestCase()
    {
        // Has to come before the first load: the ":/" path names a Qt resource, which can be
        // opened only once its data is registered.
        testsupport::initCoreResources();
        builtIn = load(QStringLiteral(":/register_map.dev"));
        // Pins the size of the built-in map, so adding or removing a register there means changing
        // this number as well.
        QCOMPARE(builtIn.size(), 34);

        // A register whose name holds a dot, a field whose name holds one, two registers of one name.
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("own.dev"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The XML declaration must be the very first text of the document, so the literal begins
        // right after its opening parenthesis. Inside this raw string, a closing parenthesis
        // directly followed by a double quote would end the literal early.
        file.write(R"(<?xml version="1.0"?>
<device><group name="g">
 <register access="c22" addr="20" id="{a}" name="Rev 1.5"><bits>
  <bit position="15..8" signal="HI" access="rw"/><bit position="7..0" signal="LO" access="ro"/></bits></register>
 <register access="c22" addr="21" id="{b}" name="Rev 1"><bits>
  <bit position="3..0" signal="5.X" access="rw"/></bits></register>
 <register access="c45" mmd="3" addr="100" id="{c}" name="Twin"/>
 <register access="c45" mmd="3" addr="101" id="{d}" name="twin"/>
 <register access="c22" addr="22" id="{e}" name="Narrow" width="4"/>
</group></device>)");
        // QFile buffers its writes. Closing flushes them, so the loader, which opens the file by
        // path, sees the complete document.
        file.close();
        own = load(path);
        QCOMPARE(own.size(), 5);
    }

    // The column types must match those in the QFETCH lines of numbers() exactly, hence the u
    // suffix on the values. Rows with valid set to false carry 0 only as a filler, which is not
    // compared.
    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint32>("value");
        QTest::newRow("decimal") << "42" << true << 42u;
        QTest::newRow("zero") << "0" << true << 0u;
        QTest::newRow("hex") << "0x1F" << true << 0x1Fu;
        QTest::newRow("hex capital X") << "0XcA02" << true << 0xCA02u;
        QTest::newRow("largest") << "0xffffffff" << true << 0xFFFFFFFFu;
        // This is 2 to the power 32, one more than the row above. Cut to 32 bits it would become
        // 0, so the parser has to report the overflow rather than return a wrapped number.
        QTest::newRow("too large") << "4294967296" << false << 0u;
        QTest::newRow("empty") << "" << false << 0u;
        QTest::newRow("negative") << "-1" << false << 0u;
        QTest::newRow("plus") << "+1" << false << 0u;
        QTest::newRow("blank") << " 1" << false << 0u;
        QTest::newRow("bare 0x") << "0x" << false << 0u;
        QTest::newRow("binary") << "0b1" << false << 0u;
        QTest::newRow("fraction") << "1.5" << false << 0u;
    }

    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(quint32, value);
        const std::optional<quint32> parsed = parseNumber(text);
        // Checked before the value is read, since dereferencing an empty optional is undefined.
        // Zero is a valid number, so only has_value() can tell "0" from a rejected text.
        QCOMPARE(parsed.has_value(), valid);
        if (valid)
            QCOMPARE(*parsed, value);
    }

    void registers_data()
    {
        QTest::addColumn<QString>("spec");
        QTest::addColumn<QString>("mapName");  // empty: no map register
        QTest::addColumn<bool>("clause45");
        QTest::addColumn<int>("selector");
        QTest::addColumn<int>("address");
        QTest::newRow("name") << "PLCA Control 1"
                              << "PLCA Control 1" << true << 31 << 0xCA02;
        // Loose matching ignores case and treats underscores like blanks, even doubled ones:
        // "plca_control__1" still finds "PLCA Control 1".
        QTest::newRow("name, loose") << "plca_control__1"
                                     << "PLCA Control 1" << true << 31 << 0xCA02;
        QTest::newRow("name with parentheses") << "STATUS REGISTER (1)"
                                               << "STATUS REGISTER (1)" << false << 0 << 1;
        QTest::newRow("c22 of the map") << "c22:2"
                                        << "PHY IDENTIFIER (2)" << false << 0 << 2;
        QTest::newRow("c22 hex, capital C") << "C22:0x10"
                                            << "MIIM IRQ Control" << false << 0 << 16;
        // A well-formed address needs no map entry. It resolves with ref.reg left null, and
        // clause, selector and address come from the text alone.
        QTest::newRow("c22 outside the map") << "c22:31"
                                             << "" << false << 0 << 31;
        QTest::newRow("c45 of the map") << "c45:31:0xca02"
                                        << "PLCA Control 1" << true << 31 << 0xCA02;
        QTest::newRow("c45 outside the map") << "c45:3:2048"
                                             << "" << true << 3 << 2048;
        // The same address by the other clause is another register.
        QTest::newRow("c45 at a c22 address") << "c45:0:2"
                                              << "" << true << 0 << 2;
    }

    // Whether a row names a register or gives its address, the resulting RegisterRef must carry
    // the same clause, selector and address. For Clause 22 rows the selector is 0.
    void registers()
    {
        QFETCH(QString, spec);
        QFETCH(QString, mapName);
        QFETCH(bool, clause45);
        QFETCH(int, selector);
        QFETCH(int, address);
        RegisterRef ref;
        const Failure failure = resolveRegister(builtIn, spec, ref);
        QVERIFY2(!failure, qPrintable(failure.message));
        // ref.reg is null for an address outside the map, so it is tested before getName() is
        // called.
        QCOMPARE(ref.reg ? ref.reg->getName() : QString(), mapName);
        QCOMPARE(ref.clause45, clause45);
        QCOMPARE(int(ref.selector), selector);
        QCOMPARE(int(ref.address), address);
        // Holds for every row, so a register without a map entry also counts as 16 bits wide.
        QCOMPARE(ref.width(), 16);
    }

    // Every row must fail. Texts with a c22 or c45 prefix get a message about the part that is
    // wrong, while other texts are looked up as names and reported as unknown.
    void badRegisters_data()
    {
        QTest::addColumn<QString>("spec");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown") << "PLCA Control 9"
                                 << "Unknown register \"PLCA Control 9\"";
        QTest::newRow("internal") << "OTP Test 0 (30.16)"
                                  << "Unknown register \"OTP Test 0 (30.16)\"";
        QTest::newRow("c22 beyond 31") << "c22:32"
                                       << "the Clause 22 address must be a number from 0 to 31";
        QTest::newRow("c22 with an MMD") << "c22:1:2"
                                         << "expected c22:ADDR";
        QTest::newRow("c45 without MMD") << "c45:2048"
                                         << "expected c45:MMD:ADDR";
        QTest::newRow("c45 MMD 32") << "c45:32:1"
                                    << "the MMD must be a number from 0 to 31";
        QTest::newRow("c45 address too large") << "c45:1:0x10000"
                                               << "the address must be a number from 0 to 0xffff";
        QTest::newRow("c45 address not a number") << "c45:1:x"
                                                  << "the address must be a number";
    }

    // Compares the status exactly but the message only by a contained part, so wording around that
    // part may change. The casts to int are there because QCOMPARE wants both sides to have one
    // type.
    void badRegisters()
    {
        QFETCH(QString, spec);
        QFETCH(QString, message);
        RegisterRef ref;
        const Failure failure = resolveRegister(builtIn, spec, ref);
        QCOMPARE(failure.status, int(kUsage));
        QVERIFY2(failure.message.contains(message), qPrintable(failure.message));
    }

    void ambiguousName()
    {
        RegisterRef ref;
        // An exact name wins over a loose one; two loose matches are refused.
        QVERIFY(!resolveRegister(own, QStringLiteral("twin"), ref));
        // The address tells the two apart: "Twin" is at 100 and "twin" at 101, so 101 proves that
        // the exact spelling was chosen and not simply the first loose match.
        QCOMPARE(ref.address, quint16(101));
        // "TWIN" equals neither name exactly and matches both loosely, so there is no basis for
        // choosing one.
        const Failure failure = resolveRegister(own, QStringLiteral("TWIN"), ref);
        QCOMPARE(failure.status, int(kUsage));
        QVERIFY2(failure.message.contains(QLatin1String("Ambiguous register")), qPrintable(failure.message));
    }

    void assignments_data()
    {
        QTest::addColumn<bool>("builtInMap");
        QTest::addColumn<QString>("spec");
        QTest::addColumn<QString>("reg");
        QTest::addColumn<QString>("field");
        QTest::addColumn<quint32>("value");
        QTest::newRow("number") << true << "PLCA Control 1.LOCAL_NODE_ID=3"
                                << "PLCA Control 1"
                                << "LOCAL_NODE_ID" << 3u;
        QTest::newRow("hex, field name in lower case") << true << "PLCA Control 1.plca_node_count=0xff"
                                                       << "PLCA Control 1"
                                                       << "PLCA_NODE_COUNT" << 255u;
        // A value may be an option's label instead of a number, in any case: "plca" selects the
        // option PLCA of ENA, which stands for 1.
        QTest::newRow("option label") << true << "PLCA Control 0.ENA=plca"
                                      << "PLCA Control 0"
                                      << "ENA" << 1u;
        QTest::newRow("by address") << true << "c45:31:0xca01.ENA=CSMA/CD"
                                    << "PLCA Control 0"
                                    << "ENA" << 0u;
        // The text can be cut at either dot. Cutting at the last one gives register "Rev 1.5" and
        // field "HI", which both exist.
        QTest::newRow("dotted register name") << false << "Rev 1.5.HI=7"
                                              << "Rev 1.5"
                                              << "HI" << 7u;
        // Here the last dot gives register "Rev 1.5" and field "X", but that register has only HI
        // and LO. The earlier dot gives "Rev 1" and "5.X", which fits. A parser that tried just
        // one dot would fail either this row or the one before.
        QTest::newRow("dotted field name") << false << "Rev 1.5.X=1"
                                           << "Rev 1"
                                           << "5.X" << 1u;
    }

    void assignments()
    {
        QFETCH(bool, builtInMap);
        QFETCH(QString, spec);
        QFETCH(QString, reg);
        QFETCH(QString, field);
        QFETCH(quint32, value);
        FieldAssignment assignment;
        const Failure failure = parseAssignment(builtInMap ? builtIn : own, spec, assignment);
        QVERIFY2(!failure, qPrintable(failure.message));
        // The label is the map name even if the text gave an address: "c45:31:0xca01" must come
        // back as "PLCA Control 0".
        QCOMPARE(assignment.ref.label(), reg);
        QCOMPARE(assignment.field.getName(), field);
        QCOMPARE(assignment.value, value);
    }

    void badAssignments_data()
    {
        QTest::addColumn<QString>("spec");
        QTest::addColumn<QString>("message");
        QTest::newRow("no value") << "PLCA Control 1.LOCAL_NODE_ID"
                                  << "expected REG.FIELD=VALUE";
        QTest::newRow("no field") << "PLCA Control 1=3"
                                  << "expected REG.FIELD=VALUE";
        QTest::newRow("unknown register") << "PLCA Control 9.ENA=1"
                                          << "Unknown register \"PLCA Control 9\"";
        // The message lists the register's field names in map order, so this row also depends on
        // the order of the fields in the built-in map.
        QTest::newRow("unknown field")
            << "PLCA Control 1.NODE=1"
            << "Unknown field \"NODE\" of register \"PLCA Control 1\"; its fields: PLCA_NODE_COUNT, LOCAL_NODE_ID";
        QTest::newRow("reserved field") << "PLCA Control 0.-=1"
                                        << "Unknown field \"-\"";
        QTest::newRow("unnamed field") << "PHY IDENTIFIER (2).=1"
                                       << "has no named fields";
        // The limit follows from the field's width: bits 7:0 are 8 bits, so 255 is the largest
        // value and 256 needs a ninth. An oversized value is refused, not masked.
        QTest::newRow("wider than the field") << "PLCA Control 1.LOCAL_NODE_ID=256"
                                              << "Value 256 is wider than field LOCAL_NODE_ID (bits 7:0, at most 0xff)";
        QTest::newRow("one bit") << "PLCA Control 0.ENA=2"
                                 << "wider than field ENA (bits 15, at most 0x1)";
        QTest::newRow("unknown option") << "PLCA Control 0.ENA=TDMA"
                                        << "or one of: CSMA/CD, PLCA";
        QTest::newRow("not in the map") << "c45:3:2048.X=1"
                                        << "is not in the register map";
    }

    void badAssignments()
    {
        QFETCH(QString, spec);
        QFETCH(QString, message);
        FieldAssignment assignment;
        const Failure failure = parseAssignment(builtIn, spec, assignment);
        QCOMPARE(failure.status, int(kUsage));
        QVERIFY2(failure.message.contains(message), qPrintable(failure.message));
    }

    // Values for a whole register are limited by the width of the resolved register, which is 4
    // bits for Narrow and 16 for an address without a map entry.
    void registerValues()
    {
        RegisterRef narrow;
        QVERIFY(!resolveRegister(own, QStringLiteral("Narrow"), narrow));
        quint32 value = 0;
        QVERIFY(!parseRegisterValue(narrow, QStringLiteral("0xf"), value));
        QCOMPARE(value, 0xFu);
        // Four bits hold at most 15, so 0xf above is the last value accepted and 16 the first one
        // refused.
        Failure failure = parseRegisterValue(narrow, QStringLiteral("16"), value);
        QCOMPARE(failure.status, int(kUsage));
        QVERIFY2(failure.message.contains(QLatin1String("wider than register Narrow (4 bits, at most 0xf)")),
                 qPrintable(failure.message));

        RegisterRef raw;
        QVERIFY(!resolveRegister(builtIn, QStringLiteral("c22:31"), raw));
        failure = parseRegisterValue(raw, QStringLiteral("0x10000"), value);
        QCOMPARE(failure.status, int(kUsage));
        QVERIFY(!parseRegisterValue(raw, QStringLiteral("65535"), value));
    }

    // Writable fields only by default; every bit with allBits; a register without a map entry as a whole.
    void comparison()
    {
        RegisterRef mapid;  // MAPID 15:8 RO, MAPVER 7:0 RO
        QVERIFY(!resolveRegister(builtIn, QStringLiteral("PLCA MAPID"), mapid));
        // Only the high byte differs, 0x0A against 0x0B, and it belongs to a read-only field.
        // Without allBits the result is therefore empty although the values are not equal.
        QVERIFY(compareRegister(mapid, 0x0A10, 0x0B10, false).isEmpty());
        // With allBits the same pair yields one entry. MAPVER is 0x10 on both sides and is left
        // out, and the values reported for MAPID are shifted down to the field, 0x0A rather than
        // 0x0A00.
        const QList<FieldDifference> all = compareRegister(mapid, 0x0A10, 0x0B10, true);
        QCOMPARE(all.size(), 1);
        QCOMPARE(all[0].field.getName(), QStringLiteral("MAPID"));
        QCOMPARE(all[0].expected, 0x0Au);
        QCOMPARE(all[0].actual, 0x0Bu);

        RegisterRef control1;
        QVERIFY(!resolveRegister(builtIn, QStringLiteral("PLCA Control 1"), control1));
        // 0x08FF and 0x08FE differ in bit 0 alone, which lies in the writable field LOCAL_NODE_ID.
        // The equal upper bytes add no entry.
        const QList<FieldDifference> one = compareRegister(control1, 0x08FF, 0x08FE, false);
        QCOMPARE(one.size(), 1);
        QCOMPARE(one[0].field.getName(), QStringLiteral("LOCAL_NODE_ID"));

        RegisterRef raw;
        QVERIFY(!resolveRegister(builtIn, QStringLiteral("c22:31"), raw));
        // No field list exists for this address, so the difference in bit 15 is reported through
        // one field spanning bits 15:0, even with allBits off.
        const QList<FieldDifference> whole = compareRegister(raw, 0x1, 0x8001, false);
        QCOMPARE(whole.size(), 1);
        QCOMPARE(bitsText(whole[0].field), QStringLiteral("15:0"));
    }

    void registerText()
    {
        RegisterRef control0;
        QVERIFY(!resolveRegister(builtIn, QStringLiteral("PLCA Control 0"), control0));
        // The cli:: prefix is needed because this slot has the same name, and inside the class the
        // member hides the function brought in by the using directive. In 0x8000 only bit 15 is
        // set, so ENA reads 1 and gets its label PLCA, while RST reads 0 and its line ends without
        // a label.
        QCOMPARE(cli::registerText(control0, 0x8000), QStringLiteral("PLCA Control 0  c45:31:0xca01  0x8000\n"
                                                                     "  15  ENA  RW  0x1  1  PLCA\n"
                                                                     "  14  RST  RW  0x0  0\n"));
    }
};

// Creates a QCoreApplication rather than a GUI application, so the test runs without a display.
// The moc file is included below it because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestCliRegisterRef)
#include "tst_cli_registerref.moc"
