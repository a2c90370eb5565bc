// NetConfig end to end against a private emulator: its registry, its netsh stand-in on PATH, and its
// adapters leaving and coming back on a restart.

#include "settings/config.h"
#include "core/registry.h"
#include "emulatorprocess.h"
#include "network/netconfig.h"
#include "networktestsupport.h"

#include <QTemporaryDir>
#include <QTest>

using nettest::waitFor;
using IpConfig = NetConfig::IpConfig;

// One emulator process serves every test function, so what a test changes in it lasts into the
// next. Before each test, init() puts back only the command time-out, the netsh language and the
// administrator state; adapter settings and registry edits stay.
class NetConfigEmulatorTest : public QObject
{
    Q_OBJECT

    testsupport::EmulatorProcess m_emulator;
    QTemporaryDir m_workDir;
    QString m_oldDir;
    QByteArray m_oldPath;

    // Gives nullopt in two cases: the future did not finish, which prints the warning, or
    // NetConfig itself delivered nothing, in which case getError() holds the reason. The 8 s wait
    // is longer than the 4 s command time-out from init(), so a stuck command normally ends with
    // NetConfig's own error first.
    std::optional<IpConfig> read(NetConfig& config, const QString& name)
    {
        QFuture<std::optional<IpConfig>> future = config.getIpConfig(name);
        if (!waitFor(future, 8000)) {
            qWarning("the IP configuration of %s did not arrive within 8 s", qPrintable(name));
            return std::nullopt;
        }
        return future.result();
    }

    // Left out, address and mask become null QHostAddress values. The DHCP case uses this, and so
    // does the case in which netsh has to refuse a static configuration without an address.
    bool set(NetConfig& config, const QString& name, bool dhcp, const QString& address = QString(),
             const QString& mask = QString())
    {
        IpConfig ip;
        ip.dhcp = dhcp;
        ip.address = QHostAddress(address);
        ip.mask = QHostAddress(mask);
        QFuture<bool> future = config.setIpConfig(ip, name);
        if (!waitFor(future, 8000)) {
            qWarning("setting the IP configuration of %s did not finish within 8 s", qPrintable(name));
            return false;
        }
        return future.result();
    }

    // Removes EnableDHCP of an adapter's interface, so that reading falls back to netsh.
    void removeEnableDhcp(int adapter)
    {
        emu::RegistryFile registry(m_emulator.deviceDir() + QStringLiteral("/registry.ini"));
        // The adapter number plus 10, in decimal, padded with zeros to four digits: adapter 0
        // gives the subkey 0010, adapter 1 gives 0011.
        const QString driverKey =
            QStringLiteral("{4d36e972-e325-11ce-bfc1-08002be10318}\\%1").arg(adapter + 10, 4, 10, QLatin1Char('0'));
        const QString guid =
            registry.value(emu::RegistryFile::driverGroup(driverKey), QStringLiteral("NetCfgInstanceId")).toString();
        // A failure here returns from this helper only. The test is marked as failed, but its
        // function carries on after the call.
        QVERIFY(!guid.isEmpty());
        registry.remove(emu::RegistryFile::interfaceGroup(guid), QStringLiteral("EnableDHCP"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_workDir.isValid());
        m_oldDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_workDir.path()));
        // Loaded after the change of directory, so that the settings come from the empty temporary
        // folder and not from wherever the test was started.
        Configuration::get().load();
        QVERIFY(m_emulator.start());
        m_oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_emulator.netshDir()) + ':' + m_oldPath);
    }
    void cleanupTestCase()
    {
        qputenv("PATH", m_oldPath);
        m_emulator.stop();
        // Leaves the temporary folder before m_workDir is destroyed and removes it.
        QDir::setCurrent(m_oldDir);
    }
    // Runs before each test function and undoes what the others leave behind: the 500 ms time-out,
    // the German netsh output and the missing administrator rights. The hanging netsh is not reset
    // here, so the test that turns it on must turn it off.
    void init()
    {
        Configuration::get().set_command_timeout_ms(4000);
        QCOMPARE(m_emulator.control(QStringLiteral("netsh lang en")), QStringLiteral("ok"));
        QCOMPARE(m_emulator.control(QStringLiteral("admin on")), QStringLiteral("ok"));
    }

    void readAndSetThroughTheRegistryAndNetsh()
    {
        NetConfig config;
        // Upper case here, mixed case below: the lookup by name has to find the same adapter
        // either way.
        std::optional<IpConfig> ip = read(config, QStringLiteral("ETHERNET 3"));
        QVERIFY(ip);
        QCOMPARE(ip->dhcp, false);
        QCOMPARE(ip->address, QHostAddress(QStringLiteral("192.168.11.5")));
        QCOMPARE(ip->mask, QHostAddress(QStringLiteral("255.255.255.0")));

        QVERIFY2(set(config, QStringLiteral("Ethernet 3"), false, QStringLiteral("10.20.30.40"),
                     QStringLiteral("255.255.252.0")),
                 qPrintable(config.getError()));
        ip = read(config, QStringLiteral("Ethernet 3"));
        QVERIFY(ip);
        QCOMPARE(ip->address, QHostAddress(QStringLiteral("10.20.30.40")));
        QCOMPARE(ip->mask, QHostAddress(QStringLiteral("255.255.252.0")));

        QVERIFY(set(config, QStringLiteral("Ethernet 3"), true));
        ip = read(config, QStringLiteral("Ethernet 3"));
        QVERIFY(ip);
        QCOMPARE(ip->dhcp, true);

        // Sent as they are: netsh refuses a missing address and says why.
        QVERIFY(!set(config, QStringLiteral("Ethernet 3"), false));
        QVERIFY2(config.getError().startsWith(QStringLiteral("Invalid address parameter ()")),
                 qPrintable(config.getError()));
    }

    void readFallsBackToNetsh()
    {
        // Adapter 0 is the one called "Ethernet 2", and the link commands below address it by the
        // same number. EnableDHCP is not put back, so a test added after this one also reads this
        // adapter through netsh.
        removeEnableDhcp(0);
        NetConfig config;
        // DHCP without a lease (link down): only the DHCP line.
        std::optional<IpConfig> ip = read(config, QStringLiteral("Ethernet 2"));
        QVERIFY2(ip, qPrintable(config.getError()));
        QCOMPARE(ip->dhcp, true);
        QVERIFY(ip->address.isNull());
        QVERIFY(ip->mask.isNull());

        QCOMPARE(m_emulator.control(QStringLiteral("link 0 up")), QStringLiteral("ok"));
        ip = read(config, QStringLiteral("Ethernet 2"));
        // The link goes down again before the result is checked, because a failing check leaves
        // the function at once and would keep the link up for the next test.
        QCOMPARE(m_emulator.control(QStringLiteral("link 0 down")), QStringLiteral("ok"));
        QVERIFY2(ip, qPrintable(config.getError()));
        QCOMPARE(ip->dhcp, true);
        QCOMPARE(ip->address, QHostAddress(QStringLiteral("192.168.100.100")));
        QCOMPARE(ip->mask, QHostAddress(QStringLiteral("255.255.255.0")));

        // The parser understands only the English output. Text in another language must give an
        // error that quotes it, not a half-filled configuration.
        QCOMPARE(m_emulator.control(QStringLiteral("netsh lang de")), QStringLiteral("ok"));
        QVERIFY(!read(config, QStringLiteral("Ethernet 2")));
        QVERIFY2(config.getError().startsWith(QStringLiteral(
                     "Unable to read the network configuration, netsh printed something unexpected: Konfiguration der "
                     "Schnittstelle \"Ethernet 2\"\r\n    DHCP aktiviert:")),
                 qPrintable(config.getError()));

        // A name the emulator does not know.
        QCOMPARE(m_emulator.control(QStringLiteral("netsh lang en")), QStringLiteral("ok"));
        QVERIFY(!read(config, QStringLiteral("Ethernet 9")));
        QCOMPARE(config.getError(),
                 QStringLiteral("The filename, directory name, or volume label syntax is incorrect.\r\n\r\n"));
    }

    void hangingNetshRunsIntoTheTimeOut()
    {
        // Far below the 8 s that read() waits, so it is NetConfig's time-out that ends the call.
        // The value comes back in the expected message.
        Configuration::get().set_command_timeout_ms(500);
        QCOMPARE(m_emulator.control(QStringLiteral("netsh hang on")), QStringLiteral("ok"));
        NetConfig config;
        // As the test before shows, a name the emulator does not know leads to netsh, which is the
        // command that hangs here.
        const std::optional<IpConfig> ip = read(config, QStringLiteral("Ethernet 9"));
        // Switched off before the first check on the result, so that a failure cannot leave netsh
        // hanging for later tests.
        QCOMPARE(m_emulator.control(QStringLiteral("netsh hang off")), QStringLiteral("ok"));
        QVERIFY(!ip);
        QCOMPARE(config.getError(),
                 QStringLiteral("Command took longer than 500 ms and was killed (see Settings > Command timeout)"));
    }

    void restart()
    {
        NetConfig config;
        QFuture<bool> future = config.restartAdapter(QStringLiteral("Ethernet 2"));
        // The future finishes with the enable step, while the adapter reappears somewhat later.
        // That is why the adapter list below is polled and not compared once.
        QVERIFY2(waitFor(future, 8000), "the restart did not finish within 8 s");
        QVERIFY2(future.result(), qPrintable(config.getError()));
        // Unplugged at once, back about 0.8 s after the enable step.
        QTRY_COMPARE_WITH_TIMEOUT(m_emulator.control(QStringLiteral("adapters")), QStringLiteral("ok 0,1"), 5000);

        QCOMPARE(m_emulator.control(QStringLiteral("admin off")), QStringLiteral("ok"));
        future = config.restartAdapter(QStringLiteral("Ethernet 2"));
        QVERIFY2(waitFor(future, 8000), "the restart without administrator rights did not finish within 8 s");
        QVERIFY(!future.result());
        QCOMPARE(config.getError(), QStringLiteral("Unable to restart the adapter (exit code 1): The requested "
                                                   "operation requires elevation (Run as administrator)."));
        // Compared at once, without polling: a refused restart must not have unplugged the adapter
        // at all.
        QCOMPARE(m_emulator.control(QStringLiteral("adapters")), QStringLiteral("ok 0,1"));
    }
};

QTEST_GUILESS_MAIN(NetConfigEmulatorTest)
#include "tst_netconfig_emulator.moc"
