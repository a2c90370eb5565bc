// The network box and the adapter restart of a dongle of the Linux kernel, through NetworkManager: for real
// against a NetworkManager of the test's own (a network and mount namespace with its own D-Bus and a veth
// pair, nmnamespace.sh), and against a stand-in nmcli that replays NetworkManager's recorded answers for the
// failures that are hard to bring about (a hanging nmcli, no nmcli at all).

#include "boundedawait.h"
#include "network/netconfig.h"
#include "settings/config.h"

#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using IpConfig = NetConfig::IpConfig;

// Lets a test shorten the time limit of a restart, which is a member of NetConfig. It stands
// outside the unnamed namespace, since a type in there would be a different one from any that a
// header can name.
struct NetConfigTestAccess
{
    static void setRestartTimeLimit(NetConfig& config, int ms) { config.m_restartTimeLimitMs = ms; }
};

namespace {

using testwait::waitFor;

// Leaves dhcp at its default. The texts are not checked here, so a test can pass an IPv6 address
// or a mask with a gap and see what NetConfig makes of it. Both are copied, so the pointers need
// to last only for the call.
IpConfig staticConfig(const char* address, const char* mask)
{
    IpConfig config;
    config.address = QHostAddress(QString::fromLatin1(address));
    config.mask = QHostAddress(QString::fromLatin1(mask));
    return config;
}

// PATH with a folder of our own first while the object lives; the folder may hold an nmcli.
class PathFolder
{
public:
    // With the rest kept, /usr/bin becomes folder:/usr/bin and a program in the folder hides one
    // of the same name. Without it the folder is all there is, so programs outside it are not
    // found through PATH. PATH is shared by the whole process and inherited by the programs it
    // starts.
    explicit PathFolder(bool keepRest = true)
        : oldPath(qgetenv("PATH"))
    {
        qputenv("PATH", QFile::encodeName(dir.path()) + (keepRest ? ':' + oldPath : QByteArray()));
    }
    // Runs before the members are destroyed, so PATH no longer names the folder by the time
    // QTemporaryDir deletes it.
    ~PathFolder() { qputenv("PATH", oldPath); }
    // A copy would put PATH back a second time, at a moment when another object may have changed
    // it.
    PathFolder(const PathFolder&) = delete;
    PathFolder& operator=(const PathFolder&) = delete;

    // The script is closed before anyone runs it, because Linux refuses to execute a file that is
    // still open for writing. Without the execute permission a search along PATH would pass it
    // over.
    void addProgram(const QString& name, const QByteArray& script)
    {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private:
    QTemporaryDir dir;
    QByteArray oldPath;
};

// The stand-in nmcli: NetworkManager's answers as recorded from NetworkManager 1.42 (Debian 12) for a managed
// interface with an active static connection, and its refusal of a user outside netdev and sudo.
// NMCLI_HANG=1 makes every call hang instead.
const QByteArray kRecordedNmcli = R"sh(#!/bin/sh
[ "${NMCLI_HANG:-0}" = 1 ] && exec sleep 60
case "$*" in
"-t -f GENERAL.STATE,GENERAL.CON-UUID device show "*)
    printf 'GENERAL.STATE:100 (connected)\nGENERAL.CON-UUID:58a9f0eb-b475-4af4-afef-4a0be2e49916\n' ;;
"-t -f ipv4.method connection show 58a9f0eb-b475-4af4-afef-4a0be2e49916")
    printf 'ipv4.method:manual\n' ;;
"connection modify "*)
    echo "Error: Failed to modify connection 'Lab: one': Insufficient privileges"; exit 1 ;;
"connection down "*)
    if [ "${NMCLI_DOWN_FAILS:-0}" = 1 ]; then
        echo "Error: '58a9f0eb-b475-4af4-afef-4a0be2e49916' is not an active connection."
        echo "Error: no active connection provided."
        exit 10
    fi
    exec sleep 20 ;;
*)
    echo "Error: unexpected call $*"; exit 2 ;;
esac
)sh";

}  // namespace

// Runs inside the namespace of nmnamespace.sh, as root, beside a NetworkManager that manages v0 (connection
// "Lab: one", 192.0.2.10/24) and leaves v1 alone.
class RealNetworkManagerTest : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this once before the tests. Four seconds is the limit for a single command, so
    // waits in the tests have to allow for more than one.
    void initTestCase() { Configuration::get().set_command_timeout_ms(4000); }

    void loadShowsTheKernelsAddressAndTheMethod()
    {
        NetConfig net;
        const auto config = net.getIpConfig(QStringLiteral("v0"));
        QVERIFY(waitFor(config));
        QVERIFY2(config.result().has_value(), qPrintable(net.getError()));
        // The address comes from the interface, while static or DHCP comes from the connection's
        // method in NetworkManager.
        QVERIFY(!config.result()->dhcp);
        QCOMPARE(config.result()->address, QHostAddress(QStringLiteral("192.0.2.10")));
        QCOMPARE(config.result()->mask, QHostAddress(QStringLiteral("255.255.255.0")));
        // An empty reason means that the box can be edited; a text here would make it read-only.
        QCOMPARE(config.result()->readOnlyReason, QString());
    }

    void anUnmanagedInterfaceIsShownReadOnly()
    {
        QVERIFY(QProcess::execute(QStringLiteral("ip"),
                                  {QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("198.51.100.7/16"),
                                   QStringLiteral("dev"), QStringLiteral("v1")}) == 0);
        NetConfig net;
        const auto config = net.getIpConfig(QStringLiteral("v1"));
        QVERIFY(waitFor(config));
        QVERIFY(config.result().has_value());
        QCOMPARE(config.result()->address, QHostAddress(QStringLiteral("198.51.100.7")));
        QCOMPARE(config.result()->mask, QHostAddress(QStringLiteral("255.255.0.0")));
        QVERIFY2(config.result()->readOnlyReason.contains(QLatin1String("does not manage the interface v1")),
                 qPrintable(config.result()->readOnlyReason));

        // Applying there changes nothing and says why.
        const auto applied = net.setIpConfig(staticConfig("198.51.100.8", "255.255.0.0"), QStringLiteral("v1"));
        QVERIFY(waitFor(applied));
        QVERIFY(!applied.result());
        QVERIFY(net.getError().contains(QLatin1String("does not manage")));
    }

    void withoutNetworkManagerTheBoxIsReadOnly()
    {
        // nmcli then finds no NetworkManager on the bus: its own words go below ours.
        const QByteArray old = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        // The variable is inherited by the nmcli that NetConfig starts, so it has to be set before
        // the call and stay until the answer is in.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        NetConfig net;
        const auto config = net.getIpConfig(QStringLiteral("v0"));
        QVERIFY(waitFor(config));
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", old);
        // An empty variable is not the same as an unset one, so a variable that was not there
        // before is removed again.
        if (old.isEmpty())
            qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        QVERIFY(config.result().has_value());
        // The address is still shown although nmcli failed, because it is read from the kernel.
        QCOMPARE(config.result()->address, QHostAddress(QStringLiteral("192.0.2.10")));
        QVERIFY2(config.result()->readOnlyReason.startsWith(QLatin1String("NetworkManager is not running")),
                 qPrintable(config.result()->readOnlyReason));
        QVERIFY(config.result()->readOnlyReason.contains(QLatin1String("NetworkManager: Error:")));
    }

    // Runs on the real connection of v0 and changes it, so the steps build on each other and the
    // last one has to restore the start. QTest runs the methods in the order they are declared,
    // and later ones rely on v0.
    void staticThenDhcpAreAppliedAndReadBack()
    {
        NetConfig net;
        // Both parts differ from the start: the address, and the mask, which is a /25 in place of
        // the /24. Reading them back therefore shows that both were applied.
        const auto applied = net.setIpConfig(staticConfig("192.0.2.20", "255.255.255.128"), QStringLiteral("v0"));
        QVERIFY(waitFor(applied));
        QVERIFY2(applied.result(), qPrintable(net.getError()));
        auto config = net.getIpConfig(QStringLiteral("v0"));
        QVERIFY(waitFor(config));
        QVERIFY(config.result().has_value());
        QVERIFY(!config.result()->dhcp);
        QCOMPARE(config.result()->address, QHostAddress(QStringLiteral("192.0.2.20")));
        QCOMPARE(config.result()->mask, QHostAddress(QStringLiteral("255.255.255.128")));

        // No DHCP server on the segment: DHCP is set, the lease does not come.
        IpConfig dhcp;
        dhcp.dhcp = true;
        const auto toDhcp = net.setIpConfig(dhcp, QStringLiteral("v0"));
        QVERIFY(waitFor(toDhcp));
        // Success means that the method was changed, not that an address was obtained; waiting for
        // a lease would fail here.
        QVERIFY2(toDhcp.result(), qPrintable(net.getError()));
        config = net.getIpConfig(QStringLiteral("v0"));
        QVERIFY(waitFor(config));
        QVERIFY(config.result().has_value());
        QVERIFY(config.result()->dhcp);
        QCOMPARE(config.result()->readOnlyReason, QString());

        // Back to the address the namespace started with, for the restart below.
        const auto back = net.setIpConfig(staticConfig("192.0.2.10", "255.255.255.0"), QStringLiteral("v0"));
        // Without the static address v0 would stay without a lease, and the restart test could not
        // find it connected again.
        QVERIFY(waitFor(back));
        QVERIFY2(back.result(), qPrintable(net.getError()));
    }

    // Each row breaks one thing and leaves the other valid, so the error text has to come from the
    // part under test.
    void refusedChangesAreNotApplied_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("error");
        QTest::newRow("mask with a gap") << "192.0.2.30"
                                         << "255.0.255.0"
                                         << "contiguous";
        // QHostAddress parses this without trouble, so it is not caught as unreadable text but for
        // being the wrong kind of address.
        QTest::newRow("not an IPv4 address") << "2001:db8::1"
                                             << "255.255.255.0"
                                             << "not an IPv4 address";
    }

    void refusedChangesAreNotApplied()
    {
        QFETCH(QString, address);
        QFETCH(QString, mask);
        QFETCH(QString, error);
        NetConfig net;
        // The temporary bytes of qPrintable live until the end of the full expression, which is
        // long enough because staticConfig copies them.
        const auto applied = net.setIpConfig(staticConfig(qPrintable(address), qPrintable(mask)), QStringLiteral("v0"));
        QVERIFY(waitFor(applied));
        QVERIFY(!applied.result());
        // Only a part of the message is compared, so the wording around it can change.
        QVERIFY2(net.getError().contains(error), qPrintable(net.getError()));
    }

    void aUserOutsideNetdevAndSudoIsToldSo()
    {
        // nmcli of a user that polkit refuses (NetworkManager here lets root alone change connections).
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        // Looked up before PathFolder changes PATH. The wrapper needs the full path of the real
        // nmcli; the plain name would lead back to the wrapper, which would start itself without
        // end.
        const QString nmcli = QStandardPaths::findExecutable(QStringLiteral("nmcli"));
        if (setpriv.isEmpty())
            QSKIP("setpriv (util-linux) is not installed");
        PathFolder path;
        // The wrapper drops to the user and group 65534 without further groups and then passes its
        // arguments on unchanged. NetworkManager thus sees the request of an ordinary user
        // although the test runs as root.
        path.addProgram(QStringLiteral("nmcli"),
                        QStringLiteral("#!/bin/sh\nexec %1 --reuid=65534 --regid=65534 --clear-groups %2 \"$@\"\n")
                            .arg(setpriv, nmcli)
                            .toUtf8());
        NetConfig net;
        const auto applied = net.setIpConfig(staticConfig("192.0.2.40", "255.255.255.0"), QStringLiteral("v0"));
        QVERIFY(waitFor(applied));
        QVERIFY(!applied.result());
        QVERIFY2(net.getError().contains(QLatin1String("in the group netdev or sudo")), qPrintable(net.getError()));
        // Our advice comes first and nmcli's own message is kept with it, so the real cause stays
        // visible.
        QVERIFY2(net.getError().contains(QLatin1String("NetworkManager: Error:")), qPrintable(net.getError()));
    }

    void restartTakesTheConnectionDownAndUp()
    {
        NetConfig net;
        const auto restarted = net.restartAdapter(QStringLiteral("v0"));
        // A restart takes the connection down and up again, so it gets far longer than the other
        // calls.
        QVERIFY(waitFor(restarted, 70000));
        QVERIFY2(restarted.result(), qPrintable(net.getError()));
        QProcess state;
        // Asks nmcli directly, so the result does not rest on NetConfig's own report.
        state.start(QStringLiteral("nmcli"),
                    {QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("GENERAL.STATE"),
                     QStringLiteral("device"), QStringLiteral("show"), QStringLiteral("v0")});
        QVERIFY(state.waitForFinished(30000));
        // State 100 is connected: the connection must be up again, not just taken down.
        QVERIFY(state.readAllStandardOutput().startsWith("GENERAL.STATE:100"));
    }

    void restartOfAnUnmanagedInterfaceFails()
    {
        NetConfig net;
        const auto restarted = net.restartAdapter(QStringLiteral("v1"));
        QVERIFY(waitFor(restarted));
        QVERIFY(!restarted.result());
        // The start of the text names the action that failed and the rest gives the reason, as the
        // box shows for v1.
        QVERIFY2(
            net.getError().startsWith(QLatin1String("Unable to restart the adapter: NetworkManager does not manage")),
            qPrintable(net.getError()));
    }
};

// The outer run. It starts this program a second time for the tests against the real
// NetworkManager and does the others itself with the scripted nmcli on the loopback interface.
// PATH, the NMCLI variables and the command timeout are shared by the process, so a test that
// changes them has to put them back.
class LinuxNetworkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Configuration::get().set_command_timeout_ms(4000); }

    void againstNetworkManagerInANamespace()
    {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        // Root is needed because unshare is called without a user namespace here.
        if (::geteuid() != 0 || unshare.isEmpty())
            QSKIP("NetworkManager of the test's own needs root and unshare (util-linux)");
        QProcess inside;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Tells the second run, through main, to take the tests for the inside. Without it that
        // run would start yet another namespace.
        environment.insert(QStringLiteral("TARVIK_NM_INSIDE"), QStringLiteral("1"));
        inside.setProcessEnvironment(environment);
        // Merged so that test results and messages of the script arrive in one text, which is
        // searched below.
        inside.setProcessChannelMode(QProcess::MergedChannels);
        // Private propagation keeps mounts made inside from showing up outside. The script gets
        // the path of this program as its argument, to run it once NetworkManager is ready.
        inside.start(unshare, {QStringLiteral("-nm"), QStringLiteral("--propagation"), QStringLiteral("private"),
                               QStringLiteral("sh"), QStringLiteral(TARVIK_NM_NAMESPACE),
                               QCoreApplication::applicationFilePath()});
        QVERIFY(inside.waitForFinished(300000));
        const QString output = QString::fromLocal8Bit(inside.readAll());
        // Exit code 77 means skipped and has to be sorted out before the check for 0. "nm-skip: "
        // is 9 characters long, so at + 9 is where the reason starts, and it ends with the line.
        // Without the marker the whole output is the reason.
        if (inside.exitCode() == 77) {
            const qsizetype at = output.indexOf(QLatin1String("nm-skip: "));
            QSKIP(qPrintable(at < 0 ? output.trimmed() : output.mid(at + 9).section(QLatin1Char('\n'), 0, 0)));
        }
        // Prints the results of the inner run first, since the comparison below would show nothing
        // but the exit code.
        if (inside.exitCode() != 0)
            qWarning().noquote() << output;
        QCOMPARE(inside.exitCode(), 0);
        // An exit code of 0 is not enough: the script must also have reported that NetworkManager
        // was ready.
        QVERIFY(output.contains(QLatin1String("nm-ready")));
    }

    // The stand-in's answers on the loopback interface, which every namespace has.
    void aHangingNmcliEndsWithTheCommandTimeout()
    {
        PathFolder path;
        path.addProgram(QStringLiteral("nmcli"), kRecordedNmcli);
        // Set before the calls, because nmcli gets its environment when it is started.
        qputenv("NMCLI_HANG", "1");
        // 300 ms against a script that sleeps for 60 s, so the timeout is what ends the call. The
        // same number appears in the expected message.
        Configuration::get().set_command_timeout_ms(300);
        NetConfig net;
        const auto config = net.getIpConfig(QStringLiteral("lo"));
        // Started while the first call is still open, so both hang at the same time and each has
        // to end by itself.
        const auto applied = net.setIpConfig(staticConfig("192.0.2.50", "255.255.255.0"), QStringLiteral("lo"));
        QVERIFY(waitFor(config));
        QVERIFY(waitFor(applied));
        // Put back ahead of the checks on the results, so that a failure there does not leave
        // later tests with the short limit or a hanging nmcli.
        Configuration::get().set_command_timeout_ms(4000);
        qunsetenv("NMCLI_HANG");
        QVERIFY(!config.result().has_value());
        QVERIFY(!applied.result());
        QVERIFY2(net.getError().contains(QLatin1String("Command took longer than 300 ms")), qPrintable(net.getError()));
    }

    void aRecordedRefusalNamesTheGroups()
    {
        PathFolder path;
        path.addProgram(QStringLiteral("nmcli"), kRecordedNmcli);
        NetConfig net;
        const auto config = net.getIpConfig(QStringLiteral("lo"));
        QVERIFY(waitFor(config));
        QVERIFY2(config.result().has_value(), qPrintable(net.getError()));
        // The script answers ipv4.method:manual, which is read as static.
        QVERIFY(!config.result()->dhcp);
        // Loading gives no hint of the missing rights. They show only when a change is tried, so
        // the box is still open for editing.
        QCOMPARE(config.result()->readOnlyReason, QString());
        const auto applied = net.setIpConfig(staticConfig("192.0.2.50", "255.255.255.0"), QStringLiteral("lo"));
        QVERIFY(waitFor(applied));
        QVERIFY(!applied.result());
        // Compares the whole text: the advice, an empty line and then the output of nmcli with its
        // prefix.
        QCOMPARE(net.getError(), QStringLiteral("NetworkManager refused the change: your user needs to be in the group "
                                                "netdev or sudo to change network connections (log in again after "
                                                "joining it).\n\nNetworkManager: Error: Failed to modify connection "
                                                "'Lab: one': Insufficient privileges"));
    }

    void aRestartThatHangsEndsAtTheTimeLimit()
    {
        PathFolder path;
        path.addProgram(QStringLiteral("nmcli"), kRecordedNmcli);
        NetConfig net;
        // The script sleeps for 20 s on connection down. A limit of 500 ms is also well below the
        // command timeout of 4000 ms, so the message must be that of the restart and not of a
        // single command. It has to be set before the restart begins.
        NetConfigTestAccess::setRestartTimeLimit(net, 500);
        const auto restarted = net.restartAdapter(QStringLiteral("lo"));
        QVERIFY(waitFor(restarted));
        QVERIFY(!restarted.result());
        QCOMPARE(net.getError(),
                 QStringLiteral("The adapter did not restart within the time limit, it may still be restarting"));
    }

    void aRestartStepThatFailsEndsWithItsExitCodeAndOutput()
    {
        PathFolder path;
        path.addProgram(QStringLiteral("nmcli"), kRecordedNmcli);
        // Makes connection down fail at once with exit code 10 in place of sleeping, which takes
        // the restart down its error path and not to the time limit.
        qputenv("NMCLI_DOWN_FAILS", "1");
        NetConfig net;
        const auto restarted = net.restartAdapter(QStringLiteral("lo"));
        QVERIFY(waitFor(restarted));
        qunsetenv("NMCLI_DOWN_FAILS");
        QVERIFY(!restarted.result());
        // The exit code goes into the brackets and both output lines are kept, with the line break
        // between them but none at the end.
        QCOMPARE(net.getError(), QStringLiteral("Unable to restart the adapter (exit code 10): Error: "
                                                "'58a9f0eb-b475-4af4-afef-4a0be2e49916' is not an active connection.\n"
                                                "Error: no active connection provided."));
    }

    void withoutNmcliTheKernelsAddressIsShownReadOnly()
    {
        PathFolder path(false);  // nothing else on PATH: no nmcli
        NetConfig net;
        const auto config = net.getIpConfig(QStringLiteral("lo"));
        QVERIFY(waitFor(config));
        QVERIFY(config.result().has_value());
        // Read without the help of any program, since PATH leads to an empty folder.
        QCOMPARE(config.result()->address, QHostAddress(QStringLiteral("127.0.0.1")));
        QVERIFY(config.result()->readOnlyReason.startsWith(QLatin1String("NetworkManager is not installed")));
        // Being read-only is more than a hint for the display: a change and a restart that are
        // asked for anyway have to fail too.
        const auto applied = net.setIpConfig(staticConfig("192.0.2.50", "255.255.255.0"), QStringLiteral("lo"));
        QVERIFY(waitFor(applied));
        QVERIFY(!applied.result());
        const auto restarted = net.restartAdapter(QStringLiteral("lo"));
        QVERIFY(waitFor(restarted));
        QVERIFY(!restarted.result());
        // Read after the restart, so the error is the one of the last call and no longer that of
        // the refused change.
        QVERIFY(net.getError().startsWith(QLatin1String("Unable to restart the adapter")));
    }

    void otherNamesStayWithTheEmulatedPath()
    {
        // A connection name that is no interface of this machine ("Ethernet 2") is not asked of NetworkManager:
        // without an emulated registry and netsh, the netsh path fails in its own words.
        PathFolder path(false);
        NetConfig net;
        const auto config = net.getIpConfig(QStringLiteral("Ethernet 2"));
        QVERIFY(waitFor(config));
        QVERIFY(!config.result().has_value());
        // The error names netsh, which shows that the name was not sent to nmcli.
        QVERIFY2(net.getError().contains(QLatin1String("netsh")), qPrintable(net.getError()));
    }
};

int main(int argc, char** argv)
{
    // Has to exist before the tests run, since they start processes and ask for the path of this
    // program.
    QCoreApplication app(argc, argv);
    // Set before the branch, so that both runs have it before the first NetConfig is made.
    qputenv("TARVIK_DEVICE_DIR", QFile::encodeName(QDir::tempPath() + QStringLiteral("/tarvik-nm-test-none")));
    // Gives 0 when the variable is not set, so a normal start goes on to the outer tests.
    if (qEnvironmentVariableIntValue("TARVIK_NM_INSIDE") == 1) {
        RealNetworkManagerTest test;
        return QTest::qExec(&test, argc, argv);
    }
    LinuxNetworkTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_linux_network.moc"
