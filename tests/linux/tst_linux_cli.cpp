// tarvik-cli of the linux flavour end to end over the Linux path: the tool, the access service's real
// request handling and socket over the stand-in kernel (tarvik-access-standin), and the emulator beside it.
// The kernel's dongle is listed beside the emulated ones, Clause 22 and Clause 45 (through registers 13 and
// 14) reach its PHY, "dump" reads every register of the map, and each kernel failure is the message that
// says what to do.

#include "core/phy.h"
#include "macros/macro.h"
#include "macros/macroloader.h"
#include "clirun.h"
#include "emulatorprocess.h"
#include "macroscenarios.h"
#include "standinservice.h"
#include "sysfstree.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

using testsupport::CliRun;

// Qt Test calls init and cleanup around every test function and every data row, so each starts
// with a new folder, emulator and service, and a fault planted in one cannot reach the next.
// Within one test the PHY's registers live in the service process, so they keep their values from
// one run of the tool to the next.
class LinuxCliTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void listsKernelDongleBesideEmulatedOnes();
    void registersOfBothClauses();
    void dumpReadsEveryRegister();
    void macros();
    void kernelFailures_data();
    void kernelFailures();
    void serviceNotRunning();

private:
    CliRun cli(const QStringList& arguments);
    bool fault(const QByteArray& line);

    // Holds the sysfs tree, the access folder and the macro file; deleting it removes them all, so
    // it has to outlive both processes.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<testsupport::EmulatorProcess> emulator;
    std::unique_ptr<testsupport::StandinService> service;
    // Shared by both sides: init starts the service on this folder and cli hands the same path to
    // the tool.
    QString accessDir;
};

void LinuxCliTest::init()
{
    dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/tarvik-lx-XXXXXX"));
    QVERIFY(dir->isValid());
    // A local object is enough: SysfsTree only writes files and links, which stay until the
    // temporary folder is removed.
    SysfsTree sysfs(dir->filePath(QStringLiteral("sys")));
    sysfs.add("enxa", "usb", "drv", "usb-001:002:01", "1-2");
    emulator = std::make_unique<testsupport::EmulatorProcess>();
    QVERIFY(emulator->start());

    accessDir = dir->filePath(QStringLiteral("acc"));
    service = std::make_unique<testsupport::StandinService>();
    // The last argument is name and PHY address: "enxa:1" is split at the colon into interface
    // enxa and address 1. The name must match the one in the sysfs tree.
    QVERIFY(service->start(QStringLiteral(TARVIK_ACCESS_STANDIN_PATH), accessDir, QString::fromStdString(sysfs.path()),
                           {QStringLiteral("enxa:1")}));
}

void LinuxCliTest::cleanup()
{
    // The service and the emulator are let go before the folder that the service works in is
    // deleted.
    service.reset();
    emulator.reset();
    dir.reset();
}

CliRun LinuxCliTest::cli(const QStringList& arguments)
{
    // The tool inherits the test's environment plus two variables, which point it at this test's
    // emulator and service instead of any others on the machine. The emulator must have been
    // started by then, as its device folder is asked for here.
    return testsupport::runCli(QStringLiteral(TARVIK_LINUX_CLI_PATH), arguments, [this](QProcess& process) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TARVIK_DEVICE_DIR"), emulator->deviceDir());
        environment.insert(QStringLiteral("TARVIK_ACCESS_DIR"), accessDir);
        process.setProcessEnvironment(environment);
    });
}

// Plants a fault in the stand-in kernel and waits for the service to confirm it.
bool LinuxCliTest::fault(const QByteArray& line)
{
    // The service reads its faults from standard input and answers each line with one line, so
    // exactly one line is read back per fault. A line left unread would be taken as the answer to
    // the next fault.
    QProcess& process = service->process();
    process.write(line + '\n');
    if (!process.waitForBytesWritten(20000))
        return false;
    // Waits for a whole line, as output can arrive in pieces: at most 100 waits of 200 ms, about
    // 20 seconds. If none comes, the text read below is not "ok" and the fault counts as not
    // planted.
    for (int waits = 0; waits < 100 && !process.canReadLine(); ++waits)
        process.waitForReadyRead(200);
    return process.readLine().trimmed() == "ok";
}

void LinuxCliTest::listsKernelDongleBesideEmulatedOnes()
{
    const CliRun run = cli({QStringLiteral("list")});
    QVERIFY2(run.status == 0, qPrintable(run.describe()));
    // The emulated dongle is expected at index 0 and the kernel's at 64. The leading newline ties
    // each number to the start of a line, so a 0 or 64 elsewhere in the table does not match.
    QVERIFY2(run.out.contains(QRegularExpression(QStringLiteral("\\n0 +Ethernet 2 "))), qPrintable(run.out));
    QVERIFY2(run.out.contains(QRegularExpression(QStringLiteral("\\n64 +enxa "))), qPrintable(run.out));
}

void LinuxCliTest::registersOfBothClauses()
{
    CliRun run = cli({QStringLiteral("--adapter"), QStringLiteral("enxa"), QStringLiteral("read"),
                      QStringLiteral("c22:2"), QStringLiteral("c45:31:0xCA00")});
    QVERIFY2(run.status == 0, qPrintable(run.describe()));
    // Padded with zeros to four hex digits, the way the tool prints values: 7 would become 0x0007.
    const QString identifier = QStringLiteral("0x%1").arg(emu::PhyModel::kIdentifier1, 4, 16, QLatin1Char('0'));
    QVERIFY2(run.out.contains(identifier), qPrintable(run.out));
    QVERIFY2(run.out.contains(QLatin1String("c45:31:0xca00  0x0a10")), qPrintable(run.out));

    run = cli({QStringLiteral("--adapter"), QStringLiteral("enxa"), QStringLiteral("write"),
               QStringLiteral("c45:31:0xCA02"), QStringLiteral("0x0803"), QStringLiteral("--verify")});
    QVERIFY2(run.status == 0, qPrintable(run.describe()));
    // Index 64 names the same dongle as enxa. This is a new process, so the value can only come
    // from the PHY held by the service.
    run = cli(
        {QStringLiteral("--adapter"), QStringLiteral("64"), QStringLiteral("read"), QStringLiteral("c45:31:0xCA02")});
    QVERIFY2(run.status == 0 && run.out.contains(QLatin1String("0x0803")), qPrintable(run.describe()));
    // The emulated dongle is another PHY.
    run = cli(
        {QStringLiteral("--adapter"), QStringLiteral("0"), QStringLiteral("read"), QStringLiteral("c45:31:0xCA02")});
    QVERIFY2(run.status == 0 && !run.out.contains(QLatin1String("0x0803")), qPrintable(run.describe()));
}

void LinuxCliTest::dumpReadsEveryRegister()
{
    const CliRun run = cli({QStringLiteral("--adapter"), QStringLiteral("enxa"), QStringLiteral("dump")});
    QVERIFY2(run.status == 0, qPrintable(run.describe()));
    // One name from each of two register groups is looked for; the exit status above covers the
    // reads themselves.
    QVERIFY(run.out.contains(QLatin1String("PLCA MAPID")));
    QVERIFY(run.out.contains(QLatin1String("PMA CONTROL")));
}

void LinuxCliTest::macros()
{
    // Write 3 to PLCA Control 1 (31.0xCA02), verified, and compare it with 3; write 5, verified.
    const auto macro = QSharedPointer<Macro>::create(scenarios::macro(
        QStringLiteral("Set node"), {scenarios::write(31, 0xCA02, 3, true), scenarios::read(31, 0xCA02, 3)}));
    const auto five = QSharedPointer<Macro>::create(
        scenarios::macro(QStringLiteral("Set five"), {scenarios::write(31, 0xCA02, 5, true)}));
    const QString file = dir->filePath(QStringLiteral("macros.mcr"));
    // Both macros go into one file, and each run picks its macro by name.
    QVERIFY(MacroLoader::saveMacros(file, {macro, five}));
    const auto runMacro = [&](const QString& name) {
        return cli({QStringLiteral("--adapter"), QStringLiteral("enxa"), QStringLiteral("macro"), QStringLiteral("run"),
                    name, QStringLiteral("--macro-file"), file});
    };

    // Leaves 3 in the register, which the steps below rely on.
    CliRun result = runMacro(QStringLiteral("Set node"));
    QVERIFY2(result.status == 0, qPrintable(result.describe()));
    // A write that the kernel reports as done but that did not take fails the macro's verification.
    QVERIFY(fault("dropwrites enxa"));
    // The write of 5 is reported as done but dropped, so the register still holds 3, the
    // verification finds 3 instead of 5 and the tool exits with 1.
    result = runMacro(QStringLiteral("Set five"));
    QVERIFY2(result.status == 1, qPrintable(result.describe()));
    QVERIFY(fault("keepwrites enxa"));
    // A plain read shows that the failed run left the 3 in place.
    result = cli(
        {QStringLiteral("--adapter"), QStringLiteral("enxa"), QStringLiteral("read"), QStringLiteral("c45:31:0xCA02")});
    QVERIFY2(result.status == 0 && result.out.contains(QLatin1String("0x0003")), qPrintable(result.describe()));
    // The same macro now passes, so its failure came from the planted fault and not from the
    // macro.
    result = runMacro(QStringLiteral("Set five"));
    QVERIFY2(result.status == 0, qPrintable(result.describe()));
}

void LinuxCliTest::kernelFailures_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QStringList read{QStringLiteral("--adapter"), QStringLiteral("enxa"), QStringLiteral("read"),
                           QStringLiteral("c22:2")};
    const QStringList read45{QStringLiteral("--adapter"), QStringLiteral("enxa"), QStringLiteral("read"),
                             QStringLiteral("c45:31:0xCA02")};
    // Without --verify a dropped write would look like a success, since the kernel call itself
    // returns 0.
    const QStringList write45{QStringLiteral("--adapter"),     QStringLiteral("enxa"),   QStringLiteral("write"),
                              QStringLiteral("c45:31:0xCA02"), QStringLiteral("0x0101"), QStringLiteral("--verify")};
    QTest::newRow("interface down") << QByteArray("down enxa") << read << 3
                                    << QStringLiteral("the interface is down: bring it up (link on)");
    QTest::newRow("interface down, Clause 45")
        << QByteArray("down enxa") << read45 << 3 << QStringLiteral("the interface is down: bring it up (link on)");
    QTest::newRow("unplugged") << QByteArray("unplug enxa") << read << 3 << QStringLiteral("the dongle was unplugged");
    // No call fails here: the reads succeed with 0, so the unplug has to be recognised from the
    // values and not from an error code.
    QTest::newRow("reads of 0 during an unplug")
        << QByteArray("unplugging enxa") << read45 << 3 << QStringLiteral("the dongle was unplugged");
    // Here the service is running but its MII calls get EPERM; the user is shown the same message
    // as when it is not running.
    QTest::newRow("service without the capability")
        << QByteArray("nocap") << read << 3
        << QStringLiteral("Tarvik's access service is not running or you are not in its group");
    // The row has no message to look for: an empty text is contained in any output, so only exit
    // status 1 is tested.
    QTest::newRow("write that does not take") << QByteArray("dropwrites enxa") << write45 << 1 << QString();
}

void LinuxCliTest::kernelFailures()
{
    QFETCH(QByteArray, fault);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    // The fetched column hides the member function of the same name, hence this->. The fault must
    // be confirmed before the tool starts, or the tool could still meet a healthy interface.
    QVERIFY(this->fault(fault));
    const CliRun run = cli(arguments);
    QVERIFY2(run.status == status, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(message), qPrintable(run.describe()));
}

void LinuxCliTest::serviceNotRunning()
{
    // End of input is the service's signal to leave its loop and close its socket. Waiting for the
    // process to end makes sure that it cannot answer the tool any more.
    service->process().closeWriteChannel();
    QVERIFY(service->process().waitForFinished(20000));
    // The emulated dongles are still there, and the log says why the kernel's are not.
    const CliRun run = cli({QStringLiteral("-v"), QStringLiteral("list")});
    // A missing service is not an error for the list: the status stays 0 and only the kernel's
    // dongle is absent. The reason is looked for on standard error, with -v given.
    QVERIFY2(run.status == 0 && run.out.contains(QLatin1String("Ethernet 2")) &&
                 !run.out.contains(QLatin1String("enxa")),
             qPrintable(run.describe()));
    QVERIFY2(run.err.contains(QLatin1String("Tarvik's access service is not running or you are not in its group")),
             qPrintable(run.describe()));
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(LinuxCliTest)
#include "tst_linux_cli.moc"
