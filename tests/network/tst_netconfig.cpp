// NetConfig over a registry fixture (the emulated registry file) and a scripted netsh: the order of the
// sources, the matching rules, the netsh patterns and argument lists, and the adapter restart.

#include "settings/config.h"
#include "network/netconfig.h"
#include "networktestsupport.h"

#include <QNetworkInterface>
#include <QTemporaryDir>
#include <QTest>

using nettest::waitFor;
using IpConfig = NetConfig::IpConfig;

// Lets the tests read the time limit of a restart and shorten it. With the default of 60000 ms,
// the test of the limit would have to wait a full minute.
struct NetConfigTestAccess
{
    static int restartTimeLimit(const NetConfig& config) { return config.m_restartTimeLimitMs; }
    static void setRestartTimeLimit(NetConfig& config, int ms) { config.m_restartTimeLimitMs = ms; }
};

namespace {

// Ends with a slash because the GUID is appended directly; the connection's name is then found
// under GUID/Connection/Name.
const QString kAdapters =
    QStringLiteral("HKLM/SYSTEM/CurrentControlSet/Control/Network/{4D36E972-E325-11CE-BFC1-08002BE10318}/");
// Holds the TCP/IP values under the same GUID. That GUID is the only link between a connection's
// name and its address settings.
const QString kInterfaces = QStringLiteral("HKLM/SYSTEM/CurrentControlSet/Services/Tcpip/Parameters/Interfaces/");
// The first GUID belongs to the connection that init() creates for each test, the second to the
// one a test adds. With both present, a lookup has to pick the right one by name.
const QString kGuid1 = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
const QString kGuid2 = QStringLiteral("{66666666-7777-8888-9999-AAAAAAAAAAAA}");

// The connection name follows as one further argument, even when it contains spaces.
const QStringList kShowConfig{QStringLiteral("interface"), QStringLiteral("ip"), QStringLiteral("show"),
                              QStringLiteral("config")};

// The output of netsh for a static configuration, with its CRLF line ends.
const QByteArray kStaticOutput = "\r\nConfiguration for interface \"Ethernet 3\"\r\n"
                                 "    DHCP enabled:                         No\r\n"
                                 "    IP Address:                           192.168.11.5\r\n"
                                 "    Subnet Prefix:                        192.168.11.0/24 (mask 255.255.255.0)\r\n"
                                 "    InterfaceMetric:                      25\r\n\r\n";

// A missing configuration equals nothing, not even an expected value with null addresses. Null
// addresses compare equal to each other, which is how "address unknown" is checked.
bool sameConfig(const std::optional<IpConfig>& actual, const IpConfig& expected)
{
    return actual && actual->dhcp == expected.dhcp && actual->address == expected.address &&
           actual->mask == expected.mask;
}

// Text for the failure messages, so that a failed comparison shows what was read. An unknown
// address appears as ''.
QString describe(const std::optional<IpConfig>& config)
{
    if (!config)
        return QStringLiteral("no configuration");
    return QStringLiteral("dhcp %1, address '%2', mask '%3'")
        .arg(config->dhcp)
        .arg(config->address.toString(), config->mask.toString());
}

// Omitted texts give null addresses: ip(true) stands for DHCP with an unknown address, ip(false)
// for a static setup without a usable one.
IpConfig ip(bool dhcp, const QString& address = QString(), const QString& mask = QString())
{
    IpConfig config;
    config.dhcp = dhcp;
    config.address = QHostAddress(address);
    config.mask = QHostAddress(mask);
    return config;
}

}  // namespace

// Each test gets an empty registry with one connection, a new scripted netsh and a new NetConfig.
// The two directories last for the whole run: one holds the registry and configuration files, the
// other is watched for files that a restart leaves behind.
class NetConfigTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_deviceDir;
    QTemporaryDir m_tempDir;  // the system temporary directory while the tests run
    QString m_oldDir;
    // Declared before m_config, so that it is destroyed after it even if cleanup() did not run.
    std::unique_ptr<nettest::FakeNetsh> m_netsh;
    std::unique_ptr<NetConfig> m_config;

    QString registryFile() const { return m_deviceDir.filePath(QStringLiteral("registry.ini")); }

    // Writes the name into one tree and the values into the other, joined by the GUID. Keys that
    // are not in `tcpip` are left out, which is how a test builds a connection without EnableDHCP.
    // The data must be in the file on return, because the code under test reads the file and not
    // this QSettings object.
    void addConnection(const QString& guid, const QString& name, const QVariantMap& tcpip)
    {
        QSettings registry(registryFile(), QSettings::IniFormat);
        registry.setValue(kAdapters + guid + QStringLiteral("/Connection/Name"), name);
        for (auto it = tcpip.cbegin(); it != tcpip.cend(); ++it)
            registry.setValue(kInterfaces + guid + QLatin1Char('/') + it.key(), it.value());
        registry.sync();
    }

    // Returns no configuration both when NetConfig found none and when the wait ran out; only the
    // time-out prints this warning.
    std::optional<IpConfig> read(const QString& name)
    {
        QFuture<std::optional<IpConfig>> future = m_config->getIpConfig(name);
        if (!waitFor(future)) {
            qWarning("the IP configuration of %s did not arrive within 5 s", qPrintable(name));
            return std::nullopt;
        }
        return future.result();
    }

    // Finds the files by the start of their name, since the rest differs from restart to restart.
    QStringList restartFiles() const
    {
        return QDir(m_tempDir.path()).entryList({QStringLiteral("Tarvik_restart_*")}, QDir::Files);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_deviceDir.isValid() && m_tempDir.isValid());
        // The environment has to be set before the first NetConfig is created and before the
        // temporary path is asked for.
        qputenv("TARVIK_DEVICE_DIR", QFile::encodeName(m_deviceDir.path()));
        qputenv("TMPDIR", QFile::encodeName(m_tempDir.path()));
        // Makes sure that TMPDIR took effect. Otherwise restartFiles() would look into a directory
        // nobody uses, and the checks that it is empty would prove nothing.
        QCOMPARE(QDir::tempPath(), QDir(m_tempDir.path()).canonicalPath());
        m_oldDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_deviceDir.path()));  // the configuration file goes here
        Configuration::get().load();
    }
    void cleanupTestCase() { QDir::setCurrent(m_oldDir); }

    void init()
    {
        // The temporary QSettings object is destroyed at the end of the statement, which writes
        // the cleared file before addConnection opens it again. Without the clearing, a connection
        // from an earlier data row could still be found.
        QSettings(registryFile(), QSettings::IniFormat).clear();
        // A second connection that the reading tests do not ask for; a lookup that ignored the
        // name could return it.
        addConnection(kGuid1, QStringLiteral("Ethernet 2"),
                      {{QStringLiteral("EnableDHCP"), 1}, {QStringLiteral("IPAddress"), QStringList{"0.0.0.0"}}});
        // A new object also starts with an empty call record, so the calls of a test are counted
        // from 0.
        m_netsh = std::make_unique<nettest::FakeNetsh>();
        m_config = std::make_unique<NetConfig>();
    }
    // Both objects must be gone before init() makes new ones. If init() replaced a living
    // FakeNetsh, the new one would put itself on PATH first, and the old one's destructor would
    // then restore the PATH from before both and take it off again. NetConfig goes first so that
    // the script outlives its user.
    void cleanup()
    {
        m_config.reset();
        m_netsh.reset();
    }

    // The connection's name in the registry and the name asked for are separate columns, so that a
    // row can make them differ.
    void readFromTheRegistry_data()
    {
        QTest::addColumn<QVariantMap>("tcpip");
        QTest::addColumn<QString>("registryName");
        QTest::addColumn<QString>("askedName");
        QTest::addColumn<IpConfig>("expected");

        const QVariantMap staticConfig{
            {QStringLiteral("EnableDHCP"), 0},
            {QStringLiteral("IPAddress"), QStringList{"192.168.10.5"}},
            {QStringLiteral("SubnetMask"), QStringList{"255.255.255.0"}},
        };
        // Connection names are matched without regard to letter case.
        QTest::newRow("name differs in letter case")
            << staticConfig << QStringLiteral("Lab Segment") << QStringLiteral("LAB segment")
            << ip(false, QStringLiteral("192.168.10.5"), QStringLiteral("255.255.255.0"));
        // EnableDHCP is given as text here and as a number in the other rows; both must be
        // understood. The first usable entry is taken from each list on its own: the address is at
        // index 2 and the mask at index 1, so the lists are not paired by position.
        QTest::newRow("static list skips 0.0.0.0 and what is no address")
            << QVariantMap{{QStringLiteral("EnableDHCP"), QStringLiteral("0")},
                           {QStringLiteral("IPAddress"),
                            QStringList{"0.0.0.0", "no address", "192.168.10.5", "10.0.0.1"}},
                           {QStringLiteral("SubnetMask"), QStringList{"0.0.0.0", "255.255.255.0"}}}
            << QStringLiteral("Lab") << QStringLiteral("Lab")
            << ip(false, QStringLiteral("192.168.10.5"), QStringLiteral("255.255.255.0"));
        // Still a valid answer with null addresses: EnableDHCP alone settles the question and
        // netsh is not asked.
        QTest::newRow("static without a usable address")
            << QVariantMap{{QStringLiteral("EnableDHCP"), 0}, {QStringLiteral("IPAddress"), QStringList{"0.0.0.0"}}}
            << QStringLiteral("Lab") << QStringLiteral("Lab") << ip(false);
        // No interface of the system has this name: DHCP on, address unknown.
        QTest::newRow("DHCP with no interface address")
            << QVariantMap{{QStringLiteral("EnableDHCP"), 1},
                           {QStringLiteral("IPAddress"), QStringList{"192.168.10.5"}},
                           {QStringLiteral("SubnetMask"), QStringList{"255.255.255.0"}}}
            << QStringLiteral("Tarvik Test Connection") << QStringLiteral("Tarvik Test Connection") << ip(true);
    }
    void readFromTheRegistry()
    {
        QFETCH(QVariantMap, tcpip);
        QFETCH(QString, registryName);
        QFETCH(QString, askedName);
        QFETCH(IpConfig, expected);
        addConnection(kGuid2, registryName, tcpip);
        QFuture<std::optional<IpConfig>> future = m_config->getIpConfig(askedName);
        QVERIFY(future.isFinished());  // read synchronously, no netsh
        // The future is known to be finished here, so result() does not block.
        QVERIFY2(sameConfig(future.result(), expected), qPrintable(describe(future.result())));
        // An answer from the registry must not start netsh as well.
        QVERIFY(m_netsh->calls().isEmpty());
        QVERIFY(m_config->getError().isEmpty());
    }

    // With DHCP the address comes from the system's interface of that name (here the loopback one).
    void dhcpAddressFromTheInterfaceList()
    {
        const QNetworkInterface loopback = QNetworkInterface::interfaceFromName(QStringLiteral("lo"));
        if (!loopback.isValid() || loopback.humanReadableName() != QLatin1String("lo"))
            QSKIP("this system has no loopback interface named lo");
        QHostAddress address;
        QHostAddress mask;
        // Takes the first IPv4 entry and the mask that belongs to it; later entries are ignored
        // because the address is no longer null. NetConfig is expected to choose the same entry.
        for (const QNetworkAddressEntry& entry : loopback.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && address.isNull()) {
                address = entry.ip();
                mask = entry.netmask();
            }
        }
        if (address.isNull())
            QSKIP("the loopback interface has no IPv4 address");
        // Three spellings are in play: "LO" in the registry, "Lo" in the question and "lo" in the
        // system. Letter case therefore must not matter in either lookup.
        addConnection(kGuid2, QStringLiteral("LO"), {{QStringLiteral("EnableDHCP"), 1}});
        const std::optional<IpConfig> config = read(QStringLiteral("Lo"));
        QVERIFY2(sameConfig(config, ip(true, address.toString(), mask.toString())), qPrintable(describe(config)));
    }

    // Covers the second source, netsh, which is asked when the registry has no connection of that
    // name or has one without EnableDHCP.
    void readFromNetsh_data()
    {
        QTest::addColumn<bool>("inRegistry");  // the connection is there, but without EnableDHCP
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<std::optional<IpConfig>>("expected");
        QTest::addColumn<QString>("error");

        QTest::newRow("all three lines") << false << kStaticOutput << 0
                                         << std::optional(ip(false, QStringLiteral("192.168.11.5"),
                                                             QStringLiteral("255.255.255.0")))
                                         << QString();
        // The DHCP line is enough for a result; the lines for address and prefix may be missing
        // and then leave null addresses.
        QTest::newRow("only the DHCP line")
            << true
            << QByteArray("\r\nConfiguration for interface \"Lab\"\r\n    DHCP enabled:   Yes\r\n"
                          "    InterfaceMetric:   25\r\n")
            << 0 << std::optional(ip(true)) << QString();
        // The same as above for a static setup: a single line, ended by CRLF, is accepted.
        QTest::newRow("DHCP No") << false << QByteArray("DHCP enabled: No\r\n") << 0 << std::optional(ip(false))
                                 << QString();
        // The patterns match English labels only, so translated output gives no configuration
        // instead of a guess. The error quotes the output without the line ends around it, while
        // those inside stay.
        QTest::newRow("localised output")
            << false
            << QByteArray("\r\nKonfiguration der Schnittstelle \"Lab\"\r\n    DHCP aktiviert:   Nein\r\n"
                          "    IP-Adresse:   192.168.11.5\r\n\r\n")
            << 0 << std::optional<IpConfig>()
            << QStringLiteral("Unable to read the network configuration, netsh printed something unexpected: "
                              "Konfiguration der Schnittstelle \"Lab\"\r\n    DHCP aktiviert:   Nein\r\n"
                              "    IP-Adresse:   192.168.11.5");
        // The carriage return is part of the pattern: "DHCP enabled: No" is accepted in the row
        // above, where CRLF follows, and refused here, where only a line feed does.
        QTest::newRow("line ends without carriage return")
            << false << QByteArray("DHCP enabled: No\nIP Address: 10.0.0.1\n") << 0 << std::optional<IpConfig>()
            << QStringLiteral("Unable to read the network configuration, netsh printed something unexpected: "
                              "DHCP enabled: No\nIP Address: 10.0.0.1");
        // With a failing exit code the output is not parsed. It becomes the error text as it is,
        // with its trailing line ends.
        QTest::newRow("netsh fails")
            << false << QByteArray("The filename, directory name, or volume label syntax is incorrect.\r\n\r\n") << 1
            << std::optional<IpConfig>()
            << QStringLiteral("The filename, directory name, or volume label syntax is incorrect.\r\n\r\n");
    }
    void readFromNetsh()
    {
        QFETCH(bool, inRegistry);
        QFETCH(QByteArray, output);
        QFETCH(int, exitCode);
        QFETCH(std::optional<IpConfig>, expected);
        QFETCH(QString, error);
        if (inRegistry)
            addConnection(kGuid2, QStringLiteral("Lab"), {{QStringLiteral("IPAddress"), QStringList{"10.1.1.1"}}});
        // Must come before the read, since the script looks up its reply at the time it is called.
        m_netsh->reply(output, exitCode);
        LogCapture log;
        const std::optional<IpConfig> config = read(QStringLiteral("Lab"));
        // One call with the name as its own argument; nothing is asked twice.
        QCOMPARE(m_netsh->calls(), QList<QStringList>{kShowConfig + QStringList{QStringLiteral("Lab")}});
        if (expected) {
            QVERIFY2(sameConfig(config, *expected), qPrintable(describe(config)));
            QVERIFY(m_config->getError().isEmpty());
        } else {
            QVERIFY2(!config, qPrintable(describe(config)));
            QCOMPARE(m_config->getError(), error);
            // Only the unexpected output is logged here (the runner logs its own failures).
            const QStringList warnings = log.matching(QStringLiteral("netsh printed something unexpected"));
            // QDebug::toString quotes and escapes the text in the way the logged line shows it, so
            // the CRLFs inside the error compare correctly.
            if (exitCode == 0)
                QCOMPARE(warnings, QStringList{QStringLiteral("Warning: ") + QDebug::toString(error)});
            else
                QVERIFY(warnings.isEmpty());
        }
    }

    // The five shared arguments end with the connection name. DHCP adds one to make six, a static
    // address adds three to make eight.
    void setRunsNetsh_data()
    {
        QTest::addColumn<IpConfig>("config");
        QTest::addColumn<QStringList>("arguments");
        const QStringList set{QStringLiteral("interface"), QStringLiteral("ip"), QStringLiteral("set"),
                              QStringLiteral("address"), QStringLiteral("Ethernet 2")};
        // The configuration carries an address and a mask on purpose: with DHCP on they must not
        // be sent.
        QTest::newRow("DHCP: six arguments")
            << ip(true, QStringLiteral("10.0.0.5"), QStringLiteral("255.0.0.0")) << set + QStringList{"dhcp"};
        QTest::newRow("static: eight arguments")
            << ip(false, QStringLiteral("192.168.10.5"), QStringLiteral("255.255.255.0"))
            << set + QStringList{"static", "192.168.10.5", "255.255.255.0"};
        // Null addresses turn into empty texts but keep their places, so there are still eight
        // arguments. NetConfig does not check them; judging them is left to netsh.
        QTest::newRow("static addresses are sent as they are") << ip(false) << set + QStringList{"static", "", ""};
    }
    // No reply is set, so the scripted netsh prints nothing and exits with 0, which counts as
    // success.
    void setRunsNetsh()
    {
        QFETCH(IpConfig, config);
        QFETCH(QStringList, arguments);
        QFuture<bool> future = m_config->setIpConfig(config, QStringLiteral("Ethernet 2"));
        QVERIFY2(waitFor(future), "netsh did not finish within 5 s");
        QVERIFY(future.result());
        QCOMPARE(m_netsh->calls(), QList<QStringList>{arguments});
    }

    void failedSetKeepsItsText()
    {
        m_netsh->reply("Invalid address parameter (). It should be a valid IPv4 address.\r\n\r\n", 1);
        QFuture<bool> failed = m_config->setIpConfig(ip(false), QStringLiteral("Ethernet 2"));
        QVERIFY2(waitFor(failed), "netsh did not finish within 5 s");
        QVERIFY(!failed.result());
        const QString error =
            QStringLiteral("Invalid address parameter (). It should be a valid IPv4 address.\r\n\r\n");
        // The text is kept exactly, with both trailing CRLFs; the restart messages, by contrast,
        // have them removed.
        QCOMPARE(m_config->getError(), error);

        // A success does not clear it.
        m_netsh->reply(QByteArray(), 0);
        QFuture<bool> ok = m_config->setIpConfig(ip(true), QStringLiteral("Ethernet 2"));
        QVERIFY2(waitFor(ok), "netsh did not finish within 5 s");
        QVERIFY(ok.result());
        // getError() can thus hold the text of an earlier failure. Callers have to look at the
        // result of the future first and read the error only when it is false.
        QCOMPARE(m_config->getError(), error);
    }

    // ---- adapter restart ----

    void restartNameWithAQuote()
    {
        // A double quote in the name is refused before anything is started, so the future is
        // already finished on return and no output file is made.
        LogCapture log;
        QFuture<bool> future = m_config->restartAdapter(QStringLiteral("Ethernet \"2\""));
        QVERIFY(future.isFinished());
        QVERIFY(!future.result());
        const QString text = QStringLiteral("Unable to restart the adapter, its name contains a quote");
        QCOMPARE(m_config->getError(), text);
        // The warning stands alone: no line about a started restart goes with it.
        QCOMPARE(log.matching(QStringLiteral("restart")), QStringList{QStringLiteral("Warning: ") + text});
        // A shell started in spite of the refusal would need a moment to reach netsh. Without the
        // pause the two checks below could pass before it got there.
        QTest::qWait(300);
        QVERIFY(m_netsh->calls().isEmpty());
        QVERIFY(restartFiles().isEmpty());
    }

    // The good case from end to end: both steps in order, the output file removed, no error and
    // exactly two log lines.
    void restartSucceeds()
    {
        LogCapture log;
        QFuture<bool> future = m_config->restartAdapter(QStringLiteral("Ethernet 2"));
        QVERIFY2(waitFor(future), "the restart did not finish within 5 s");
        QVERIFY(future.result());
        const QStringList prefix{QStringLiteral("interface"), QStringLiteral("set"), QStringLiteral("interface"),
                                 QStringLiteral("Ethernet 2")};
        // The order matters as well as the count: disabling comes first, and each step gets the
        // name as one argument.
        QCOMPARE(m_netsh->calls(), QList<QStringList>({prefix + QStringList{QStringLiteral("admin=disabled")},
                                                       prefix + QStringList{QStringLiteral("admin=enabled")}}));
        QVERIFY2(restartFiles().isEmpty(), qPrintable(restartFiles().join(QLatin1Char(' '))));
        QVERIFY(m_config->getError().isEmpty());
        const QStringList lines = log.all();
        QCOMPARE(lines.size(), 2);
        // The name and the path of the output file are shown in single quotes, as separate
        // arguments of the shell. The 32 hexadecimal digits in the file name keep restarts from
        // sharing a file.
        QVERIFY2(QRegularExpression(QStringLiteral("^Info: Restarting the adapter: /bin/sh .*'Ethernet 2' "
                                                   "'.*/Tarvik_restart_[0-9a-f]{32}\\.txt'$"))
                     .match(lines.at(0))
                     .hasMatch(),
                 qPrintable(lines.at(0)));
        QCOMPARE(lines.at(1), QStringLiteral("Info: The adapter was restarted"));
    }

    void restartWhenTheDisableStepFails()
    {
        // This reply applies to the disable step only. An enable step would still succeed with the
        // default reply and be recorded as a second call, so the count below would reveal it.
        m_netsh->reply("The requested operation requires elevation (Run as administrator).\r\n\r\n", 1,
                       QStringLiteral("disabled"));
        LogCapture log;
        QFuture<bool> future = m_config->restartAdapter(QStringLiteral("Ethernet 2"));
        QVERIFY2(waitFor(future), "the restart did not finish within 5 s");
        QVERIFY(!future.result());
        QCOMPARE(m_netsh->calls().size(), 1);  // no enable step
        // The message joins the exit code and what netsh printed, without the line ends after it.
        const QString text = QStringLiteral(
            "Unable to restart the adapter (exit code 1): The requested operation requires elevation (Run as "
            "administrator).");
        QCOMPARE(m_config->getError(), text);
        QCOMPARE(log.matching(QStringLiteral("Warning:")), QStringList{QStringLiteral("Warning: ") + text});
        QVERIFY(restartFiles().isEmpty());
    }

    // A shell that ends by a signal did not run the steps through: a failure, whatever exit code
    // the process reports.
    void restartShellKilledBySignal()
    {
        // The scripted netsh kills its calling shell during the first call, so the enable step is
        // not reached and one call is recorded.
        m_netsh->killShell();
        LogCapture log;
        QFuture<bool> future = m_config->restartAdapter(QStringLiteral("Ethernet 2"));
        QVERIFY2(waitFor(future), "the restart did not finish within 5 s");
        QVERIFY(!future.result());
        QCOMPARE(m_netsh->calls().size(), 1);
        // Only the start of the text is compared, because the number reported after a death by
        // signal is left open.
        QVERIFY2(m_config->getError().startsWith(QStringLiteral("Unable to restart the adapter (exit code ")),
                 qPrintable(m_config->getError()));
        // Guards against reporting success merely because the process has ended.
        QVERIFY(log.matching(QStringLiteral("The adapter was restarted")).isEmpty());
        QVERIFY(restartFiles().isEmpty());
    }

    // Each name would run a command or write a file if the shell read it as script text; the file
    // "ran" is the trace that this would leave.
    void restartPassesTheNameUnharmed_data()
    {
        QTest::addColumn<QString>("name");
        const QString marker = m_deviceDir.filePath(QStringLiteral("ran"));
        QTest::newRow("command substitution") << QStringLiteral("$(touch %1)").arg(marker);
        QTest::newRow("semicolon") << QStringLiteral("x; touch %1").arg(marker);
        QTest::newRow("backquotes") << QStringLiteral("`touch %1`").arg(marker);
        QTest::newRow("newline") << QStringLiteral("x\ntouch %1").arg(marker);
        // Mixes quotes, a backslash, positional parameters, a redirection, wildcards and
        // arithmetic. Expansion would change the text, for example $((1+1)) into 2, and the
        // comparison of the whole name would then fail.
        QTest::newRow("everything") << QStringLiteral("'$1' \\ $2 & | > %1 < * ? ~ ! # %% $((1+1)) {a,b}").arg(marker);
    }
    void restartPassesTheNameUnharmed()
    {
        QFETCH(QString, name);
        const QString marker = m_deviceDir.filePath(QStringLiteral("ran"));
        QFuture<bool> future = m_config->restartAdapter(name);
        QVERIFY2(waitFor(future), "the restart did not finish within 5 s");
        QVERIFY2(future.result(), qPrintable(m_config->getError()));
        const QList<QStringList> calls = m_netsh->calls();
        QCOMPARE(calls.size(), 2);
        // Index 3 is the name, after "interface", "set" and "interface". Both steps are compared,
        // since each one passes the name on separately.
        QCOMPARE(calls.at(0).value(3), name);
        QCOMPARE(calls.at(1).value(3), name);
        // Three fixed words, the name and the admin argument make five; a name split at its spaces
        // would give more.
        QCOMPARE(calls.at(0).size(), 5);
        QVERIFY2(!QFile::exists(marker), "a part of the name was run as a command");
        // A relative path, so it is looked up in the working directory, which initTestCase set to
        // m_deviceDir.
        QVERIFY(!QFile::exists(QStringLiteral(">")));
        QVERIFY(restartFiles().isEmpty());
    }

    // Giving up ends the wait, not the restart: the future reports a failure while the shell goes
    // on with both steps.
    void restartTimeLimit()
    {
        // Checks the default on a fresh object, before the limit of m_config is changed.
        QCOMPARE(NetConfigTestAccess::restartTimeLimit(NetConfig()), 60000);
        NetConfigTestAccess::setRestartTimeLimit(*m_config, 300);
        // The two netsh steps take longer together than the bound of the wait below: a restart that waited for
        // them would not end in time.
        m_netsh->sleepSeconds(3);
        QFuture<bool> future = m_config->restartAdapter(QStringLiteral("Ethernet 2"));
        QVERIFY2(waitFor(future), "the restart did not give up within 5 s");
        QVERIFY(!future.result());
        QCOMPARE(m_config->getError(),
                 QStringLiteral("The adapter did not restart within the time limit, it may still be restarting"));

        // The shell is not stopped: both steps still run, and its output file stays behind.
        QTRY_VERIFY2_WITH_TIMEOUT(m_netsh->ended(1), "the left shell did not run the enable step within 30 s", 30000);
        // The shell still writes to the file when NetConfig gives up, so it is not removed at that
        // point.
        QCOMPARE(restartFiles().size(), 1);
        // Gives the end of the left shell time to arrive as an event, so that a late reaction of
        // NetConfig happens before the last check.
        QTest::qWait(100);
        // Carries out deletions requested with deleteLater, so that they too take place within
        // this test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Removed by hand so that the next test finds the directory empty again.
        QDir(m_tempDir.path()).remove(restartFiles().value(0));
        // The shell has meanwhile run both steps with success, but the answer given at the time
        // limit must stay as it was.
        QCOMPARE(future.result(), false);
    }
};

QTEST_GUILESS_MAIN(NetConfigTest)
#include "tst_netconfig.moc"
