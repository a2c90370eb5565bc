// tarvik-cli's workbench commands through the built executable against a private emulator: registers that a
// read clears, named values, raw addresses and ranges, masked writes, statistics, the link and watch.
#include "clirun.h"
#include "coresupport.h"
#include "emulatorprocess.h"
#include "macroscenarios.h"
#include "macros/macroloader.h"
#include "registers/registeraddress.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

using testsupport::CliRun;

// Fixes the program to the executable whose path the build passes in as TARVIK_CLI_PATH. The inner
// call has to be qualified, because this function's name hides the helper of the same name.
CliRun runCli(const QStringList& arguments)
{
    return testsupport::runCli(QStringLiteral(TARVIK_CLI_PATH), arguments);
}

// Puts the adapter choice in front of the command, so {"stats"} becomes "--adapter 0 stats". Index
// 0 is the dongle that the emulator is started with.
QStringList on0(const QStringList& arguments)
{
    return QStringList{QStringLiteral("--adapter"), QStringLiteral("0")} + arguments;
}

// Takes both forms of entry, a plain string or an object with a "name", so one helper serves the
// lists of skipped registers, differences and dumped registers. The order is kept, which lets a
// test compare the order as well. An object without a name gives an empty string.
QStringList names(const QJsonArray& registers)
{
    QStringList out;
    for (const QJsonValue& reg : registers)
        out << (reg.isString() ? reg.toString() : reg.toObject().value(QStringLiteral("name")).toString());
    return out;
}

}  // namespace

// Each test runs the real executable and then asks the emulator, over its own control channel,
// what happened to the registers. The single emulator lives for the whole run, so register values,
// link state and trace carry over from one slot to the next. Slots therefore set the values they
// compare with, clear the trace before they judge it, and put back what a later slot relies on.
class TestCliWorkbench : public QObject
{
    Q_OBJECT

    testsupport::EmulatorProcess emulator{{QStringLiteral("--adapter"), QStringLiteral("0")}};
    // Holds the macro file that macroPollFails writes; removed together with the test object.
    QTemporaryDir dir;

    QString control(const QString& line) { return emulator.control(line); }
    // Looks at the emulated register from outside the dongle's interface. Such a look does not
    // clear latched bits: clearOnReadRegisters calls it on register 17 several times and expects
    // the same value.
    unsigned phy(unsigned reg) { return emulator.phy(0, reg); }
    unsigned mmd(int devad, unsigned reg) { return emulator.mmd(0, devad, reg); }

    // The register of the masked write ("c22:18=0x0040/0x00C0"), its value in the emulated PHY, and that value set.
    static RegisterAddress writeTarget(const QString& assignment)
    {
        // Parses what stands before the "=": "c45:31:0xca02=0x0005/0x00ff" gives address 0xca02 of
        // MMD 31. The result is dereferenced unchecked, so a table row must name its register by
        // an address that parses.
        return *registeraddress::parse(assignment.left(assignment.indexOf(QLatin1Char('='))));
    }
    unsigned stored(const RegisterAddress& address)
    {
        return address.clause45 ? mmd(address.mmd, address.address) : phy(address.address);
    }
    bool store(const RegisterAddress& address, unsigned value)
    {
        // The address fills the first placeholders and leaves one for the value, which
        // line.arg(value) fills in either case. 0x1234 for c22:18 is sent as "phy-write 0 18
        // 4660".
        const QString line = address.clause45
                                 ? QStringLiteral("mmd-write 0 %1 %2 %3").arg(address.mmd).arg(address.address)
                                 : QStringLiteral("phy-write 0 %1 %2").arg(address.address);
        return control(line.arg(value)) == QLatin1String("ok");
    }
    // Whether the emulator's trace since its last clear holds a write of data to the register: its own write for
    // Clause 22, a write of register 14 after register 13 selected a data function for Clause 45.
    bool dataWritten(const RegisterAddress& address)
    {
        // The "=" belongs to the prefix, as "W1" alone would also match a write of register 18.
        const QString write = QStringLiteral("W%1=").arg(address.clause45 ? 14 : address.address);
        // A Clause 22 write needs no selection before it, so it starts as selected; for Clause 45
        // nothing counts until register 13 has chosen a data function.
        bool dataSelected = !address.clause45;
        for (const QString& step : emulator.phySteps()) {
            // The top two bits of register 13 choose the function, and 00 means that register 14
            // takes an address. With 0x001F the following write of register 14 only sets the
            // address in MMD 31; with 0x401F it carries data. Without this distinction a mere
            // Clause 45 read would look like a write, since it also writes register 14 to set its
            // address.
            if (address.clause45 && step.startsWith(QLatin1String("W13=")))
                dataSelected = (step.mid(4).toUInt(nullptr, 16) & 0xC000) != 0;
            else if (dataSelected && step.startsWith(write))
                return true;
        }
        return false;
    }

    // Latches the link event of the IRQ status register.
    bool latchLinkEvent()
    {
        // The link goes down and up again, so there is a change whatever state it was in before.
        // The last condition proves that bit 0 is really latched; without it, a later check that
        // the bit is gone could pass for nothing.
        return control(QStringLiteral("link 0 down")) == QLatin1String("ok") &&
               control(QStringLiteral("link 0 up")) == QLatin1String("ok") && (phy(17) & 0x0001) != 0;
    }

private slots:
    void initTestCase()
    {
        testsupport::initCoreResources();
        QVERIFY(dir.isValid());
        // A failure here makes Qt Test skip the other slots, which could not run without an
        // emulator.
        QVERIFY(emulator.start());
    }

    // Runs before every slot and every data row. A failed compare leaves its slot at once, so a
    // fault set there may still be active; it must not reach the next row.
    void init() { QCOMPARE(control(QStringLiteral("fault clear")), QStringLiteral("ok")); }

    void cleanupTestCase() { emulator.stop(); }

    // dump and diff leave the latched IRQ status alone; --clear-on-read reads it (and so clears it); a read by
    // name is a request for it.
    void clearOnReadRegisters()
    {
        QVERIFY(latchLinkEvent());
        // The value every later look is compared with: it must survive both diff runs and the
        // plain dump.
        const unsigned latched = phy(17);
        // Compared as a whole list, so the order in which the program reports skipped registers
        // matters too. Its six entries are also the 6 in the summary line expected below.
        const QStringList clearing{"STATUS REGISTER (1)", "MIIM IRQ Status",   "PMA STATUS",
                                   "PCS Status",          "PCS Remote Jabber", "PCS physical collision counter"};

        CliRun run = runCli(on0({"diff", "--defaults", "--all", "--json"}));
        // Status 1 here means that differences were found, not that the command failed.
        QVERIFY2(run.status == 1, qPrintable(run.describe()));
        QJsonObject document = run.json();
        QCOMPARE(names(document.value("skipped").toArray()), clearing);
        QVERIFY(!names(document.value("differences").toArray()).contains("MIIM IRQ Status"));
        QCOMPARE(phy(17), latched);

        run = runCli(on0({"diff", "--defaults"}));
        QVERIFY2(run.out.endsWith(QLatin1String("skipped; 6 registers that a read clears not read (--clear-on-read "
                                                "reads them))\n")),
                 qPrintable(run.describe()));
        QCOMPARE(phy(17), latched);

        run = runCli(on0({"dump", "--json"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        document = run.json();
        QCOMPARE(names(document.value("skipped").toArray()), clearing);
        // A skipped register must not turn up among the values as well.
        for (const QString& name : clearing)
            QVERIFY(!names(document.value("registers").toArray()).contains(name));
        QCOMPARE(phy(17), latched);

        run = runCli(on0({"dump", "--json", "--clear-on-read"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        document = run.json();
        QVERIFY(document.value("skipped").toArray().isEmpty());
        QJsonObject irq;
        for (const QJsonValue& reg : document.value("registers").toArray()) {
            if (reg.toObject().value("name").toString() == QLatin1String("MIIM IRQ Status"))
                irq = reg.toObject();
        }
        // The dump has to report the value from before the clearing, so it must print what its own
        // read returned.
        QCOMPARE(irq.value("value").toInt(), int(latched));
        QCOMPARE(irq.value("clearOnRead").toBool(), true);
        // The fields run from the highest bit to the lowest, so the last one is the link event in
        // bit 0.
        const QJsonObject lowest = irq.value("fields").toArray().last().toObject();
        QCOMPARE(lowest.value("name").toString(), QStringLiteral("MILSL"));
        QCOMPARE(lowest.value("kind").toString(), QStringLiteral("COR"));
        QCOMPARE(lowest.value("access").toString(), QStringLiteral("RO"));
        // The mask covers bits 0 to 5. Nothing between the two looks but the dump with
        // --clear-on-read can have cleared them.
        QCOMPARE(phy(17) & 0x003F, 0u);

        // Latched anew, as the dump above has cleared the event. Otherwise the check after the
        // read by name would hold even if that read had cleared nothing.
        QVERIFY(latchLinkEvent());
        run = runCli(on0({"read", "MIIM IRQ Status"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        QCOMPARE(phy(17) & 0x003F, 0u);
    }

    // A field with named values is written by a name and read with it.
    void namedValues()
    {
        // The name is given in lower case on purpose: names are matched without regard to case,
        // while the read below prints the spelling "Test mode 2".
        CliRun run = runCli(on0({"write", "PMA TEST MODE CONTROL.TEST_MODE=test mode 2"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        // Value 2 in a field that starts at bit 13: 2 << 13 = 0x4000.
        QCOMPARE(mmd(1, 0x08FB), 0x4000u);
        run = runCli(on0({"read", "PMA TEST MODE CONTROL"}));
        QVERIFY2(run.out.contains(QLatin1String("TEST_MODE  RW  0x2  2  Test mode 2\n")), qPrintable(run.describe()));
        // An unknown name is a usage error, status 2, and the message lists the names that would
        // do.
        run = runCli(on0({"write", "PMA TEST MODE CONTROL.TEST_MODE=Test mode 9"}));
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(QLatin1String("or one of: Normal operation, Test mode 1")), qPrintable(run.err));
        // Also brings the register back to 0, so the test mode does not stay on for later slots.
        run = runCli(on0({"write", "PMA TEST MODE CONTROL.TEST_MODE=normal operation"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        QCOMPARE(mmd(1, 0x08FB), 0u);
    }

    // A range reads every register of it in order; --value prints the values alone; 0x1f and 31 are one number.
    void readRanges()
    {
        // A range and a single address in one call: the values must come in the order of the
        // arguments, one per line.
        CliRun run = runCli(on0({"read", "c22:2-3", "c22:18", "--value"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        QStringList expected;
        // Built from the emulator's own values in the program's format, four lower-case hex digits
        // padded with zeros, so the test does not depend on what the registers hold.
        for (unsigned reg : {2u, 3u, 18u})
            expected << QStringLiteral("0x%1").arg(phy(reg), 4, 16, QLatin1Char('0'));
        QCOMPARE(run.out, expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));

        // The same register asked for twice is reported twice; duplicates are not merged.
        run = runCli(on0({"read", "c22:0x1f", "c22:31", "--json"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        const QJsonArray registers = run.json().value("registers").toArray();
        QCOMPARE(registers.size(), 2);
        QCOMPARE(registers[0].toObject().value("address").toInt(), 31);
        QCOMPARE(registers[1].toObject().value("address").toInt(), 31);

        // Both ends belong to the range: 0 to 31 makes 32 registers.
        run = runCli(on0({"read", "c22:0-31", "--json"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        QCOMPARE(run.json().value("registers").toArray().size(), 32);

        // A bad range is refused before anything reaches the dongle.
        QCOMPARE(control(QStringLiteral("trace clear")), QStringLiteral("ok"));
        run = runCli(on0({"read", "c22:5-4"}));
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.startsWith(QLatin1String("Malformed register \"c22:5-4\": the range must run upwards")),
                 qPrintable(run.err));
        // The trace was cleared just before, so a bare "ok" means that no access was recorded.
        QCOMPARE(control(QStringLiteral("trace")), QStringLiteral("ok"));
        // --value and --json ask for two different formats of the output, so together they are
        // refused.
        run = runCli(on0({"read", "c22:1", "--value", "--json"}));
        QCOMPARE(run.status, 2);
    }

    void dumpRange()
    {
        CliRun run = runCli(on0({"dump", "--range", "c45:31:0xCA00-0xCA05", "--json"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        const QJsonObject document = run.json();
        QCOMPARE(document.value("range").toString(), QStringLiteral("c45:31:0xCA00-0xCA05"));
        const QJsonArray registers = document.value("registers").toArray();
        // 0xCA00 to 0xCA05 are six registers, so index 2 is 0xCA02 and index 5 is 0xCA05.
        QCOMPARE(registers.size(), 6);
        QCOMPARE(registers[2].toObject().value("name").toString(), QStringLiteral("PLCA Control 1"));
        QCOMPARE(registers[2].toObject().value("value").toInt(), int(mmd(31, 0xCA02)));
        QCOMPARE(registers[5].toObject().value("address").toInt(), 0xCA05);

        run = runCli(on0({"dump", "--range", "c45:31:0xca01-0xca02", "--value"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        QCOMPARE(run.out, QStringLiteral("0x%1\n0x%2\n")
                              .arg(mmd(31, 0xCA01), 4, 16, QLatin1Char('0'))
                              .arg(mmd(31, 0xCA02), 4, 16, QLatin1Char('0')));

        // --range takes addresses, not a register name, and belongs to dump: the read with --range
        // below is refused as well.
        run = runCli(on0({"dump", "--range", "PLCA Control 1"}));
        QCOMPARE(run.status, 2);
        run = runCli(on0({"read", "c22:1", "--range", "c22:1-2"}));
        QCOMPARE(run.status, 2);
    }

    // A masked write changes only the bits of the mask, read and written in one sequence; what cannot be
    // written is refused before anything is sent.
    void maskedWrite_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<unsigned>("before");
        QTest::addColumn<unsigned>("after");  // the register afterwards
        QTest::addColumn<QString>("out");     // the start of standard output, or of standard error
        // The mask clears bits 6 and 7, which are 0 in 0x1234 already, and 0x0040 sets bit 6:
        // 0x1274. The bits outside the mask stay.
        QTest::newRow("two bits") << QStringList{"write", "c22:18=0x0040/0x00C0"} << 0 << 0x1234u << 0x1274u
                                  << "Wrote DIO Config = 0x0040/0x00c0: 0x1234 -> 0x1274\nDIO Config  c22:18  0x1274\n";
        QTest::newRow("no mask: the whole register") << QStringList{"write", "c22:18=0x00ff"} << 0 << 0x1234u << 0x00FFu
                                                     << "Wrote DIO Config = 0x00ff/0xffff: 0x1234 -> 0x00ff\n";
        QTest::newRow("--value prints the read back")
            << QStringList{"write", "c22:18=0x0001/0x0001", "--value"} << 0 << 0x1234u << 0x1235u << "0x1235\n";
        // 0x08ff keeps its upper byte and gets 0x05 as the lower one: 0x0805.
        QTest::newRow("Clause 45, verified")
            << QStringList{"write", "c45:31:0xca02=0x0005/0x00ff", "--verify"} << 0 << 0x08FFu << 0x0805u
            << "Wrote PLCA Control 1 = 0x0005/0x00ff: 0x08ff -> 0x0805 (verified)\n";
        // The register holds 0x2C00, which has bit 11 set. The mask covers just this read-only
        // bit, so the write is refused with status 2 before the dongle is touched.
        QTest::newRow("read-only field under the mask")
            << QStringList{"write", "c45:1:0x08fa=0x0000/0x0800"} << 2 << 0x2C00u << 0x2C00u
            << "The mask 0x0800 covers read-only fields of register \"PMA STATUS\" (LPWRA); use --force";
        // With --force the write is sent: 0x2c00 without bit 11 is 0x2400. The register keeps its
        // bit, which the output tells as a differing read back, but without --verify the status
        // stays 0.
        QTest::newRow("read-only field, forced")
            << QStringList{"write", "c45:1:0x08fa=0x0000/0x0800", "--force"} << 0 << 0x2C00u << 0x2C00u
            << "Wrote PMA STATUS = 0x0000/0x0800: 0x2c00 -> "
               "0x2400, read back 0x2c00\n";
        // The mask holds bits 15 and 13. Bit 13 is reserved, not a read-only field, so it does not
        // stop the write and no --force is needed.
        QTest::newRow("reserved bits do not count") << QStringList{"write", "c45:31:0xca01=0x8000/0xA000"} << 0
                                                    << 0x0000u << 0x8000u << "Wrote PLCA Control 0 = 0x8000/0xa000";
        // Bit 8 of the value lies outside the mask 0x00ff, so the request contradicts itself.
        QTest::newRow("value outside the mask")
            << QStringList{"write", "c22:18=0x0100/0x00ff"} << 2 << 0x1234u << 0x1234u << "Malformed write";
        // Unlike the refused rows, this write does reach the dongle. Only the read back shows that
        // bit 15 was not taken, and --verify turns that into status 1.
        QTest::newRow("a bit that does not stick, verified")
            << QStringList{"write", "c45:3:0x08f3=0x8000/0x8000", "--verify"} << 1 << 0x0100u << 0x0100u
            << "The value did not stick: wrote 0x8000/0x8000 to PCS Control, read back 0x0100";
    }
    void maskedWrite()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(unsigned, before);
        QFETCH(unsigned, after);
        QFETCH(QString, out);
        const RegisterAddress address = writeTarget(arguments[1]);
        // Set through the emulator's control channel, which can also give a value to registers
        // that the program treats as read-only, such as PMA STATUS.
        QVERIFY(store(address, before));
        QCOMPARE(stored(address), before);
        // Cleared only after the preparation, so that what the trace shows below comes from the
        // program's run.
        QCOMPARE(control(QStringLiteral("trace clear")), QStringLiteral("ok"));

        const CliRun run = runCli(on0(arguments));
        QVERIFY2(run.status == status, qPrintable(run.describe()));
        QVERIFY2((status == 2 ? run.err : status == 1 ? run.err : run.out).startsWith(out), qPrintable(run.describe()));
        QCOMPARE(stored(address), after);
        // Status 1 counts as written too: there the value was sent and did not stick. Only a
        // refused command sends no data.
        QCOMPARE(dataWritten(address), status != 2);
        if (status == 2)
            QCOMPARE(control(QStringLiteral("trace")), QStringLiteral("ok"));
        // Puts the starting value back for the next rows and slots; watchChangesUntilTheDongleGoes
        // expects 0x08ff in PLCA Control 1.
        QVERIFY(store(address, before));
    }

    // A dongle that hangs, answers late or refuses: the masked write fails with the device's status and its
    // reason, and no write reaches the register. A write that the register does not take is told by its read back.
    void maskedWriteFailures_data()
    {
        QTest::addColumn<QString>("fault");  // the emulator's fault command, or none
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");  // part of standard error, or of standard output for status 0
        QTest::addColumn<bool>("written");     // whether the write reached the dongle
        QTest::addColumn<unsigned>("after");   // the register afterwards; it held 0x1234 (c22:18) or 0x08ff before

        const QString c22 = QStringLiteral("c22:18=0x0040/0x00C0");
        const QString c45 = QStringLiteral("c45:31:0xca02=0x0005/0x00ff");
        const QString timeout = QStringLiteral("--timeout");
        // The fault has no count, so it lasts until it is cleared. The masked write fails in its
        // read already, and a value that was not read must not be used to build one to write.
        QTest::newRow("hung") << "fault hang" << QStringList{"write", c22, timeout, "400"} << 3
                              << "Unable to read register due to: The dongle did not answer within 400 ms" << false
                              << 0x1234u;
        QTest::newRow("hung, Clause 45") << "fault hang" << QStringList{"write", c45, timeout, "400"} << 3
                                         << "The dongle did not answer within 400 ms" << false << 0x08FFu;
        // Only the first call is late: the ones after it would go through at once.
        QTest::newRow("first answer after the time-out")
            << "fault delay 1500 1" << QStringList{"write", c22, timeout, "300"} << 3
            << "The dongle did not answer within 300 ms" << false << 0x1234u;
        // The 1 at the end limits the delay to one call. The answer would come after 1500 ms, but
        // the program gives up after 300 and must not go on with the write, although the dongle
        // would accept it.
        QTest::newRow("first answer after the time-out, Clause 45")
            << "fault delay 1500 1" << QStringList{"write", c45, timeout, "300"} << 3
            << "The dongle did not answer within 300 ms" << false << 0x08FFu;
        QTest::newRow("refused") << "fault status 1" << QStringList{"write", c22} << 3
                                 << "Error occured: Unable to read register due to: Access failed" << false << 0x1234u;
        // Only the read is refused here and a write would succeed, so this row shows that the
        // program stops at the failed read.
        QTest::newRow("refused once: the read")
            << "fault status 1 1" << QStringList{"write", c22} << 3
            << "Error occured: Unable to read register due to: Access failed" << false << 0x1234u;
        QTest::newRow("refused, Clause 45, system error")
            << "fault error 31" << QStringList{"write", c45, "--verify"} << 3
            << "A device attached to the system is not functioning. (31)" << false << 0x08FFu;
        // Register 20 reads 0 and ignores writes.
        QTest::newRow("read back differs") << QString() << QStringList{"write", "c22:20=0x0040/0x00C0"} << 0
                                           << "Wrote c22:20 = 0x0040/0x00c0: 0x0000 -> 0x0040, read back 0x0000\n"
                                           << true << 0u;
        // The same write as in the row before. Without --verify the difference is only printed and
        // the status is 0; with it, the status is 1 and the message goes to standard error.
        QTest::newRow("read back differs, verified")
            << QString() << QStringList{"write", "c22:20=0x0040/0x00C0", "--verify"} << 1
            << "The value did not stick: wrote 0x0040/0x00c0 to c22:20, read back 0x0000" << true << 0u;
    }
    void maskedWriteFailures()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, written);
        QFETCH(unsigned, after);
        const RegisterAddress address = writeTarget(arguments[1]);
        // These are the values that the rows with a failed read expect to find unchanged in their
        // "after" column.
        const unsigned before = address.clause45 ? 0x08FF : 0x1234;
        // Register 20 ignores writes, so storing a value there could not succeed and is left out.
        QVERIFY(address.address == 20 || store(address, before));
        QCOMPARE(control(QStringLiteral("trace clear")), QStringLiteral("ok"));
        // Set last, so that it meets the program's calls.
        if (!fault.isEmpty())
            QCOMPARE(control(fault), QStringLiteral("ok"));

        const CliRun run = runCli(on0(arguments));
        // Cleared before the checks, because a failed check leaves the function at once.
        QCOMPARE(control(QStringLiteral("fault clear")), QStringLiteral("ok"));
        QVERIFY2(run.status == status, qPrintable(run.describe()));
        QVERIFY2((status == 0 ? run.out : run.err).contains(message), qPrintable(run.describe()));
        // A device failure leaves standard output empty, so a script that reads it does not take a
        // partial result for a value.
        if (status == 3)
            QVERIFY2(run.out.isEmpty(), qPrintable(run.describe()));
        QCOMPARE(dataWritten(address), written);
        QCOMPARE(stored(address), after);
    }

    // A macro's poll step on a dongle that hangs or refuses, or whose register never comes to the value: the run
    // ends within its bound with a failure, and the step after the poll does not run.
    void macroPollFails_data()
    {
        QTest::addColumn<QString>("fault");         // the emulator's fault command, or none
        QTest::addColumn<bool>("midway");           // the fault comes after the poll's second read, else before the run
        // The poll waits for 0x8000 under mask 0x8000. A row with 0x8000 here meets it at the
        // first successful read, a row with 0 does not meet it at all.
        QTest::addColumn<unsigned>("plcaControl");  // PLCA Control 0 while the poll looks at its enable bit 15
        QTest::addColumn<quint16>("within");        // the poll's time-out, ms
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");

        // The longest time-out a poll can have: were a failed read retried, the run would outlast its bound.
        constexpr quint16 kLongest = 65535;
        QTest::newRow("the value comes: the next step runs")
            << QString() << false << 0x8000u << kLongest << 0 << QString();
        // The 2000 ms are the program's --timeout for a call to the dongle, not the poll's own
        // 65535 ms. The run must end with the first of them.
        QTest::newRow("hung") << "fault hang" << false << 0u << kLongest << 3
                              << "Unable to read register due to: The dongle did not answer within 2000 ms";
        QTest::newRow("refused") << "fault status 1" << false << 0u << kLongest << 3
                                 << "Unable to read register due to: Access failed";
        // The register already holds the wanted value, so a second read would let the poll
        // succeed. Status 3 shows that a failed read ends the macro and is not tried again.
        QTest::newRow("refused once") << "fault status 1 1" << false << 0x8000u << kLongest << 3
                                      << "Unable to read register due to: Access failed";
        QTest::newRow("the value never comes")
            << QString() << false << 0u << quint16(300) << 1
            << "Poll timed out after 300 ms, expected 0x8000 under mask 0x8000 but read 0x0000";
        // A read takes 100 ms and the poll may last only 50, yet the message names the value read:
        // at least one read is completed before the poll gives up.
        QTest::newRow("the value never comes, each read slower than the time-out")
            << "fault delay 100" << false << 0u << quint16(50) << 1
            << "Poll timed out after 50 ms, expected 0x8000 under mask 0x8000 but read 0x0000";
        QTest::newRow("hung midway") << "fault hang" << true << 0u << kLongest << 3
                                     << "Unable to read register due to: The dongle did not answer within 2000 ms";
        QTest::newRow("refused midway") << "fault status 1" << true << 0u << kLongest << 3
                                        << "Unable to read register due to: Access failed";
    }
    void macroPollFails()
    {
        QFETCH(QString, fault);
        QFETCH(bool, midway);
        QFETCH(unsigned, plcaControl);
        QFETCH(quint16, within);
        QFETCH(int, status);
        QFETCH(QString, message);

        // Poll PLCA Control 0 until it is enabled, then write DIO Config.
        const auto macro = QSharedPointer<Macro>::create(
            scenarios::macro(QStringLiteral("Wait for PLCA"),
                             {scenarios::poll(31, 0xCA01, 0x8000, 0x8000, within), scenarios::write(-1, 18, 0x4321)}));
        // The macro goes through a file, as the program finds it by its name in the file given
        // with --macro-file. Each row overwrites the file with its own time-out.
        const QString file = dir.filePath(QStringLiteral("poll.mcr"));
        QVERIFY(MacroLoader::saveMacros(file, {macro}));
        // A known value in both registers: the first decides whether the poll ends, the second
        // shows whether the step after it ran.
        QCOMPARE(control(QStringLiteral("mmd-write 0 31 0xca01 %1").arg(plcaControl)), QStringLiteral("ok"));
        QCOMPARE(control(QStringLiteral("phy-write 0 18 0x1234")), QStringLiteral("ok"));
        QCOMPARE(control(QStringLiteral("trace clear")), QStringLiteral("ok"));

        const QStringList arguments =
            on0({"macro", "run", "Wait for PLCA", "--macro-file", file, "--timeout", "2000", "--json"});
        CliRun run;
        if (!midway) {
            if (!fault.isEmpty())
                QCOMPARE(control(fault), QStringLiteral("ok"));
            run = runCli(arguments);
        } else {
            QProcess process;
            // Started without waiting for its end, because the fault has to arrive while the poll
            // is running.
            process.start(QStringLiteral(TARVIK_CLI_PATH), arguments);
            // Two matching entries in the trace mean that the poll has read the register twice
            // without finding the value. Only then is the fault set, so it meets a poll in
            // progress and not its first read.
            QTRY_VERIFY_WITH_TIMEOUT(control(QStringLiteral("trace")).count(QLatin1String(" 10:0:14")) >= 2,
                                     testsupport::kProgramBoundMs);
            QCOMPARE(control(fault), QStringLiteral("ok"));
            QVERIFY(process.waitForFinished(testsupport::kProgramBoundMs));
            run = testsupport::finishedRun(process);
        }
        QCOMPARE(control(QStringLiteral("fault clear")), QStringLiteral("ok"));
        // Switches PLCA Control 0 off again before the checks. watchRounds later expects its ENA
        // field to be 0, also when a check below fails.
        QCOMPARE(control(QStringLiteral("mmd-write 0 31 0xca01 0")), QStringLiteral("ok"));
        QVERIFY2(run.status == status, qPrintable(run.describe()));
        // The JSON document is printed for a failed run too, and its status must agree with the
        // exit code.
        const QJsonObject document = run.json();
        QCOMPARE(document.value("status").toInt(), status);
        if (status == 0) {
            QCOMPARE(document.value("outcome").toString(), QStringLiteral("completed"));
            QCOMPARE(phy(18), 0x4321u);
            return;
        }
        // Status 1 means that the dongle answered but the value did not come; status 3 means that
        // the access itself failed.
        QCOMPARE(document.value("outcome").toString(),
                 status == 1 ? QStringLiteral("mismatch") : QStringLiteral("failed"));
        // The failed poll is not counted as done, and nothing is listed as written.
        QCOMPARE(document.value("stepsDone").toInt(), 0);
        QVERIFY(document.value("written").toArray().isEmpty());
        // The text stops before the time, as the poll's time-out differs between the rows.
        QVERIFY2(run.err.startsWith(QLatin1String("Macro Failed: Failed Action: Poll 31.0xCA01 until 0x8000 under mask "
                                                  "0x8000 within ")),
                 qPrintable(run.describe()));
        QVERIFY2(run.err.contains(message), qPrintable(run.describe()));
        QCOMPARE(phy(18), 0x1234u);
        // Looks at the trace as well as at the register's value, so a write would be noticed even
        // if it had left 0x1234 in place.
        QVERIFY(!dataWritten(RegisterAddress{false, 0, 18}));
    }

    void stats()
    {
        // The counters grow while the link is up: compared while it is down.
        QCOMPARE(control(QStringLiteral("link 0 down")), QStringLiteral("ok"));
        CliRun run = runCli(on0({"stats", "--json"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        const QJsonObject counters = run.json().value("counters").toObject();
        QCOMPARE(counters.size(), 18);
        // Drops the "ok " in front of the comma-separated counters. The emulator lists 22 numbers
        // and the program reports 18, so the lists are not compared one to one, only their first
        // value.
        const QStringList emulated = control(QStringLiteral("stats 0")).mid(3).split(QLatin1Char(','));
        QCOMPARE(emulated.size(), 22);
        QCOMPARE(counters.value("txGoodFrames").toInteger(), emulated[0].toLongLong());

        run = runCli(on0({"stats"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        QVERIFY2(run.out.startsWith(QLatin1String("txGoodFrames")), qPrintable(run.out));

        // A single refused call is enough: the command gives status 3 and prints no counters
        // instead of some of them.
        QCOMPARE(control(QStringLiteral("fault status 1 1")), QStringLiteral("ok"));
        run = runCli(on0({"stats"}));
        QCOMPARE(run.status, 3);
        QVERIFY(run.out.isEmpty());
        // Undoes the "link 0 down" from the start, so later slots find the link up.
        QCOMPARE(control(QStringLiteral("link 0 up")), QStringLiteral("ok"));
    }

    void link()
    {
        QCOMPARE(control(QStringLiteral("trace clear")), QStringLiteral("ok"));
        CliRun run = runCli(on0({"link", "down", "--json"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        QCOMPARE(run.json().value("link").toString(), QStringLiteral("down"));
        // Proves that the command reached the dongle, not only that the program reported success.
        QVERIFY2(control(QStringLiteral("trace")).contains(QLatin1String(" 22:0:")) ||
                     control(QStringLiteral("trace")).startsWith(QLatin1String("ok 22:0:")),
                 qPrintable(control(QStringLiteral("trace"))));
        // Bit 2 of register 1 is the link status bit of a standard PHY.
        QCOMPARE(phy(1) & 0x0004, 0u);

        // Without --json the result is one plain sentence. The call also leaves the link up for
        // the slots that follow.
        run = runCli(on0({"link", "up"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        QCOMPARE(run.out, QStringLiteral("Link set up\n"));
        run = runCli(on0({"link", "sideways"}));
        QCOMPARE(run.status, 2);
    }

    // The first round prints every item, then --count ends it; JSON Lines end with the status line.
    void watchRounds()
    {
        // One item of each kind: a field, a whole register and a statistics counter.
        CliRun run = runCli(on0({"watch", "PLCA Control 1.LOCAL_NODE_ID", "c22:18", "stats.txGoodFrames", "--count",
                                 "2", "--interval", "20", "--json"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Three items in the first round and the status line at the end make four. There may be
        // more, since a value that changes in the second round adds a line.
        QVERIFY2(lines.size() >= 4, qPrintable(run.out));
        QList<QJsonObject> objects;
        for (const QString& line : lines)
            objects << QJsonDocument::fromJson(line.toUtf8()).object();
        QCOMPARE(objects[0].value("name").toString(), QStringLiteral("PLCA Control 1.LOCAL_NODE_ID"));
        QCOMPARE(objects[0].value("kind").toString(), QStringLiteral("field"));
        // The field is the low byte of the register: with 0x08FF it is 255, and its hex text has
        // two digits, "0xff".
        QCOMPARE(objects[0].value("value").toInt(), int(mmd(31, 0xCA02) & 0xFF));
        QCOMPARE(objects[0].value("hex").toString(),
                 QStringLiteral("0x%1").arg(mmd(31, 0xCA02) & 0xFF, 2, 16, QChar('0')));
        // Nothing was read before the first round, so there is no earlier value to show.
        QVERIFY(objects[0].value("previous").isNull());
        QCOMPARE(objects[0].value("round").toInt(), 1);
        QVERIFY(QDateTime::fromString(objects[0].value("time").toString(), Qt::ISODateWithMs).isValid());
        QCOMPARE(objects[1].value("name").toString(), QStringLiteral("DIO Config"));
        QCOMPARE(objects[1].value("kind").toString(), QStringLiteral("register"));
        QCOMPARE(objects[2].value("name").toString(), QStringLiteral("stats.txGoodFrames"));
        QCOMPARE(objects[2].value("kind").toString(), QStringLiteral("counter"));
        // The end line counts the rounds that ran, so it says 2 even if the second round had
        // nothing to print.
        const QJsonObject end = objects.last();
        QCOMPARE(end.value("command").toString(), QStringLiteral("watch"));
        QCOMPARE(end.value("status").toInt(), 0);
        QCOMPARE(end.value("rounds").toInt(), 2);

        run = runCli(on0({"watch", "PLCA Control 0.ENA", "--count", "1"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        // The time of day changes from run to run, so only its form is checked. The value is 0x0
        // with its name in brackets, which needs PLCA to be switched off at this point.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}  PLCA Control 0\\.ENA  0x0 "
                                                   "\\(CSMA/CD\\)\\n$"))
                     .match(run.out)
                     .hasMatch(),
                 qPrintable(run.out));
    }

    void watchBadItems_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing") << QStringList{"watch"} << "\"watch\" needs at least one";
        QTest::newRow("unknown counter") << QStringList{"watch", "stats.nope"} << "Unknown statistics counter";
        QTest::newRow("unknown field") << QStringList{"watch", "PLCA Control 1.NOPE"} << "Unknown field \"NOPE\"";
        QTest::newRow("unknown register") << QStringList{"watch", "nope"} << "Unknown register \"nope\"";
        QTest::newRow("--output") << QStringList{"watch", "c22:18", "--output", "x.json"}
                                  << "The option --output does not apply";
        QTest::newRow("interval 0") << QStringList{"watch", "c22:18", "--interval", "0"} << "The option --interval";
        QTest::newRow("count x") << QStringList{"watch", "c22:18", "--count", "x"} << "The option --count";
    }
    void watchBadItems()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QCOMPARE(control(QStringLiteral("trace clear")), QStringLiteral("ok"));
        // Each row is wrong in its items or options, so it has to be refused with status 2 before
        // the watch starts. The bare "ok" of the cleared trace below shows that no valid part of
        // the command was read from the dongle first.
        const CliRun run = runCli(on0(arguments));
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.startsWith(error), qPrintable(run.err));
        QCOMPARE(control(QStringLiteral("trace")), QStringLiteral("ok"));
    }

    // One watch per dongle among programs: while one tarvik-cli watches, a second is refused (status 3) with the
    // first one's process id; the first killed (its lock goes with its process), a watch runs again.
    void oneWatchPerDongleAmongPrograms()
    {
        QProcess first;
        // Without --count the watch goes on until it is killed, so it still holds the dongle when
        // the second one starts.
        first.start(QStringLiteral(TARVIK_CLI_PATH), on0({"watch", "c22:18", "--interval", "20"}));
        QVERIFY(first.waitForStarted());
        QByteArray out;
        // The first line proves that the watch is running; the start of the process alone would
        // not. The output is collected in out, because each call returns only what is new and a
        // line may arrive in pieces.
        QTRY_VERIFY_WITH_TIMEOUT((out += first.readAllStandardOutput()).contains('\n'), 15000);

        CliRun second = runCli(on0({"watch", "c22:18", "--count", "1"}));
        QCOMPARE(second.status, 3);
        const QString refused =
            QStringLiteral("The dongle 0 is watched by another program (process %1) already; one watch per dongle")
                .arg(first.processId());
        // The process id in the message must be that of the first program, which lets a user find
        // out who holds the dongle.
        QVERIFY2(second.err.contains(refused), qPrintable(second.describe()));
        QVERIFY(second.out.isEmpty());

        // Killed, the first program cannot release anything itself, so the next watch succeeds
        // only if the lock ended with the process.
        first.kill();
        QVERIFY(first.waitForFinished(15000));
        second = runCli(on0({"watch", "c22:18", "--count", "1"}));
        QVERIFY2(second.status == 0, qPrintable(second.describe()));
    }

    // A change while it runs is a line with the value before; the dongle pulled out ends the watch (status 3).
    void watchChangesUntilTheDongleGoes()
    {
        QProcess process;
        process.start(QStringLiteral(TARVIK_CLI_PATH), on0({"watch", "PLCA Control 1", "--interval", "20", "--json"}));
        QVERIFY(process.waitForStarted());
        QByteArray out;
        // Waits until the starting value has been printed. A change made earlier would be taken
        // for the first value and not be reported as a change.
        QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).contains('\n'), 15000);
        // 51714 is 0xCA02, the address of PLCA Control 1. The JSON holds decimal numbers: 2303 is
        // 0x08ff, the value before, and 2053 is 0x0805, the new one.
        QCOMPARE(control(QStringLiteral("mmd-write 0 31 51714 0x0805")), QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).contains("\"previous\":2303"), 15000);
        QVERIFY2(out.contains("\"value\":2053"), out.constData());

        // Pulls the dongle out under the running watch, which must then end by itself; it was
        // started without --count.
        QCOMPARE(control(QStringLiteral("adapter remove 0")), QStringLiteral("ok"));
        QVERIFY(process.waitForFinished(15000));
        out += process.readAllStandardOutput();
        // The dongle and its register value are put back before the checks, so a failed check does
        // not leave the emulator without a dongle.
        QCOMPARE(control(QStringLiteral("adapter add 0")), QStringLiteral("ok"));
        QCOMPARE(control(QStringLiteral("mmd-write 0 31 51714 0x08ff")), QStringLiteral("ok"));
        QCOMPARE(process.exitCode(), 3);
        // The last line is the status line, which a watch writes also when it ends with an error.
        const QJsonObject end = QJsonDocument::fromJson(out.trimmed().split('\n').last()).object();
        QCOMPARE(end.value("status").toInt(), 3);
        // Addressed by its index, the dongle is looked for once the access failed: it is gone.
        QCOMPARE(end.value("error").toString(), QStringLiteral("No dongle is present"));
        QCOMPARE(QString::fromUtf8(process.readAllStandardError()), QStringLiteral("No dongle is present\n"));
    }
};

// Needs only a QCoreApplication: the windowless test starts programs and talks to the emulator, so
// it also runs without a display.
QTEST_GUILESS_MAIN(TestCliWorkbench)
#include "tst_cli_workbench.moc"
