// The netsh stand-in: its output, exit codes and effects on the emulated registry and adapters.

#include "emulatorprocess.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

namespace {

// Runs the emulator's netsh as a child process and compares three views of the same state: its
// output and exit code, the values in registry.ini, and the replies to control commands. One
// emulator serves the whole run, and the test functions execute in the order they are declared, so
// what one test leaves behind is what the next one starts from. Adapter 0 is "Ethernet 2" and
// adapter 1 is "Ethernet 3"; tests that take an adapter away bring it back before they end.
const QString kClassRoot = QStringLiteral("HKLM/SYSTEM/CurrentControlSet/Control/Class/");
const QString kInterfacesRoot = QStringLiteral("HKLM/SYSTEM/CurrentControlSet/Services/Tcpip/Parameters/Interfaces/");

// exitCode stays -1 when the process did not start, ran out of time or crashed, so tests for a
// reported failure ask for a value above 0 and not just for a nonzero one.
struct Run
{
    int exitCode = -1;
    QString output;
};

// The three patterns the app reads from the output (CRLF line ends).
const QRegularExpression kDhcpPattern(QStringLiteral("DHCP enabled: +([YNeso]{2,3})\\r\\n"));
// The closing CRLF ties the match to the end of the line, so output with bare line feeds would not
// match.
const QRegularExpression kAddressPattern(QStringLiteral("IP Address: +([\\d\\.]+)\\r\\n"));
// Captures the dotted mask in the parentheses; the prefix length before it has to be there but is
// not captured.
const QRegularExpression kMaskPattern(QStringLiteral("Subnet Prefix: +[\\d\\.]+/\\d+ \\(mask ([\\d\\.]+)\\)\\r\\n"));

}  // namespace

class EmulatorNetshTest : public QObject
{
    Q_OBJECT

private:
    // Started once in initTestCase. Only the language and administrator rights are put back before
    // each test; addresses, links and adapter options persist.
    testsupport::EmulatorProcess emulator_;

    // Runs netsh to its end and collects what it printed. The arguments go over as a list without
    // a shell, so "Ethernet 3" stays one argument and an empty string is still passed.
    Run netsh(const QStringList& args, int timeoutMs = 10000)
    {
        QProcess process;
        // Error text lands in output whichever stream netsh writes it to.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(emulator_.netshDir() + QStringLiteral("/netsh"), args);
        Run run;
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            // kill() only asks for the end; this second wait lets the process finish before its
            // QProcess is destroyed.
            process.waitForFinished();
            return run;
        }
        // exitCode() has a meaning only after a normal exit, so a crash is mapped to -1.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.output = QString::fromUtf8(process.readAll());
        return run;
    }

    Run showConfig(const QString& name)
    {
        return netsh({QStringLiteral("interface"), QStringLiteral("ip"), QStringLiteral("show"),
                      QStringLiteral("config"), name});
    }

    // Finds the adapter's TCP/IP settings in two steps: its driver group holds NetCfgInstanceId,
    // and that value names the group below Interfaces. If the value is missing, the result is the
    // bare root.
    QString interfaceGroup(int adapter)
    {
        QSettings registry(emulator_.deviceDir() + QStringLiteral("/registry.ini"), QSettings::IniFormat);
        for (const QString& group : registry.childGroups()) {
            Q_UNUSED(group);
        }
        const QString guid = registry.value(driverGroup(adapter) + QStringLiteral("/NetCfgInstanceId")).toString();
        return kInterfacesRoot + guid;
    }

    // The number is padded to four decimal digits: adapter 1 gives 11 and so the group ends in
    // "/0011".
    QString driverGroup(int adapter)
    {
        // Driver keys are {class}\00NN with NN = index + 10 (see the emulator's adapter model).
        return kClassRoot +
               QStringLiteral("{4d36e972-e325-11ce-bfc1-08002be10318}/%1").arg(adapter + 10, 4, 10, QLatin1Char('0'));
    }

    // Opens the file for each call because its contents change between calls from outside this
    // process. A missing key gives an invalid QVariant, which reads as an empty string.
    QVariant registryValue(const QString& key)
    {
        QSettings registry(emulator_.deviceDir() + QStringLiteral("/registry.ini"), QSettings::IniFormat);
        return registry.value(key);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(emulator_.start());
        QVERIFY(QFileInfo(emulator_.netshDir() + QStringLiteral("/netsh")).isExecutable());
        // The listing is compared exactly, so a second file next to netsh fails the run here.
        QCOMPARE(QDir(emulator_.netshDir()).entryList(QDir::Files | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("netsh")});
        // interfaceGroup builds on this value, so an empty one is caught before other tests use
        // the wrong group.
        QVERIFY(!registryValue(driverGroup(0) + QStringLiteral("/NetCfgInstanceId")).toString().isEmpty());
    }

    // Qt Test calls this before every test function and every data row. A failed QCOMPARE leaves a
    // test at once, so resetting here also covers tests that stopped after switching the language
    // or the rights.
    void init()
    {
        QCOMPARE(emulator_.control(QStringLiteral("netsh lang en")), QStringLiteral("ok"));
        QCOMPARE(emulator_.control(QStringLiteral("admin on")), QStringLiteral("ok"));
    }

    void showConfigInEnglish()
    {
        // Adapter 1 starts static, adapter 0 with DHCP; names are matched ignoring case.
        const Run run = showConfig(QStringLiteral("ethernet 3"));
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.output.contains(QStringLiteral("\"Ethernet 3\"")));
        // Equal counts mean that no line feed stands without its carriage return.
        QCOMPARE(run.output.count(QLatin1Char('\n')), run.output.count(QStringLiteral("\r\n")));
        // captured(1) is empty when nothing matched, so a missing line fails the comparison too.
        QCOMPARE(kDhcpPattern.match(run.output).captured(1), QStringLiteral("No"));
        QCOMPARE(kAddressPattern.match(run.output).captured(1), QStringLiteral("192.168.11.5"));
        QCOMPARE(kMaskPattern.match(run.output).captured(1), QStringLiteral("255.255.255.0"));

        const Run dhcp = showConfig(QStringLiteral("Ethernet 2"));
        QCOMPARE(dhcp.exitCode, 0);
        QCOMPARE(kDhcpPattern.match(dhcp.output).captured(1), QStringLiteral("Yes"));
        QVERIFY(!kAddressPattern.match(dhcp.output).hasMatch());  // link down: no lease
        // Raising the link gives the DHCP adapter an address, so the two patterns that need one
        // now match. The link is lowered again below because init() does not do it.
        QCOMPARE(emulator_.control(QStringLiteral("link 0 up")), QStringLiteral("ok"));
        const Run leased = showConfig(QStringLiteral("Ethernet 2"));
        QVERIFY(kAddressPattern.match(leased.output).hasMatch());
        QVERIFY(kMaskPattern.match(leased.output).hasMatch());
        QCOMPARE(emulator_.control(QStringLiteral("link 0 down")), QStringLiteral("ok"));
    }

    void showConfigInGermanMatchesNoEnglishLabel()
    {
        QCOMPARE(emulator_.control(QStringLiteral("netsh lang de")), QStringLiteral("ok"));
        const Run run = showConfig(QStringLiteral("Ethernet 3"));
        QCOMPARE(run.exitCode, 0);
        // The address is still printed, so the failed matches below come from the wording and not
        // from missing data.
        QVERIFY(run.output.contains(QStringLiteral("192.168.11.5")));
        QVERIFY(!kDhcpPattern.match(run.output).hasMatch());
        QVERIFY(!kAddressPattern.match(run.output).hasMatch());
        QVERIFY(!kMaskPattern.match(run.output).hasMatch());
    }

    void setAddress()
    {
        const QString group = interfaceGroup(1);
        Run run = netsh({QStringLiteral("interface"), QStringLiteral("ip"), QStringLiteral("set"),
                         QStringLiteral("address"), QStringLiteral("Ethernet 3"), QStringLiteral("static"),
                         QStringLiteral("10.20.30.40"), QStringLiteral("255.255.252.0")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(registryValue(group + QStringLiteral("/EnableDHCP")).toInt(), 0);
        // Address and mask are stored as string lists, so each is compared with a list of one
        // entry.
        QCOMPARE(registryValue(group + QStringLiteral("/IPAddress")).toStringList(),
                 QStringList{QStringLiteral("10.20.30.40")});
        QCOMPARE(registryValue(group + QStringLiteral("/SubnetMask")).toStringList(),
                 QStringList{QStringLiteral("255.255.252.0")});
        const Run shown = showConfig(QStringLiteral("Ethernet 3"));
        QCOMPARE(kAddressPattern.match(shown.output).captured(1), QStringLiteral("10.20.30.40"));
        QCOMPARE(kMaskPattern.match(shown.output).captured(1), QStringLiteral("255.255.252.0"));

        run = netsh({QStringLiteral("interface"), QStringLiteral("ip"), QStringLiteral("set"),
                     QStringLiteral("address"), QStringLiteral("Ethernet 3"), QStringLiteral("dhcp")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(registryValue(group + QStringLiteral("/EnableDHCP")).toInt(), 1);
        QCOMPARE(kDhcpPattern.match(showConfig(QStringLiteral("Ethernet 3")).output).captured(1),
                 QStringLiteral("Yes"));
    }

    void badArgumentsFail_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // Common start of the set address rows; each row appends the adapter name and its
        // parameters.
        const QStringList set{QStringLiteral("interface"), QStringLiteral("ip"), QStringLiteral("set"),
                              QStringLiteral("address")};
        // This row also requires the rejected address to be quoted in the message; the other
        // address rows check only the wording before it.
        QTest::newRow("address out of range")
            << set + QStringList{"Ethernet 3", "static", "10.1.2.256", "255.255.255.0"}
            << QStringLiteral("Invalid address parameter (10.1.2.256)");
        QTest::newRow("address with three parts")
            << set + QStringList{"Ethernet 3", "static", "10.1.2", "255.255.255.0"}
            << QStringLiteral("Invalid address parameter");
        QTest::newRow("address 0.0.0.0") << set + QStringList{"Ethernet 3", "static", "0.0.0.0", "255.255.255.0"}
                                         << QStringLiteral("Invalid address parameter");
        QTest::newRow("empty address") << set + QStringList{"Ethernet 3", "static", "", "255.255.255.0"}
                                       << QStringLiteral("Invalid address parameter");
        QTest::newRow("mask with a hole") << set + QStringList{"Ethernet 3", "static", "10.1.2.3", "255.0.255.0"}
                                          << QStringLiteral("Invalid mask parameter");
        QTest::newRow("empty mask") << set + QStringList{"Ethernet 3", "static", "10.1.2.3", ""}
                                    << QStringLiteral("Invalid mask parameter");
        // An unknown adapter gives the same message from set address, show config and set
        // interface.
        QTest::newRow("unknown name for set address")
            << set + QStringList{"Ethernet 9", "dhcp"} << QStringLiteral("syntax is incorrect");
        QTest::newRow("unknown name for show config")
            << QStringList{"interface", "ip", "show", "config", "Ethernet 9"} << QStringLiteral("syntax is incorrect");
        QTest::newRow("unknown name for set interface")
            << QStringList{"interface", "set", "interface", "Ethernet 9", "admin=disabled"}
            << QStringLiteral("syntax is incorrect");
        QTest::newRow("unknown command") << QStringList{"interface", "ip", "frobnicate"}
                                         << QStringLiteral("The following command was not found");
    }

    void badArgumentsFail()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const QString group = interfaceGroup(1);
        // Taken before the command, so the comparison at the end holds whatever address earlier
        // tests left. Rows naming "Ethernet 9" must leave this adapter alone as well.
        const QVariant before = registryValue(group + QStringLiteral("/IPAddress"));
        const Run run = netsh(args);
        // Above 0, so a timeout or crash, reported as -1, does not pass as a rejected command.
        QVERIFY(run.exitCode > 0);
        QVERIFY2(run.output.contains(message), qPrintable(run.output));
        QCOMPARE(registryValue(group + QStringLiteral("/IPAddress")), before);
    }

    void withoutAdministratorRightsNothingChanges()
    {
        QCOMPARE(emulator_.control(QStringLiteral("admin off")), QStringLiteral("ok"));
        const QString group = interfaceGroup(1);
        // In a full run setAddress has left this at 1. A static address would turn it to 0, so a
        // change made without rights would show.
        const QVariant before = registryValue(group + QStringLiteral("/EnableDHCP"));
        Run run = netsh({QStringLiteral("interface"), QStringLiteral("ip"), QStringLiteral("set"),
                         QStringLiteral("address"), QStringLiteral("Ethernet 3"), QStringLiteral("static"),
                         QStringLiteral("10.1.1.1"), QStringLiteral("255.255.255.0")});
        QVERIFY(run.exitCode > 0);
        QVERIFY(run.output.contains(QStringLiteral("requires elevation")));
        QCOMPARE(registryValue(group + QStringLiteral("/EnableDHCP")), before);
        run = netsh({QStringLiteral("interface"), QStringLiteral("set"), QStringLiteral("interface"),
                     QStringLiteral("Ethernet 3"), QStringLiteral("admin=disabled")});
        QVERIFY(run.exitCode > 0);
        // Both adapters are still listed, so the refused disable did not take effect. init() gives
        // the rights back before the next test.
        QCOMPARE(emulator_.control(QStringLiteral("adapters")), QStringLiteral("ok 0,1"));
    }

    void restartAppliesOptions_data()
    {
        QTest::addColumn<bool>("powersaveReset");
        QTest::newRow("options kept") << false;
        QTest::newRow("restart turns power saving on again") << true;
    }

    // Shows that the driver reads its options only when it restarts. The registry is changed under
    // a running adapter, the adapter is disabled and enabled, and then the running options and the
    // registry are compared with the expected value.
    void restartAppliesOptions()
    {
        QFETCH(bool, powersaveReset);
        QCOMPARE(emulator_.control(QStringLiteral("powersave-reset ") + (powersaveReset ? "on" : "off")),
                 QStringLiteral("ok"));
        // Writing 1 first makes the later 0 a real change in the registry, whichever row ran
        // before.
        QCOMPARE(emulator_.control(QStringLiteral("registry 0 SleepPhyOnLinkDown 1")), QStringLiteral("ok"));
        QCOMPARE(emulator_.control(QStringLiteral("registry 0 *SelectiveSuspend 1")), QStringLiteral("ok"));
        const QString before = emulator_.control(QStringLiteral("options 0"));
        QCOMPARE(emulator_.control(QStringLiteral("registry 0 SleepPhyOnLinkDown 0")), QStringLiteral("ok"));
        QCOMPARE(emulator_.control(QStringLiteral("registry 0 *SelectiveSuspend 0")), QStringLiteral("ok"));
        // Changed in the registry, but the running driver still uses what it started with.
        QCOMPARE(emulator_.control(QStringLiteral("options 0")), before);

        // The adapter is given as name=... here and by its bare name when it is enabled again, so
        // both forms are covered.
        Run run = netsh({QStringLiteral("interface"), QStringLiteral("set"), QStringLiteral("interface"),
                         QStringLiteral("name=Ethernet 2"), QStringLiteral("admin=disabled")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(emulator_.control(QStringLiteral("adapters")), QStringLiteral("ok 1"));
        run = netsh({QStringLiteral("interface"), QStringLiteral("set"), QStringLiteral("interface"),
                     QStringLiteral("Ethernet 2"), QStringLiteral("admin=enabled")});
        QCOMPARE(run.exitCode, 0);
        // Disabling shows in the list at once, but the adapter returns after a delay, so this
        // polls for up to 5 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(emulator_.control(QStringLiteral("adapters")), QStringLiteral("ok 0,1"), 5000);

        // With the reset on, the restart replaces the stored zeros with 1, both in the running
        // options and in the registry; otherwise the zeros take effect.
        const QString expected = powersaveReset ? QStringLiteral("1") : QStringLiteral("0");
        // arg() replaces both occurrences of %1, so the two options are expected to have the same
        // value.
        QCOMPARE(emulator_.control(QStringLiteral("options 0")),
                 QStringLiteral("ok SleepPhyOnLinkDown=%1 *SelectiveSuspend=%1").arg(expected));
        QCOMPARE(registryValue(driverGroup(0) + QStringLiteral("/SleepPhyOnLinkDown")).toString(), expected);
        QCOMPARE(registryValue(driverGroup(0) + QStringLiteral("/*SelectiveSuspend")).toString(), expected);
        // init() does not reset this switch, and it would otherwise affect later restarts.
        QCOMPARE(emulator_.control(QStringLiteral("powersave-reset off")), QStringLiteral("ok"));
    }

    // Like the real tool: a disabled or pulled adapter has no IP interface, so showing its configuration fails
    // as for an unknown name instead of printing what it had before.
    void unpluggedAdapterIsNotFound()
    {
        const QStringList show{QStringLiteral("interface"), QStringLiteral("ip"), QStringLiteral("show"),
                               QStringLiteral("config"), QStringLiteral("Ethernet 3")};
        Run run = netsh({QStringLiteral("interface"), QStringLiteral("set"), QStringLiteral("interface"),
                         QStringLiteral("Ethernet 3"), QStringLiteral("admin=disabled")});
        QCOMPARE(run.exitCode, 0);
        run = netsh(show);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.output.contains(QStringLiteral("syntax is incorrect")), qPrintable(run.output));
        QVERIFY2(!run.output.contains(QStringLiteral("192.168.11.5")), qPrintable(run.output));

        run = netsh({QStringLiteral("interface"), QStringLiteral("set"), QStringLiteral("interface"),
                     QStringLiteral("Ethernet 3"), QStringLiteral("admin=enabled")});
        QCOMPARE(run.exitCode, 0);
        // The adapter has to be listed again before show can succeed, hence the wait ahead of the
        // next check.
        QTRY_COMPARE_WITH_TIMEOUT(emulator_.control(QStringLiteral("adapters")), QStringLiteral("ok 0,1"), 5000);
        QCOMPARE(netsh(show).exitCode, 0);

        // The second way to lose an adapter: removed by a control command instead of disabled
        // through netsh, with the same result from show.
        QCOMPARE(emulator_.control(QStringLiteral("adapter remove 1")), QStringLiteral("ok"));
        run = netsh(show);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.output.contains(QStringLiteral("syntax is incorrect")), qPrintable(run.output));
        // Added back under the same index and name, because the following tests address it as
        // "Ethernet 3".
        QCOMPARE(emulator_.control(QStringLiteral("adapter add 1 Ethernet 3")), QStringLiteral("ok"));
        QCOMPARE(netsh(show).exitCode, 0);
    }

    // netsh reports success for both the disable and the enable, yet the adapter stays away while
    // noreturn is on. An exit code of 0 therefore does not prove that the adapter is back.
    void adapterThatDoesNotComeBack()
    {
        QCOMPARE(emulator_.control(QStringLiteral("adapter noreturn 1 on")), QStringLiteral("ok"));
        for (const char* admin : {"admin=disabled", "admin=enabled"}) {
            const Run run = netsh({QStringLiteral("interface"), QStringLiteral("set"), QStringLiteral("interface"),
                                   QStringLiteral("Ethernet 3"), QLatin1String(admin)});
            QCOMPARE(run.exitCode, 0);
        }
        // Absence cannot be polled for, so the test waits a fixed time before it looks.
        QTest::qWait(1500);  // longer than the emulator's re-plug delay
        QCOMPARE(emulator_.control(QStringLiteral("adapters")), QStringLiteral("ok 0"));
        QCOMPARE(emulator_.control(QStringLiteral("adapter noreturn 1 off")), QStringLiteral("ok"));
        // Switching noreturn off is followed by a new enable command. Its exit code is not looked
        // at, since the poll below decides whether the adapter returned.
        netsh({QStringLiteral("interface"), QStringLiteral("set"), QStringLiteral("interface"),
               QStringLiteral("Ethernet 3"), QStringLiteral("admin=enabled")});
        QTRY_COMPARE_WITH_TIMEOUT(emulator_.control(QStringLiteral("adapters")), QStringLiteral("ok 0,1"), 5000);
    }

    void hangingNetsh()
    {
        QCOMPARE(emulator_.control(QStringLiteral("netsh hang on")), QStringLiteral("ok"));
        // Started directly because the netsh() helper blocks until the process ends, and the hang
        // has to be lifted while it is still running.
        QProcess process;
        process.start(emulator_.netshDir() + QStringLiteral("/netsh"),
                      {QStringLiteral("interface"), QStringLiteral("ip"), QStringLiteral("show"),
                       QStringLiteral("config"), QStringLiteral("Ethernet 3")});
        // Needed before the next check: waitForFinished() also returns false for a process that
        // never started, which would look like a hang.
        QVERIFY(process.waitForStarted());
        QVERIFY(!process.waitForFinished(1000));
        // Lifting the hang lets the waiting process end by itself, with a nonzero exit code, and
        // keeps later netsh calls from blocking.
        QCOMPARE(emulator_.control(QStringLiteral("netsh hang off")), QStringLiteral("ok"));
        QVERIFY(process.waitForFinished(5000));
        QVERIFY(process.exitCode() != 0);
    }
};

QTEST_GUILESS_MAIN(EmulatorNetshTest)
#include "tst_emulator_netsh.moc"
