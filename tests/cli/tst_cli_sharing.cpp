// Several programs on one dongle: tarvik-cli processes side by side against a private emulator. A sequence
// of exchanges (a Clause 45 access, a write and its read-back) holds the dongle's lock, which other
// processes respect, which a dead process gives back, and whose wait is bounded; a dongle that does not
// answer ends the call after its time-out.
#include "clirun.h"
#include "coresupport.h"
#include "emulatorprocess.h"
#include "lan9500/devicefile.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {

const char* const kLockHolderVariable = "TARVIK_SHARING_LOCK_HOLDER";
constexpr int kBoundMs = testsupport::kProgramBoundMs;  // for a whole loop of runs; each run ends long before

using testsupport::CliRun;
using testsupport::finishedRun;

CliRun runCli(const QStringList& arguments)
{
    return testsupport::runCli(QStringLiteral(TARVIK_CLI_PATH), arguments);
}

// Runs the same command line `count` times, one run after the other, each started when the one before has
// ended; the runs of two loops overlap.
class CliLoop : public QObject
{
public:
    CliLoop(QStringList arguments, int count)
        : m_arguments(std::move(arguments))
        , m_count(count)
    {
        connect(&m_process, &QProcess::finished, this, [this] {
            m_runs << finishedRun(m_process);
            if (m_runs.size() < m_count)
                startRun();
        });
    }
    ~CliLoop() override
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    void start() { startRun(); }
    bool done() const { return m_runs.size() == m_count; }
    const QList<CliRun>& runs() const { return m_runs; }

private:
    void startRun() { m_process.start(QStringLiteral(TARVIK_CLI_PATH), m_arguments); }

    QStringList m_arguments;
    int m_count;
    QProcess m_process;
    QList<CliRun> m_runs;
};

// The value of the one register a "read ... --json" printed, or -1.
int readValue(const CliRun& run)
{
    const QJsonArray registers = QJsonDocument::fromJson(run.out.toUtf8()).object().value("registers").toArray();
    return registers.size() == 1 ? registers[0].toObject().value("value").toInt(-1) : -1;
}

}  // namespace

class TestCliSharing : public QObject
{
    Q_OBJECT

    testsupport::EmulatorProcess emulator{{QStringLiteral("--adapter"), QStringLiteral("0")}};

    QString control(const QString& line) { return emulator.control(line); }
    unsigned mmd(int devad, unsigned reg) { return emulator.mmd(0, devad, reg); }

private slots:
    void initTestCase()
    {
        testsupport::initCoreResources();
        QVERIFY(emulator.start());
    }
    void init() { QCOMPARE(control(QStringLiteral("fault clear")), QStringLiteral("ok")); }
    void cleanupTestCase() { emulator.stop(); }

    // Every answer slow, one loop writing an MMD 31 register while another reads an MMD 30 one: the reads
    // all see the register's value and the writes land where they were meant to, nowhere else.
    void clause45AccessesOfTwoProcessesDoNotMix()
    {
        constexpr unsigned kReadReset = 0x1A12;  // MMD 30 register 0x8004, which the writes must not reach
        QCOMPARE(control(QStringLiteral("mmd-write 0 31 0xca04 0x0020")), QStringLiteral("ok"));
        QCOMPARE(mmd(30, 0x8004), kReadReset);
        const unsigned plcaControl = mmd(31, 0xCA01);
        const unsigned plcaNodes = mmd(31, 0xCA02);
        QCOMPARE(control(QStringLiteral("fault delay 15")), QStringLiteral("ok"));

        constexpr int kRuns = 10;
        CliLoop writer({QStringLiteral("write"), QStringLiteral("c45:31:0xca04"), QStringLiteral("0x0033")}, kRuns);
        CliLoop reader({QStringLiteral("read"), QStringLiteral("c45:30:0x8004"), QStringLiteral("--json")}, kRuns);
        writer.start();
        reader.start();
        QTRY_VERIFY_WITH_TIMEOUT(writer.done() && reader.done(), kBoundMs);
        QCOMPARE(control(QStringLiteral("fault clear")), QStringLiteral("ok"));

        QStringList wrong;
        for (const CliRun& run : writer.runs())
            if (run.status != 0)
                wrong << QStringLiteral("write: ") + run.describe();
        for (const CliRun& run : reader.runs())
            if (run.status != 0 || readValue(run) != int(kReadReset))
                wrong << QStringLiteral("read: ") + run.describe();
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
        QCOMPARE(mmd(31, 0xCA04), 0x0033u);
        QCOMPARE(mmd(30, 0x8004), kReadReset);
        QCOMPARE(mmd(31, 0xCA01), plcaControl);
        QCOMPARE(mmd(31, 0xCA02), plcaNodes);
    }

    // The lock held by another process: a sequence waits for it no longer than its time-out and says why;
    // once that process has died, the dongle is free again.
    void lockOfAnotherProcess()
    {
        QProcess holder;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(kLockHolderVariable), QStringLiteral("0"));
        holder.setProcessEnvironment(environment);
        holder.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(holder.waitForStarted(kBoundMs));
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += holder.readAllStandardOutput()).contains("locked"), kBoundMs);

        QCOMPARE(control(QStringLiteral("mmd-write 0 31 0xca04 0x0020")), QStringLiteral("ok"));
        const CliRun blocked = runCli({QStringLiteral("write"), QStringLiteral("c45:31:0xca04"),
                                       QStringLiteral("0x0033"), QStringLiteral("--timeout"), QStringLiteral("300")});
        QCOMPARE(blocked.status, 3);
        QVERIFY2(
            blocked.err.contains(QLatin1String("The dongle stayed in use by another program for more than 300 ms")),
            qPrintable(blocked.describe()));
        QCOMPARE(mmd(31, 0xCA04), 0x0020u);  // nothing of the sequence was sent
        // A single exchange needs no lock.
        const CliRun single = runCli(
            {QStringLiteral("read"), QStringLiteral("c22:2"), QStringLiteral("--timeout"), QStringLiteral("300")});
        QVERIFY2(single.status == 0, qPrintable(single.describe()));

        holder.kill();
        QVERIFY(holder.waitForFinished(kBoundMs));
        const CliRun freed = runCli({QStringLiteral("write"), QStringLiteral("c45:31:0xca04"), QStringLiteral("0x0033"),
                                     QStringLiteral("--timeout"), QStringLiteral("300")});
        QVERIFY2(freed.status == 0, qPrintable(freed.describe()));
        QCOMPARE(mmd(31, 0xCA04), 0x0033u);
    }

    // A dongle that never answers: the command ends after the time-out with the device's exit status.
    void hungDongleEndsWithTheTimeOut()
    {
        QCOMPARE(control(QStringLiteral("fault hang")), QStringLiteral("ok"));
        const CliRun run = runCli(
            {QStringLiteral("read"), QStringLiteral("c22:2"), QStringLiteral("--timeout"), QStringLiteral("400")});
        QCOMPARE(run.status, 3);
        QVERIFY2(run.err.contains(QLatin1String("The dongle did not answer within 400 ms")),
                 qPrintable(run.describe()));
    }
};

namespace {

// The lock holder of lockOfAnotherProcess: takes the adapter's lock, says so, and keeps it until killed.
int holdLock(int adapter)
{
    std::uint32_t error = 0;
    std::unique_ptr<lan9500::device::AdapterLock> lock = lan9500::device::openAdapterLock(adapter, error);
    if (!lock || lock->acquire(10000, error) != lan9500::device::AdapterLock::Outcome::Taken)
        return 1;
    std::puts("locked");
    std::fflush(stdout);
    for (;;)
        QThread::sleep(1);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kLockHolderVariable))
        return holdLock(qEnvironmentVariableIntValue(kLockHolderVariable));
    QCoreApplication app(argc, argv);
    TestCliSharing test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cli_sharing.moc"
