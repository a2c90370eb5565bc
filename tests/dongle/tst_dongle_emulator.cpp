// Dongle access end to end against the emulator: the real device socket, the emulated
// registry and the emulator's faults.

#include "core/paths.h"
#include "emulatorprocess.h"
#include "exchangehook.h"
#include "logcapture.h"

#include "dongle/adapter.h"
#include "dongle/adapterdiscoveryservice.h"
#include "boundedawait.h"
#include "base/await.h"
#include "lan9500/lan9500driver.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <thread>

using lan9500::Lan9500Driver;
using Map = QMap<QString, quint32>;

namespace {

const QString kIoctlError = QStringLiteral("Error in DeviceIoControl (IOCTL_LAN9500_MP_ACCESS): ");
const QString kNotAvailable =
    QStringLiteral("LAN9500 driver is not available (ERROR_FILE_NOT_FOUND), check that the driver is installed and the "
                   "adapter is plugged in");

int traceCount(testsupport::EmulatorProcess& emulator)
{
    return int(emulator.control(QStringLiteral("trace")).mid(2).split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
}

// Holds the driver worker between the first and the second exchange of the next call until the
// user-interface thread has called Adapter::abort(), as an abort that lands between two exchanges.
class AbortBetweenExchanges
{
public:
    AbortBetweenExchanges()
        : hook(1, ExchangeHook::AtEnd, [between = between, resume = resume] {
            between->release();
            resume->tryAcquire(1, testwait::kBoundMs);
        })
    {}
    // Waits (bounded) until the worker is between the exchanges, aborts, lets it go on.
    bool abortBetween()
    {
        if (!between->tryAcquire(1, testwait::kBoundMs))
            return false;
        Adapter::get().abort();
        resume->release();
        return true;
    }

private:
    std::shared_ptr<QSemaphore> between = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> resume = std::make_shared<QSemaphore>();
    ExchangeHook hook;
};

unsigned phyValue(testsupport::EmulatorProcess& emulator, int adapter, int reg)
{
    const QString reply = emulator.control(QStringLiteral("phy %1 %2").arg(adapter).arg(reg));
    return reply.startsWith("ok ") ? reply.mid(3).toUInt() : 0x10000;
}

}  // namespace

class TestDongleEmulator : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        emulator = std::make_unique<testsupport::EmulatorProcess>();
        QVERIFY(emulator->start());
        Adapter::get().selectDevice(0);
        AWAIT(Adapter::get().getDevices());
    }
    void cleanup() { emulator.reset(); }

    void readsAndWritesThePhy();
    void requestWithoutAdapter();
    void statisticsStopsAfterFailedTx();
    void faultAnswers_data();
    void faultAnswers();
    void slowCallIsLogged();
    void registryWrites();
    void cancelPendingBreaksHungCall();
    void abortWithQueuedCalls();
    void abortBetweenExchanges_data();
    void abortBetweenExchanges();
    void exitDuringMultiExchangeCall();
    void powerSaving();
    void discovery();
    void usableAfterEmulatorRestart();

private:
    std::unique_ptr<testsupport::EmulatorProcess> emulator;
};

void TestDongleEmulator::readsAndWritesThePhy()
{
    const unsigned id2 = phyValue(*emulator, 0, 3);
    QVERIFY(id2 <= 0xFFFF);
    LogCapture log;
    QCOMPARE(AWAIT(Adapter::get().readRegister(3)), std::optional<unsigned>(id2));
    QCOMPARE(log.all(), QStringList{QStringLiteral("Info: PHY read reg 3 = 0x%1").arg(id2, 4, 16, QLatin1Char('0'))});

    // A plain read-write register keeps the value.
    QVERIFY(AWAIT(Adapter::get().writeRegister(18, 0x1234, true)));
    QCOMPARE(phyValue(*emulator, 0, 18), 0x1234u);

    // The identifier is read-only: the read-back differs.
    const unsigned id1 = phyValue(*emulator, 0, 2);
    QVERIFY(!AWAIT(Adapter::get().writeRegister(2, 0x1234, true)));
    QCOMPARE(Adapter::get().getErrorMessage(),
             QStringLiteral("Writing value 0x1234 failed. Register value: 0x%1").arg(id1, 0, 16));
}

void TestDongleEmulator::requestWithoutAdapter()
{
    emulator->control("trace clear");
    Lan9500Driver driver;
    driver.readPhy(-1, 3);
    QCOMPARE(emulator->control("trace"), "ok 10:-1:3");
}

void TestDongleEmulator::statisticsStopsAfterFailedTx()
{
    Lan9500Driver driver;
    emulator->control("trace clear");
    QVERIFY(driver.statistics(0).ok());
    QCOMPARE(emulator->control("trace"), "ok 13:0:0 12:0:0");

    emulator->control("trace clear");
    QCOMPARE(emulator->control("fault status 1 1"), "ok");
    QCOMPARE(driver.statistics(0).error, "Access failed");
    QCOMPARE(emulator->control("trace"), "ok 13:0:0");
}

void TestDongleEmulator::faultAnswers_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");
    const QString broken = kIoctlError + "A device attached to the system is not functioning. (31)";
    QTest::newRow("status 1") << "fault status 1 1"
                              << "Access failed";
    QTest::newRow("status 6") << "fault status 6 1"
                              << "Access failed: Other Error (status 6)";
    QTest::newRow("system error 87") << "fault error 87 1" << kIoctlError + "The parameter is incorrect. (87)";
    QTest::newRow("dropped connection") << "fault drop 1" << broken;
    QTest::newRow("cut-off answer") << "fault short 1" << broken;
}

void TestDongleEmulator::faultAnswers()
{
    QFETCH(QString, fault);
    QCOMPARE(emulator->control(fault), "ok");
    Lan9500Driver driver;
    QTEST(driver.readPhy(0, 2).error, "error");
    // The fault was for one exchange only; the next one works.
    const auto next = driver.readPhy(0, 2);
    QVERIFY2(next.ok(), qPrintable(next.error));
}

void TestDongleEmulator::slowCallIsLogged()
{
    QCOMPARE(emulator->control("fault delay 600 1"), "ok");
    LogCapture log;
    Lan9500Driver driver;
    QVERIFY(driver.readPhy(0, 2).ok());
    const QStringList slow = log.matching("Slow driver call");
    QCOMPARE(slow.size(), 1);
    QVERIFY2(QRegularExpression("^Warning: Slow driver call: command 10 of adapter 0 took \\d+ ms$")
                 .match(slow.first())
                 .hasMatch(),
             qPrintable(slow.first()));
}

void TestDongleEmulator::registryWrites()
{
    Lan9500Driver driver;
    QCOMPARE(driver.sleepPhyOnLinkDown(0).value, true);  // a fresh installation has it on
    QVERIFY(driver.setSleepPhyOnLinkDown(0, false).ok());
    QCOMPARE(driver.sleepPhyOnLinkDown(0).value, false);

    QCOMPARE(emulator->control("registry-remove 0 SleepPhyOnLinkDown"), "ok");
    QCOMPARE(driver.setSleepPhyOnLinkDown(0, false).error, "Driver does not contain expected keys");
    QCOMPARE(driver.sleepPhyOnLinkDown(0).error, "Driver does not contain expected keys");

    QCOMPARE(emulator->control("admin off"), "ok");
    QCOMPARE(driver.setSelectiveSuspend(0, false).error, "Value did not change, elevated priviledges required");
    QCOMPARE(driver.selectiveSuspend(0).value, true);
    QCOMPARE(emulator->control("admin on"), "ok");

    QCOMPARE(driver.connectionName(0).value, "Ethernet 2");
    QCOMPARE(driver.connectionName(1).value, "Ethernet 3");
    const auto summary = driver.diagnosticSummary(0);
    QVERIFY2(summary.value.startsWith("driver key "), qPrintable(summary.value));
    QVERIFY2(summary.value.contains(", loaded driver "), qPrintable(summary.value));
}

void TestDongleEmulator::cancelPendingBreaksHungCall()
{
    // Shared with the caller thread, which outlives the test if the call is never broken off.
    auto driverRef = std::make_shared<Lan9500Driver>();
    driverRef->cancelPending();  // idle: nothing to break off, and no later call is affected
    QCOMPARE(emulator->control("fault hang 1"), "ok");
    emulator->control("trace clear");
    auto result = std::make_shared<lan9500::Result<std::uint16_t>>();
    testwait::BoundedThread caller([driverRef, result] { *result = driverRef->readPhy(0, 2); });
    QTRY_COMPARE(emulator->control("trace").count(':'), 2);
    driverRef->cancelPending();
    QVERIFY2(caller.joinWithin(), "the cancelled call did not return");
    QCOMPARE(result->error, "Command was aborted");
    QVERIFY(result->aborted());
    QVERIFY(driverRef->readPhy(0, 2).ok());
}

void TestDongleEmulator::abortWithQueuedCalls()
{
    QCOMPARE(emulator->control("fault hang 1"), "ok");
    emulator->control("trace clear");
    Adapter& adapter = Adapter::get();
    QList<QFuture<std::optional<unsigned>>> calls;
    calls << adapter.readRegister(2);
    QTRY_COMPARE(emulator->control("trace"), "ok 10:0:2");
    for (int i = 0; i < 3; ++i)
        calls << adapter.readRegister(2);
    adapter.abort();
    for (auto& call : calls)
        QCOMPARE(AWAIT(call), std::nullopt);
    QCOMPARE(adapter.getErrorMessage(), "Unable to read register due to: Command was aborted");
    QCOMPARE(emulator->control("trace"), "ok 10:0:2");
    QVERIFY(AWAIT(adapter.readRegister(2)));
}

void TestDongleEmulator::abortBetweenExchanges_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("message");  // empty: no message is stored
    QTest::newRow("write and read back") << "writeRegister"
                                         << "Unable to write register due to: Command was aborted";
    QTest::newRow("statistics") << "getStatistics"
                                << "Unable to get statistics due: Command was aborted";
    // Aborted at its selection step: still a read that failed.
    QTest::newRow("clause 45 read") << "readRegister45"
                                    << "Unable to read register due to: Command was aborted";
    QTest::newRow("clause 45 write") << "writeRegister45"
                                     << "Unable to write register due to: Command was aborted";
    QTest::newRow("power saving") << "disablePowerSaving" << QString();
}

// An abort between two exchanges of one call: the call sends nothing more and fails with
// "Command was aborted" (the power-saving sequence ends with the options done before, none here).
void TestDongleEmulator::abortBetweenExchanges()
{
    QFETCH(QString, operation);
    QFETCH(QString, message);
    Adapter& adapter = Adapter::get();
    QCOMPARE(emulator->control("trace clear"), "ok");
    const QString before = adapter.getErrorMessage();
    bool failed = false;
    {
        AbortBetweenExchanges hook;
        if (operation == "writeRegister") {
            auto f = adapter.writeRegister(18, 0x1234, true);
            QVERIFY2(hook.abortBetween(), "the call did not get past its first exchange");
            failed = !AWAIT(f);
        } else if (operation == "getStatistics") {
            auto f = adapter.getStatistics();
            QVERIFY2(hook.abortBetween(), "the call did not get past its first exchange");
            failed = !AWAIT(f);
        } else if (operation == "readRegister45") {
            auto f = adapter.readRegister45(31, 0xCA00);
            QVERIFY2(hook.abortBetween(), "the call did not get past its first exchange");
            failed = !AWAIT(f);
        } else if (operation == "writeRegister45") {
            auto f = adapter.writeRegister45(31, 0xCA02, 0x0804, true);
            QVERIFY2(hook.abortBetween(), "the call did not get past its first exchange");
            failed = !AWAIT(f);
        } else {
            auto f = adapter.disablePowerSaving();
            QVERIFY2(hook.abortBetween(), "the call did not get past its first exchange");
            const auto report = AWAIT(f);
            failed = report.turnedOff.isEmpty() && report.failures.isEmpty();
        }
    }
    QVERIFY(failed);
    QCOMPARE(traceCount(*emulator), 1);
    QCOMPARE(adapter.getErrorMessage(), message.isEmpty() ? before : message);

    // The next call runs normally.
    QVERIFY(AWAIT(adapter.readRegister(2)));
}

// The program's exit destroys the services; with a call between two exchanges and the driver
// hanging from then on, the exit must not wait for the driver. The program runs as a child process
// (this executable in its exit mode), so that its exit can be watched with a bound.
void TestDongleEmulator::exitDuringMultiExchangeCall()
{
    QCOMPARE(emulator->control("trace clear"), "ok");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARVIK_EXIT_CHILD"), emulator->deviceDir());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY2(child.waitForStarted(5000), "the child program did not start");
    const bool ended = child.waitForFinished(10000);
    if (!ended) {
        child.kill();
        child.waitForFinished(5000);
    }
    QVERIFY2(ended, "the program's exit did not return: it waits for the hung driver");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // Only the write of the call was sent (after the selection's own exchanges); no read-back.
    const QStringList trace = emulator->control("trace").mid(3).split(' ', Qt::SkipEmptyParts);
    QVERIFY2(!trace.isEmpty() && trace.last() == "11:0:18:4660", qPrintable(trace.join(' ')));
    QCOMPARE(emulator->control("fault clear"), "ok");
}

void TestDongleEmulator::powerSaving()
{
    QCOMPARE(emulator->control("admin off"), "ok");
    auto report = AWAIT(Adapter::get().disablePowerSaving());
    QCOMPARE(report.turnedOff, QStringList());
    QCOMPARE(report.failures,
             (QStringList{"\"Ethernet 2\": Sleep PHY on inactive is on and cannot be turned off (Value did not "
                          "change, elevated priviledges required)",
                          "\"Ethernet 2\": Selective Suspend is on and cannot be turned off (Value did not change, "
                          "elevated priviledges required)"}));

    QCOMPARE(emulator->control("admin on"), "ok");
    report = AWAIT(Adapter::get().disablePowerSaving());
    QCOMPARE(report.turnedOff, (QStringList{"Sleep PHY on inactive", "Selective Suspend"}));
    QCOMPARE(report.failures, QStringList());

    report = AWAIT(Adapter::get().disablePowerSaving());
    QCOMPARE(report.turnedOff, QStringList());
    QCOMPARE(report.failures, QStringList());
}

void TestDongleEmulator::discovery()
{
    AdapterDiscoveryService& service = AdapterDiscoveryService::get();
    QSignalSpy changed(&service, &AdapterDiscoveryService::onAdaptersChanged);
    const auto settle = [&] {
        service.refresh();
        AWAIT(Adapter::get().getDevices());
    };
    settle();
    QCOMPARE(service.getAdapters(), (Map{{"Ethernet 2", 0}, {"Ethernet 3", 1}}));
    const int afterFirst = changed.size();
    settle();
    QCOMPARE(changed.size(), afterFirst);

    QCOMPARE(emulator->control("adapter rename 1 Bench PHY"), "ok");
    settle();
    QCOMPARE(service.getAdapters(), (Map{{"Bench PHY", 1}, {"Ethernet 2", 0}}));
    QCOMPARE(changed.size(), afterFirst + 1);

    QCOMPARE(emulator->control("adapter remove 0"), "ok");
    QCOMPARE(emulator->control("adapter remove 1"), "ok");
    settle();
    QCOMPARE(service.getAdapters(), Map());
    QCOMPARE(changed.size(), afterFirst + 2);
}

void TestDongleEmulator::usableAfterEmulatorRestart()
{
    Lan9500Driver driver;
    emulator->stop();
    QCOMPARE(driver.readPhy(0, 2).error, kNotAvailable);
    QVERIFY(!AWAIT(Adapter::get().readRegister(2)));
    QCOMPARE(Adapter::get().getErrorMessage(), "Unable to read register due to: " + kNotAvailable);

    emulator = std::make_unique<testsupport::EmulatorProcess>();
    QVERIFY(emulator->start());
    QVERIFY(driver.readPhy(0, 2).ok());
    QVERIFY(AWAIT(Adapter::get().readRegister(2)));
}

namespace {

// The child program of exitDuringMultiExchangeCall: starts a register write (write, then read
// back), and at the end of the write makes the emulated driver hang for every later exchange and
// holds the worker a moment, while the program returns from main and destroys its services.
int exitChild(int argc, char** argv, const QString& deviceDir)
{
    QCoreApplication app(argc, argv);
    Adapter::get().selectDevice(0);
    if (!testwait::awaitWithin(Adapter::get().getDevices(), "the device list"))
        return 2;
    auto between = std::make_shared<QSemaphore>();
    // Destroyed at exit with the services, before them: the clock is then the steady one again.
    static ExchangeHook hook(1, ExchangeHook::AtEnd, [between, deviceDir] {
        emu::controlExchange(deviceDir, QStringLiteral("fault hang"), 5000, nullptr);
        between->release();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    auto write = Adapter::get().writeRegister(18, 0x1234, true);
    Q_UNUSED(write);
    if (!between->tryAcquire(1, testwait::kBoundMs))
        return 3;
    return 0;  // the services are destroyed after this
}

}  // namespace

int main(int argc, char** argv)
{
    const QString childDir = qEnvironmentVariable("TARVIK_EXIT_CHILD");
    if (!childDir.isEmpty())
        return exitChild(argc, argv, childDir);
    QCoreApplication app(argc, argv);
    TestDongleEmulator test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_dongle_emulator.moc"
