/*
 * Checks the register map built into the program's resources against a hand-written table of its
 * registers, and checks that loading and saving keep its content. One full load at the start,
 * internal registers included, fills a list that the table-driven, id and byte-for-byte tests then
 * read without changing. The edition tests load their own lists instead, because they need the map
 * without its internal registers. Files written along the way go to a temporary directory that
 * lives as long as the test object.
 */
#include "builtinmaptable.h"
#include "base/singleton.h"
#include "registers/registerloader.h"
#include "coresupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

using RegisterList = QList<QSharedPointer<Register>>;
// A resource path, so it can be read only once the resources are registered, which initTestCase
// does first.
const QString kMap = QStringLiteral(":/register_map.dev");

// The fields as "15..8 NAME RW; 7 - RO; ...".
QString fieldList(const Register& reg)
{
    QStringList parts;
    for (const RegisterSegment& s : reg.getSegments()) {
        // A one-bit field is written as a single number, "7", and a wider one with its high bit
        // first, "15..8".
        const QString position = s.getLowBit() == s.getHighBit()
                                     ? QString::number(s.getLowBit())
                                     : QStringLiteral("%1..%2").arg(s.getHighBit()).arg(s.getLowBit());
        // The three texts go into one arg call, so a "%1" inside a field name would not be taken
        // for a placeholder. An empty name leaves two spaces in a row: bits 15..0 with no name and
        // read-only access give "15..0  RO".
        parts << QStringLiteral("%1 %2 %3")
                     .arg(position, s.getName(), getAccessTypes().value(s.getAccessType()).shortName);
    }
    return parts.join(QStringLiteral("; "));
}

// A file that cannot be opened gives an empty array, the same as an empty file; the caller gets no
// separate error.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Qt Test runs initTestCase before the other slots and skips them if it fails, so they can rely on
// the shared list being loaded. Each QVERIFY or QCOMPARE that fails returns from its slot at once.
class TestBuiltInMap : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    RegisterList all;  // every register of the map, internal ones included
    QList<QString> allGroups;

private slots:
    void initTestCase()
    {
        testsupport::initCoreResources();
        QVERIFY(dir.isValid());
        // Has to be set before the load that logs the text. It is also a check: an expected
        // message that never arrives fails the test.
        QTest::ignoreMessage(QtDebugMsg, "Loaded 37 regs");
        // The last argument keeps the internal registers. With it the list has 37 entries, against
        // the 34 that loadForEdition returns for the same map.
        QVERIFY(Singleton<RegisterLoader>::get().load(kMap, allGroups, all, true));
        QCOMPARE(all.size(), 37);
    }

    void loadForEdition()
    {
        QList<QString> groups;
        RegisterList regs;
        QTest::ignoreMessage(QtDebugMsg, "Loading register file \":/register_map.dev\"");
        // The log still says 37 although 34 registers come back: the message counts what was read,
        // before the three internal ones are left out.
        QTest::ignoreMessage(QtDebugMsg, "Loaded 37 regs");
        QVERIFY(Singleton<RegisterLoader>::get().loadForEdition(kMap, groups, regs));
        QCOMPARE(regs.size(), 34);
        // The comparison depends on order as well as content. The parentheses around the list are
        // needed because the macro would otherwise split it at its commas.
        QCOMPARE(groups, (QList<QString>{"basic", "PMA / PCS", "PLCA", "extended"}));
        for (const auto& r : regs)
            QVERIFY(!r->getName().startsWith(QLatin1String("OTP Test")));
    }

    void registers_data()
    {
        // QFETCH in registers() looks columns up by name and type, so a renamed or retyped column
        // has to change there too. The values streamed in the row helper must follow the same
        // order as these declarations.
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("access");
        QTest::addColumn<int>("selector");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("defaultValue");
        QTest::addColumn<bool>("internal");
        QTest::addColumn<QString>("fields");

        // The name becomes the row's tag rather than a column, and registers() finds the register
        // by that tag. It must therefore match the name in the map exactly, and be unique among
        // the rows.
        auto row = [](const char* name, const char* group, const char* access, int selector, int address,
                      int defaultValue, bool internal, const char* fields) {
            QTest::newRow(name) << QString::fromUtf8(group) << QString::fromUtf8(access) << selector << address
                                << defaultValue << internal << QString::fromUtf8(fields);
        };
        // clang-format off
        row("CONTROL REGISTER (0)", "basic", "c22", 0, 0, 0, false, "15 RESET RW; 14 LOOP RW; 13 SPD0 RO; 12 LCTL RW; 11 LPWR RW; 10 ISOM RW; 9 LRST RW; 8 DUPL RO; 7 CTEST RW; 6 SPD1 RO; 5..0 - RO");
        row("STATUS REGISTER (1)", "basic", "c22", 0, 1, 0, false, "15..12 - RO; 11 S10M RO; 10..8 - RO; 7 UNIA RO; 6 PRSUP RO; 5 LNOK RO; 4 RJAB RO; 3 ANAB RO; 2 LKST RO; 1 LJAB RO; 0 EXTC RO");
        row("PHY IDENTIFIER (2)", "basic", "c22", 0, 2, 0, false, "15..0  RO");
        // The two spaces are intended: this field has no name, and fieldList still writes the
        // separators on both sides of it.
        row("PHY IDENTIFIER (3)", "basic", "c22", 0, 3, 0, false, "15..0  RO");
        row("MMD ACCESS CONTROL (13)", "basic", "c22", 0, 13, 0, false, "15 FUN1 RW; 14 FUN0 RW; 13..5 - RO; 4..0 DEVAD RW");
        row("MMD ACCESS ADDRESS DATA (14)", "basic", "c22", 0, 14, 0, false, "15..0 ADDR_DATA RW");
        row("TWEAKS 1", "basic", "c45", 31, 32769, 0, false, "15 EPLO RW; 14..8 - RO; 7 ENIE RW; 6 UNJT RW; 5..3 - RO; 2 SCRD RW; 1 NECM RW; 0 RXDLY RW");
        // The one row with a non-zero default. 11425 is 0x2CA1, which falls into the fields as
        // RX_CD = 11 (11264), RXED = 2 (128), DSLEW = 1 (32) and CLKO_EN = 1, with the rest zero.
        row("TWEAKS 2", "basic", "c45", 30, 4097, 11425, false, "15..14 TX_GAIN RW; 13..10 RX_CD RW; 9..6 RXED RW; 5 DSLEW RW; 4..3 CMC RW; 2 TXSLEW RW; 1 - RW; 0 CLKO_EN RW");
        row("MIIM IRQ Control", "basic", "c22", 0, 16, 0, false, "15..6 - RO; 5 MIPCE RW; 4 MIPRE RW; 3 MIRJE RW; 2 MILJE RW; 1 MIPSE RW; 0 MILSE RW");
        row("MIIM IRQ Status", "basic", "c22", 0, 17, 0, false, "15 RST RW; 14..6 - RO; 5 MIPCL RO; 4 MIPRL RO; 3 MIRJL RO; 2 MILJL RO; 1 MIPSL RO; 0 MILSL RO");
        row("DIO Config", "basic", "c22", 0, 18, 0, false, "15 SLR1 RW; 14 PEN1 RW; 13 PUD1 RW; 12..9 FN1 RW; 8 VAL1 RW; 7 SLR0 RW; 6 PEN0 RW; 5 PUD0 RW; 4..1 FN0 RW; 0 VAL0 RW");
        row("PMA CONTROL", "PMA / PCS", "c45", 1, 2297, 0, false, "15 RST RW; 14 TXDIS RW; 13..12 - RO; 11 LPWR RW; 10 MULT RO; 9..1 - RO; 0 LOOP RW");
        row("PMA STATUS", "PMA / PCS", "c45", 1, 2298, 0, false, "15..14 - RO; 13 LOOP RO; 12 - RO; 11 LPWRA RO; 10 MULTA RO; 9 RFLTA RO; 8..2 - RO; 1 RJAB RO; 0 - RO");
        row("PMA TEST MODE CONTROL", "PMA / PCS", "c45", 1, 2299, 0, false, "15..13 TEST_MODE RW; 12..0 - RO");
        row("PCS Control", "PMA / PCS", "c45", 3, 2291, 0, false, "15 RST RW; 14 LOOP RW; 13..9 - RO; 8 DUPL RO; 7..0 - RO");
        row("PCS Status", "PMA / PCS", "c45", 3, 2292, 0, false, "15..8 - RO; 7 JAB RO; 6..0 - RO");
        row("PCS Remote Jabber", "PMA / PCS", "c45", 3, 2293, 0, false, "15..0 REMJAB RO");
        row("PCS physical collision counter", "PMA / PCS", "c45", 3, 2294, 0, false, "15..0 CTX RO");
        row("PLCA Control 0", "PLCA", "c45", 31, 51713, 0, false, "15 ENA RW; 14 RST RW; 13..0 - RO");
        row("PLCA Control 1", "PLCA", "c45", 31, 51714, 0, false, "15..8 PLCA_NODE_COUNT RW; 7..0 LOCAL_NODE_ID RW");
        row("PLCA Status", "PLCA", "c45", 31, 51715, 0, false, "15 PST RO; 14..0 - RO");
        row("PLCA TO_TIMER", "PLCA", "c45", 31, 51716, 0, false, "15..8 - RO; 7..0 TO_TIMER RW");
        row("PLCA Burst Mode", "PLCA", "c45", 31, 51717, 0, false, "15..8 MAX_BC RW; 7..0 BURST_TIMER (IPG_TIMER) RW");
        row("PLCA MAPID", "PLCA", "c45", 31, 51712, 0, false, "15..8 MAPID RO; 7..0 MAPVER RO");
        row("PLCA Extension Register", "PLCA", "c45", 31, 32770, 0, false, "15 PREN RW; 14..12 - RO; 11 MIID RW; 10..2 - RO; 1 LDEN RW; 0 LEAD RW");
        row("Device in Package 1", "extended", "c45", 1, 5, 0, false, "15..4 - RO; 3 PCS RO; 2 - RO; 1 PMA RO; 0 C22 RO");
        row("Device in Package 2", "extended", "c45", 1, 6, 0, false, "15..13 - RO; 12 PLCA RO; 11..0 - RO");
        row("IP Version", "extended", "c45", 31, 32768, 0, false, "15..12 MAJ RO; 11..8 MIN RO; 7..6 STAGE RO; 5..0 PATCH RO");
        row("IC Version", "extended", "c45", 30, 1, 0, false, "15..12 FMS RO; 11..8 MF RO; 7..6 STAGE RO; 5..0 PROCESS RO");
        row("PMA Tune 0", "extended", "c45", 30, 32771, 0, false, "15..14 - RO; 13..8 NNTHR RW; 7..3 - RO; 2..0 DRIFTWS RW");
        row("PMA Tune 1", "extended", "c45", 30, 32772, 0, false, "15..14 - RO; 13..8 JJHHTHR RW; 7..6 - RO; 5..0 JJTHR RW");
        row("Wafer INFO_1", "extended", "c45", 30, 4100, 0, false, "15 - RO; 14..8 WAFER_Y RO; 7 - RO; 6..0 WAFER_X RO");
        row("Wafer INFO_2", "extended", "c45", 30, 4101, 0, false, "15..8 - RO; 7 OTP_LOCK RO; 6 WS_PASS RO; 5 - RO; 4..0 WAFER_NUM RO");
        // This row and the next two are the internal registers, 37 - 34 = 3. loadForEdition checks
        // that no name starting with "OTP Test" is left, so renaming them here and in the map
        // affects that test too.
        row("OTP Test 0 (30.16)", "extended", "c45", 30, 16, 0, true, "15..8 Q RO; 7..0 D RW");
        row("OTP Test 1 (30.17)", "extended", "c45", 30, 17, 0, true, "15 RDY RO; 14..13 - RO; 12 PGM RW; 11..8 DIAG RW; 7 RSTB RW; 6..1 - RO; 0 CLK RW");
        row("OTP Test 2 (30.18)", "extended", "c22", 0, 18, 0, true, "15..10 - RO; 9 BYP RW; 8 PRG RW; 7 SFT RW; 6 W_RB RW; 5 CS RW; 4 - RO; 3..0 A RW");
        row("Corvane IC version", "extended", "c45", 30, 4096, 0, false, "15..12 MAJ RO; 11..8 MIN RO; 7..6 STAGE RO; 5..0 BUILD RO");
        // clang-format on
    }

    // Runs once for each row of registers_data().
    void registers()
    {
        QFETCH(QString, group);
        QFETCH(QString, access);
        QFETCH(int, selector);
        QFETCH(int, address);
        QFETCH(int, defaultValue);
        QFETCH(bool, internal);
        QFETCH(QString, fields);

        const QString name = QString::fromUtf8(QTest::currentDataTag());
        const auto it = std::find_if(all.cbegin(), all.cend(), [&](const auto& r) { return r->getName() == name; });
        // Must come before the iterator is dereferenced; a row whose register is missing from the
        // map stops here and reports its name.
        QVERIFY2(it != all.cend(), qPrintable(name));

        const Register& reg = **it;
        QCOMPARE(reg.getGroup(), group);
        QCOMPARE(getAccessMethods().value(reg.getAccesssMethod()).shortName, access);
        // QCOMPARE wants the same type on both sides, hence the casts to the int of the columns.
        QCOMPARE(int(reg.getSelector()), selector);
        QCOMPARE(int(reg.getAddress()), address);
        QCOMPARE(int(reg.getDefaultValue()), defaultValue);
        QCOMPARE(reg.isInternal(), internal);
        // The same for the whole map, so it is checked here and has no column.
        QCOMPARE(reg.getWidth(), 16);
        // One text covers the number, order, position, name and access of the fields, so a field
        // that is split, moved or renamed shows up as a difference between two readable lines.
        QCOMPARE(fieldList(reg), fields);

        QVERIFY2(!reg.getDescription().isEmpty(), "every register is described");
        for (const RegisterSegment& s : reg.getSegments()) {
            if (s.getName() == RegisterSegment::default_name)
                QVERIFY2(s.getDescription().isEmpty(), "reserved fields carry no description");
            else
                QVERIFY2(!s.getDescription().isEmpty(), qPrintable(s.getName()));
        }
    }

    void idsAndPins()
    {
        // Accepts lower-case hexadecimal in braces; an id with upper-case digits fails.
        static const QRegularExpression uuid(
            QStringLiteral("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"));
        // A set drops duplicates, so a size of 37 after 37 inserts proves that no two registers
        // share an id.
        QSet<QString> ids;
        QStringList pins;
        for (const auto& r : all) {
            QVERIFY2(uuid.match(r->getId()).hasMatch(), qPrintable(r->getId()));
            ids.insert(r->getId());
            for (const RegisterSegment& s : r->getSegments()) {
                if (s.isPinned()) {
                    pins << QStringLiteral("%1/%2/%3/%4/%5")
                                .arg(r->getName(), s.getName(), s.getPinGroup(), s.getPinLabel(),
                                     s.getPinOptions().join(QLatin1Char('|')));
                }
            }
        }
        QCOMPARE(ids.size(), 37);
        // Exact list in map order, so an additional pinned field fails as much as a missing one.
        // In the first entry the slash in "CSMA/CD" belongs to an option: the options are
        // "CSMA/CD" and "PLCA". The other two end in a slash because they have no options.
        QCOMPARE(pins, (QStringList{"PLCA Control 0/ENA/Phy Config/Access Method/CSMA/CD|PLCA",
                                    "PLCA Control 1/PLCA_NODE_COUNT/Phy Config/Node Count/",
                                    "PLCA Control 1/LOCAL_NODE_ID/Phy Config/Node ID/"}));
    }

    // The resource is exactly what save writes: for its own registers and for the source table.
    void writtenAsSaveWritesIt()
    {
        const QByteArray resource = readAll(kMap);
        const QString resaved = dir.filePath(QStringLiteral("resaved.dev"));
        // Saves the full list, internal registers included; with the 34 edition registers the
        // bytes could not match the resource.
        QVERIFY(Singleton<RegisterLoader>::get().save(resaved, all));
        QCOMPARE(readAll(resaved), resource);

        RegisterList generated;
        QString error;
        QVERIFY2(buildBuiltInMap(QStringLiteral(TARVIK_MAP_TABLE), generated, error), qPrintable(error));
        const QString fromTable = dir.filePath(QStringLiteral("generated.dev"));
        QVERIFY(Singleton<RegisterLoader>::get().save(fromTable, generated));
        // QVERIFY2 rather than QCOMPARE, so that a failure says how to bring the resource up to
        // date instead of printing parts of two long byte arrays.
        QVERIFY2(readAll(fromTable) == resource,
                 "src/core/registers/register_map.dev is out of date: regenerate it with tarvik-mapgen");
    }

    void saveAndReloadForEdition()
    {
        QList<QString> groups;
        RegisterList regs;
        QVERIFY(Singleton<RegisterLoader>::get().loadForEdition(kMap, groups, regs));
        const QString path = dir.filePath(QStringLiteral("edition.dev"));
        QVERIFY(Singleton<RegisterLoader>::get().save(path, regs));

        QList<QString> groupsBack;
        RegisterList back;
        // 34 this time, not 37: the internal registers were already gone when the file was saved,
        // so there is nothing left to drop on reading.
        QTest::ignoreMessage(QtDebugMsg, "Loaded 34 regs");
        QVERIFY(Singleton<RegisterLoader>::get().loadForEdition(path, groupsBack, back));
        QCOMPARE(groupsBack, groups);
        QCOMPARE(back.size(), 34);
        // Registers are paired by index, so the round trip must keep their order as well as their
        // content.
        for (int i = 0; i < back.size(); ++i) {
            const Register& a = *regs[i];
            const Register& b = *back[i];
            QCOMPARE(b.getId(), a.getId());
            QCOMPARE(b.getName(), a.getName());
            QCOMPARE(b.getGroup(), a.getGroup());
            QCOMPARE(b.getAccesssMethod(), a.getAccesssMethod());
            QCOMPARE(b.getAddress(), a.getAddress());
            QCOMPARE(b.getSelector(), a.getSelector());
            QCOMPARE(b.getWidth(), a.getWidth());
            QCOMPARE(b.getDefaultValue(), a.getDefaultValue());
            QCOMPARE(b.getDescription(), a.getDescription());
            QCOMPARE(b.getSegments(), a.getSegments());  // positions, names, access, descriptions, pins
        }
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBuiltInMap)
#include "tst_builtinmap.moc"
