// The Adapter service over a scripted device: log lines, error messages, selection, abort
// and the power-saving sequence.

#include "fakedevice.h"
#include "logcapture.h"

#include "dongle/adapter.h"
#include "boundedawait.h"
#include "base/await.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using Reply = FakeDevice::Reply;
using lan9500::Result;
// QTest passes data columns through QMetaType, so the types of this test that Qt does not know are
// declared here, at file scope and ahead of the addColumn and QFETCH calls that use them.
Q_DECLARE_METATYPE(Result<bool>)
Q_DECLARE_METATYPE(std::optional<Adapter::Modification>)

namespace {

// Lets the transport succeed (system error 0) and puts the failure into the answer itself, as
// status 1. The tests below see this as "Access failed".
std::optional<Reply> failAll(const FakeDevice::Exchange&)
{
    return Reply{Reply::Answer, 0, FakeDevice::emptyBuffer(1)};
}

// Leaves an empty file, since only its existence matters. A failing QVERIFY in here records the
// failure and leaves just this helper; the calling test runs on.
void createFile(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// A power option whose reads answer from a script, one entry per read.
Adapter::PowerOption scriptedOption(const QString& name, QList<Result<bool>> reads, Result<bool> write,
                                    QList<bool>* writes)
{
    // The script sits behind a shared pointer so that copies of the reading lambda take from one
    // queue: with {on, off} the first read gives on and the second off, whichever copy is called.
    // A read beyond the script gives the failure "script ended" instead of touching an empty list.
    auto queue = std::make_shared<QList<Result<bool>>>(std::move(reads));
    return Adapter::PowerOption{
        name, [queue] { return queue->isEmpty() ? Result<bool>::failure("script ended") : queue->takeFirst(); },
        [write, writes](bool on) {
            *writes << on;
            // The attempt is recorded before the scripted result is returned, so a refused write
            // counts as well. The list behind the pointer belongs to the caller and must outlive
            // the option.
            return write;
        }};
}

// Part of messages that are compared as whole strings, also with text that comes from the service
// in disablePowerSavingWithoutAdminRights, so it must match that text character for character.
const QString kNoAdmin = QStringLiteral("Value did not change, elevated priviledges required");

}  // namespace

// Each test gets a new device, while the Adapter service is one instance for the whole process:
// its selection and its last error message carry over from test to test. Qt Test runs the slots in
// the order of declaration, which is what keeps exitWithCallInProgress last.
class TestAdapter : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every data row too, not just once per test function, so no row sees registers,
    // registry values or exchanges left by the one before.
    void init()
    {
        device = std::make_unique<FakeDevice>();
        QVERIFY(device->start());
        // Two adapters with a gap between them: 0 is selected for most tests, 2 is there to switch
        // to, and an index such as 5 has no adapter.
        device->setPresent({0, 2});
        // The service still holds whatever the previous test selected, for example 5 after
        // selectAndDeselect, so the selection is put back here.
        Adapter::get().selectDevice(0);
        // Let the driver details of a new selection pass before the test looks at the log.
        AWAIT(Adapter::get().getDevices());
    }
    // Destroys the old device before init builds the next. Assigning the new one directly would
    // construct it while the old one was still alive. After exitWithCallInProgress the pointer is
    // already empty and the reset does nothing.
    void cleanup() { device.reset(); }

    void readRegisterLogsValue_data();
    void readRegisterLogsValue();
    void writeRegister_data();
    void writeRegister();
    void modifyRegister_data();
    void modifyRegister();
    void failuresCarryPrefix_data();
    void failuresCarryPrefix();
    void outOfRangeNeverReachesTheDevice_data();
    void outOfRangeNeverReachesTheDevice();
    void selectAndDeselect();
    void deviceNameOfSelectedOrGiven();
    void statisticsLayout();
    void abortBreaksRunningAndQueuedCalls();
    void powerSavingSequence_data();
    void powerSavingSequence();
    void disablePowerSaving();
    void disablePowerSavingWithoutAdminRights();
    void disablePowerSavingAborted();
    // Last: leaves a call hanging in the device. Process exit destroys the service, which must
    // break the call off and drop the queued ones, or this test times out.
    void exitWithCallInProgress();

private:
    std::unique_ptr<FakeDevice> device;
};

void TestAdapter::readRegisterLogsValue_data()
{
    QTest::addColumn<unsigned>("reg");
    QTest::addColumn<quint16>("value");
    QTest::addColumn<QString>("line");
    QTest::newRow("identifier") << 3u << quint16(0xb821) << "Info: PHY read reg 3 = 0xb821";
    // Registers are logged in decimal and values with four hex digits, so 0x1f has to appear as
    // 0x001f.
    QTest::newRow("padded") << 2u << quint16(0x1f) << "Info: PHY read reg 2 = 0x001f";
}

void TestAdapter::readRegisterLogsValue()
{
    QFETCH(unsigned, reg);
    QFETCH(quint16, value);
    QFETCH(QString, line);
    device->setPhy(0, reg, value);
    // Created after the setup, so that the lines of init stay out of it. The comparison below is
    // with the whole list and also fails on an extra line.
    LogCapture log;
    QCOMPARE(AWAIT(Adapter::get().readRegister(reg)), std::optional<unsigned>(value));
    QCOMPARE(log.all(), QStringList{line});
}

void TestAdapter::writeRegister_data()
{
    QTest::addColumn<unsigned>("value");
    QTest::addColumn<quint16>("writable");
    QTest::addColumn<bool>("verify");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("message");

    // The register starts at 0 and only the bits of the mask can be written: 0x1234 & 0xFFF0
    // leaves 0x1230 to be read back.
    const QString mismatch = "Writing value 0x1234 failed. Register value: 0x1230";
    QTest::newRow("read-back differs, verified")
        << 0x1234u << quint16(0xFFF0) << true << false
        << QStringList{"Info: PHY write reg 3 = 0x1234, read back 0x1230", "Warning: \"" + mismatch + "\""} << mismatch;
    // The register is read back and logged without verification too; the flag only decides whether
    // a difference is a failure. The empty message stands for "error message unchanged".
    QTest::newRow("read-back differs, not verified")
        << 0x1234u << quint16(0xFFF0) << false << true
        << QStringList{"Info: PHY write reg 3 = 0x1234, read back 0x1230"} << QString();
    // Never cut to 16 bits and written: refused before anything is sent.
    QTest::newRow("value above 16 bits refused")
        << 0x11234u << quint16(0xFFFF) << false << false
        << QStringList{"Warning: \"Unable to write register due to: value 70196 is out of range (0 to 65535)\""}
        << "Unable to write register due to: value 70196 is out of range (0 to 65535)";
    QTest::newRow("match") << 0x42u << quint16(0xFFFF) << true << true
                           << QStringList{"Info: PHY write reg 3 = 0x0042, read back 0x0042"} << QString();
}

void TestAdapter::writeRegister()
{
    QFETCH(unsigned, value);
    QFETCH(quint16, writable);
    QFETCH(bool, verify);
    QFETCH(QString, message);
    // Starting from 0 makes the read-back depend on nothing but the written value and the mask.
    device->setPhy(0, 3, 0, writable);
    LogCapture log;
    // A success does not clear the error message, so it may still hold text from an earlier row or
    // test. The rows that expect no error compare with this copy, not with an empty string.
    const QString before = Adapter::get().getErrorMessage();
    QTEST(AWAIT(Adapter::get().writeRegister(3, value, verify)), "result");
    QTEST(log.all(), "lines");
    QCOMPARE(Adapter::get().getErrorMessage(), message.isEmpty() ? before : message);
}

// A read-modify-write is one job: the register is read, only the masked bits change, and the Clause 45
// register is selected once for both; a failed read writes nothing.
void TestAdapter::modifyRegister_data()
{
    QTest::addColumn<int>("selector");
    QTest::addColumn<unsigned>("reg");  // Clause 22 register holding the value (14 behind the MMD selection)
    QTest::addColumn<bool>("readFails");
    QTest::addColumn<QStringList>("exchanges");  // command:register, read-backs of writes included
    QTest::addColumn<std::optional<Adapter::Modification>>("result");

    // Command 10 reads and 11 writes a register; the last read is the read-back. With mask 0x00F0
    // and value 0x0030, 0xA5A5 keeps 0xA505 outside the mask and becomes 0xA535.
    QTest::newRow("Clause 22") << -1 << 18u << false << QStringList{"10:18", "11:18", "10:18"}
                               << std::optional<Adapter::Modification>({0xA5A5, 0xA535});
    // Register 13 selects the MMD, 14 takes the address, 13 switches to data, each write followed
    // by its read-back; then come one read, one write and one read-back of 14. A second selection
    // between read and write would add exchanges and fail the row. The expected values follow from
    // 0x0012: 0x0002 stays outside the mask, and with 0x0030 it becomes 0x0032.
    QTest::newRow("Clause 45") << 31 << 14u << false
                               << QStringList{"11:13", "10:13", "11:14", "10:14", "11:13",
                                              "10:13", "10:14", "11:14", "10:14"}
                               // The stand-in has no MMDs: register 14 still holds the address step's 18.
                               << std::optional<Adapter::Modification>({0x0012, 0x0032});
    QTest::newRow("failed read writes nothing")
        << -1 << 18u << true << QStringList{"10:18"} << std::optional<Adapter::Modification>();
}

void TestAdapter::modifyRegister()
{
    QFETCH(int, selector);
    QFETCH(unsigned, reg);
    QFETCH(bool, readFails);
    QFETCH(QStringList, exchanges);
    QFETCH(std::optional<Adapter::Modification>, result);
    device->setPhy(0, reg, 0xA5A5);
    if (readFails)
        device->setOverride([](const FakeDevice::Exchange& e) -> std::optional<FakeDevice::Reply> {
            // Only reads fail. A write would still be carried out by the built-in model, so a
            // wrong one would show both in the exchange list and in the register value.
            if (e.command() == 10)
                return FakeDevice::Reply{FakeDevice::Reply::Answer, 0, FakeDevice::emptyBuffer(1)};
            return std::nullopt;
        });
    // Drops the exchanges made by init, because the complete sequence is compared at the end.
    device->clearExchanges();
    // The 18 is the register number for Clause 22 and the address inside the MMD for Clause 45.
    // The column reg only tells where the device holds the value afterwards.
    const auto modified = AWAIT(Adapter::get().modifyRegister(selector, 18, 0x00F0, 0x0030, true));
    // QCOMPARE leaves the test on a difference, so the optional is known to hold a value before it
    // is dereferenced below.
    QCOMPARE(modified.has_value(), result.has_value());
    if (result) {
        QCOMPARE(modified->before, result->before);
        QCOMPARE(modified->after, result->after);
        QCOMPARE(device->phy(0, reg), quint16(result->after));
    } else {
        QCOMPARE(device->phy(0, reg), quint16(0xA5A5));
        QVERIFY(Adapter::get().getErrorMessage().startsWith("Unable to read register due to: "));
    }
    // Exchanges answered by the override are recorded as well, which is why the failed read still
    // appears as "10:18".
    QStringList sent;
    for (const FakeDevice::Exchange& e : device->exchanges())
        sent << QStringLiteral("%1:%2").arg(e.command()).arg(e.word(12));
    QCOMPARE(sent, exchanges);
}

void TestAdapter::failuresCarryPrefix_data()
{
    // The prefixes are not built to one pattern: setLinkState, for one, has no "due to". Each row
    // therefore holds the full text.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("message");
    QTest::newRow("getDevices") << "getDevices"
                                << "Unable to get device list due to: Access failed";
    QTest::newRow("readRegister") << "readRegister"
                                  << "Unable to read register due to: Access failed";
    QTest::newRow("writeRegister") << "writeRegister"
                                   << "Unable to write register due to: Access failed";
    QTest::newRow("setLinkState") << "setLinkState"
                                  << "Unable to set link state: Access failed";
    QTest::newRow("getStatistics") << "getStatistics"
                                   << "Unable to get statistics due: Access failed";
    QTest::newRow("getDriverDescription") << "getDriverDescription"
                                          << "Unable to get driver description due to: Access failed";
    QTest::newRow("getDriverVersion") << "getDriverVersion"
                                      << "Unable to get driver version due to: Access failed";
    QTest::newRow("getDeviceName") << "getDeviceName"
                                   << "Unable to get device name due to: Access failed";
}

void TestAdapter::failuresCarryPrefix()
{
    QFETCH(QString, operation);
    QFETCH(QString, message);
    // Set only after init has finished, so its selection and device query still get normal
    // answers.
    device->setOverride(&failAll);
    LogCapture log;
    Adapter& adapter = Adapter::get();
    // The calls return different types, but a failed result is false in a condition for each of
    // them. An operation name that matches no branch leaves this false and fails the check after
    // the chain.
    bool failed = false;
    if (operation == "getDevices")
        failed = !AWAIT(adapter.getDevices());
    else if (operation == "readRegister")
        failed = !AWAIT(adapter.readRegister(1));
    else if (operation == "writeRegister")
        failed = !AWAIT(adapter.writeRegister(1, 2, true));
    else if (operation == "setLinkState")
        failed = !AWAIT(adapter.setLinkState(true));
    else if (operation == "getStatistics")
        failed = !AWAIT(adapter.getStatistics());
    else if (operation == "getDriverDescription")
        failed = !AWAIT(adapter.getDriverDescription());
    else if (operation == "getDriverVersion")
        failed = !AWAIT(adapter.getDriverVersion());
    else if (operation == "getDeviceName")
        failed = !AWAIT(adapter.getDeviceName(-1));
    QVERIFY(failed);
    QCOMPARE(adapter.getErrorMessage(), message);
    // Exactly one warning is expected per failed call, with the message in quotes, as Qt's debug
    // stream prints a QString.
    QCOMPARE(log.all(), QStringList{"Warning: \"" + message + "\""});

    // A later success leaves the message as it is.
    device->setOverride({});
    QVERIFY(AWAIT(adapter.setLinkState(true)));
    QCOMPARE(adapter.getErrorMessage(), message);
}

void TestAdapter::outOfRangeNeverReachesTheDevice_data()
{
    QTest::addColumn<QString>("operation");
    // The Clause 22 rows leave this at 0 and their calls do not use it.
    QTest::addColumn<unsigned>("selector");
    QTest::addColumn<unsigned>("address");
    QTest::addColumn<unsigned>("value");
    QTest::addColumn<QString>("message");  // empty: the access is sent

    const QString read = QStringLiteral("Unable to read register due to: ");
    const QString write = QStringLiteral("Unable to write register due to: ");
    // 0x401F in register 13 would select the data function of MMD 31: the "read" would write.
    QTest::newRow("c45 read, MMD 0x401F")
        << "read45" << 0x401Fu << 5u << 0u << read + "MMD 16415 is out of range (0 to 31)";
    QTest::newRow("c45 read, MMD 32") << "read45" << 32u << 5u << 0u << read + "MMD 32 is out of range (0 to 31)";
    QTest::newRow("c45 write, MMD 32") << "write45" << 32u << 5u << 1u << write + "MMD 32 is out of range (0 to 31)";
    // 0x10000 is the first number that needs a 17th bit; cut to 16 bits it would turn into address
    // 0.
    QTest::newRow("c45 read, address 0x10000")
        << "read45" << 3u << 0x10000u << 0u << read + "register address 65536 is out of range (0 to 65535)";
    QTest::newRow("c45 write, address 0x10000")
        << "write45" << 3u << 0x10000u << 1u << write + "register address 65536 is out of range (0 to 65535)";
    QTest::newRow("c45 write, value 0x10000")
        << "write45" << 3u << 5u << 0x10000u << write + "value 65536 is out of range (0 to 65535)";
    QTest::newRow("c22 read, address 0x10000")
        << "read" << 0u << 0x10000u << 0u << read + "Clause 22 register 65536 is out of range (0 to 31)";
    QTest::newRow("c22 write, address 0x10000")
        << "write" << 0u << 0x10000u << 1u << write + "Clause 22 register 65536 is out of range (0 to 31)";
    // The controller puts the PHY address right above the five register bits: 32 would reach another PHY.
    QTest::newRow("c22 read, register 32")
        << "read" << 0u << 32u << 0u << read + "Clause 22 register 32 is out of range (0 to 31)";
    QTest::newRow("c22 write, register 32")
        << "write" << 0u << 32u << 1u << write + "Clause 22 register 32 is out of range (0 to 31)";
    // Cut to 16 bits this would be the valid value 0xFFFF. The message shows the number as
    // unsigned, not as -1.
    QTest::newRow("c22 write, value 0xFFFFFFFF")
        << "write" << 0u << 3u << 0xFFFFFFFFu << write + "value 4294967295 is out of range (0 to 65535)";
    // The largest numbers that fit are sent.
    QTest::newRow("c45 read, MMD 31, address 0xFFFF") << "read45" << 31u << 0xFFFFu << 0u << QString();
    QTest::newRow("c45 write, value 0xFFFF") << "write45" << 31u << 0xFFFFu << 0xFFFFu << QString();
    QTest::newRow("c22 write, value 0xFFFF") << "write" << 0u << 3u << 0xFFFFu << QString();
}

// An access whose numbers do not fit fails at once with the reason, and nothing reaches the device.
void TestAdapter::outOfRangeNeverReachesTheDevice()
{
    QFETCH(QString, operation);
    QFETCH(unsigned, selector);
    QFETCH(unsigned, address);
    QFETCH(unsigned, value);
    QFETCH(QString, message);
    Adapter& adapter = Adapter::get();
    // Without this the queries of init would be counted and the check for zero exchanges could not
    // pass.
    device->clearExchanges();
    LogCapture log;
    // Both writes below go without verification, so a false result comes from the range check and
    // not from a read-back that differs.
    bool ok = false;
    if (operation == "read45")
        ok = AWAIT(adapter.readRegister45(selector, address)).has_value();
    else if (operation == "write45")
        ok = AWAIT(adapter.writeRegister45(selector, address, value, false));
    else if (operation == "read")
        ok = AWAIT(adapter.readRegister(address)).has_value();
    else
        ok = AWAIT(adapter.writeRegister(address, value, false));

    // The rows within the limits end here: they only need a success and at least one exchange, as
    // the log lines and values are covered by other tests.
    if (message.isEmpty()) {
        QVERIFY(ok);
        QVERIFY(!device->exchanges().isEmpty());
        return;
    }
    QVERIFY(!ok);
    // A refusal that came from the device would have left an exchange behind.
    QCOMPARE(device->exchanges().size(), 0);
    QCOMPARE(adapter.getErrorMessage(), message);
    QCOMPARE(log.all(), QStringList{"Warning: \"" + message + "\""});
}

void TestAdapter::selectAndDeselect()
{
    // Must be set before the selection, because selecting an adapter starts the query for its
    // driver details.
    device->setRegistry(2, "ProviderName", "Tarvik developers");
    Adapter& adapter = Adapter::get();
    QSignalSpy selected(&adapter, &Adapter::selected);
    QSignalSpy deselected(&adapter, &Adapter::deselected);
    LogCapture log;

    // The signal, the index and the first log line are checked without any waiting, so they have
    // to be complete when selectDevice returns. The driver details arrive later and are waited
    // for.
    adapter.selectDevice(2);
    QCOMPARE(selected.size(), 1);
    QCOMPARE(adapter.getSelectedIndex(), 2);
    QCOMPARE(log.all().value(0), "Info: Adapter selected: 2");
    QTRY_COMPARE(log.matching("Adapter driver:").size(), 1);
    // The index becomes the four-digit driver key 0002. DriverVersion was never set for this
    // adapter and shows as "-". The rest of the line is left open.
    QVERIFY(log.matching("Adapter driver:")
                .first()
                .startsWith("Info: Adapter driver: driver key 0002, ProviderName=Tarvik developers, DriverVersion=-"));

    log.clear();
    adapter.selectDevice(2);
    // A selection wrongly repeated would log its driver details with a delay. Waiting for a query
    // issued after it gives such lines time to appear before the log is checked.
    AWAIT(adapter.getDevices());
    QCOMPARE(selected.size(), 1);
    QCOMPARE(log.all(), QStringList());

    adapter.deselectDevice();
    adapter.deselectDevice();
    // Unlike a repeated selection, a repeated deselection does signal again: the second call finds
    // nothing selected and still emits.
    QCOMPARE(deselected.size(), 2);
    QCOMPARE(adapter.getSelectedIndex(), -1);

    // No adapter: the request goes out without one, and the driver's answer decides.
    adapter.selectDevice(5);
    QTRY_COMPARE(log.matching("Unable to get the driver details:"),
                 QStringList{"Warning: Unable to get the driver details: Access failed"});
}

void TestAdapter::deviceNameOfSelectedOrGiven()
{
    device->setConnectionName(0, "Ethernet 2");
    device->setConnectionName(2, "Lab bench");
    Adapter::get().selectDevice(0);
    // -1 asks for the selected adapter, here 0; the next call names adapter 2 directly. The
    // different names show which one was asked.
    QCOMPARE(AWAIT(Adapter::get().getDeviceName(-1)), std::optional<QString>("Ethernet 2"));
    QCOMPARE(AWAIT(Adapter::get().getDeviceName(2)), std::optional<QString>("Lab bench"));
}

void TestAdapter::statisticsLayout()
{
    const auto stats = AWAIT(Adapter::get().getStatistics());
    QVERIFY(stats);
    // The model gives each counter its own value, 200 to 209 for sending and 100 to 107 for
    // receiving, so swapped or shifted fields are noticed.
    QCOMPARE(stats->txGoodFrames, 200u);
    QCOMPARE(stats->txBadFrames, 209u);
    QCOMPARE(stats->rxGoodFrames, 100u);
    QCOMPARE(stats->rxFifoDroppedFrames, 107u);
    QCOMPARE(stats->hiddenMask, 0u);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(stats->counter(i), 200u + i);
    // The numbering continues over both groups: 0 to 9 are the sending counters, 10 to 17 the
    // receiving ones, so counter 17 is 107, the same as rxFifoDroppedFrames.
    for (int i = 0; i < 8; ++i)
        QCOMPARE(stats->counter(10 + i), 100u + i);
}

void TestAdapter::abortBreaksRunningAndQueuedCalls()
{
    device->setPhy(0, 1, 0x7809);
    // Only register reads hang; other commands get their normal answers.
    device->setOverride([](const FakeDevice::Exchange& e) -> std::optional<Reply> {
        if (e.command() == 10)
            return Reply{Reply::Hang, 0, {}};
        return std::nullopt;
    });
    device->clearExchanges();
    Adapter& adapter = Adapter::get();
    QList<QFuture<std::optional<unsigned>>> calls;
    calls << adapter.readRegister(1);
    // The first read must have reached the device before the others are queued, otherwise the
    // abort could find no running call and the test would not cover both cases.
    QTRY_COMPARE(device->exchanges().size(), 1);
    for (int i = 0; i < 3; ++i)
        calls << adapter.readRegister(1);
    LogCapture log;
    adapter.abort();
    for (auto& call : calls)
        QCOMPARE(AWAIT(call), std::nullopt);
    QCOMPARE(adapter.getErrorMessage(), "Unable to read register due to: Command was aborted");
    // One line for each of the four calls: the running one and the three that were waiting.
    QCOMPARE(log.matching("Command was aborted").size(), 4);
    // Still the single exchange of the running call: the queued ones were dropped without being
    // sent.
    QCOMPARE(device->exchanges().size(), 1);

    // The next call runs normally.
    device->setOverride({});
    QCOMPARE(AWAIT(adapter.readRegister(1)), std::optional<unsigned>(0x7809));
}

void TestAdapter::powerSavingSequence_data()
{
    // In the order they are used: the first entry is the state before anything is done, the second
    // the check after the write.
    QTest::addColumn<QList<Result<bool>>>("reads");
    QTest::addColumn<Result<bool>>("write");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QStringList>("turnedOff");
    QTest::addColumn<QStringList>("failures");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("unchecked");

    const auto on = Result<bool>::success(true);
    const auto off = Result<bool>::success(false);
    const auto wrote = Result<bool>::success(true);
    const auto denied = Result<bool>::failure(kNoAdmin);
    const auto unreadable = Result<bool>::failure("Access failed");
    const QString p = "Power saving: Sleep PHY on inactive of \"Ethernet 2\" ";

    // An option that is off is neither written nor listed in the report; it only leaves a log
    // line.
    QTest::newRow("off already") << QList{off} << wrote << false << QStringList() << QStringList()
                                 << QStringList{"Info: " + p + "is off already"} << QStringList();
    QTest::newRow("turned off") << QList{on, off} << wrote << true << QStringList{"Sleep PHY on inactive"}
                                << QStringList()
                                << QStringList{"Info: " + p + "is on, turning it off",
                                               "Info: " + p +
                                                   "turned off and verified, the driver applies it "
                                                   "after the dongle is plugged in again"}
                                << QStringList();
    // An unreadable option is written all the same. Although the log ends with "turned off and
    // verified", turnedOff stays empty, since the option was never seen to be on.
    QTest::newRow("first read fails, then off")
        << QList{unreadable, off} << wrote << true << QStringList() << QStringList()
        << QStringList{"Warning: " + p + "cannot be read: Access failed - trying to turn it off",
                       "Info: " + p +
                           "turned off and verified, the driver applies it after the dongle is plugged in again"}
        << QStringList();
    // The state is read again even after a refused write. That second read gives the "is on" of
    // the failure text, and the write gives the reason in parentheses.
    QTest::newRow("no administrator rights")
        << QList{on, on} << denied << true << QStringList()
        << QStringList{"\"Ethernet 2\": Sleep PHY on inactive is on and cannot be turned off (" + kNoAdmin + ")"}
        << QStringList{"Info: " + p + "is on, turning it off", "Warning: " + p + "cannot be turned off: " + kNoAdmin,
                       "Warning: " + p + "is on and cannot be turned off (" + kNoAdmin + ")"}
        << QStringList();
    // A write that reports success is not believed without the read-back.
    QTest::newRow("still on") << QList{on, on} << wrote << true << QStringList()
                              << QStringList{"\"Ethernet 2\": Sleep PHY on inactive is still on after turning it off"}
                              << QStringList{"Info: " + p + "is on, turning it off",
                                             "Warning: " + p + "is still on after turning it off"}
                              << QStringList();
    // An abort is known by its code: it ends the sequence at once, with nothing written.
    QTest::newRow("aborted") << QList{Result<bool>::abortedResult()} << wrote << false << QStringList() << QStringList()
                             << QStringList() << QStringList();
    // The value has been written by then, but without a verified state the option appears in none
    // of the three lists.
    QTest::newRow("aborted after the write")
        << QList{on, Result<bool>::abortedResult()} << wrote << true << QStringList() << QStringList()
        << QStringList{"Info: " + p + "is on, turning it off"} << QStringList();
    // The same text with another code is an ordinary read failure.
    QTest::newRow("abort text only")
        << QList{Result<bool>::failure("Command was aborted"), off} << wrote << true << QStringList() << QStringList()
        << QStringList{"Warning: " + p + "cannot be read: Command was aborted - trying to turn it off",
                       "Info: " + p +
                           "turned off and verified, the driver applies it after the dongle is plugged in again"}
        << QStringList();
    // A state that cannot be read is not reported as on.
    QTest::newRow("read back fails")
        << QList{on, unreadable} << wrote << true << QStringList() << QStringList()
        << QStringList{"Info: " + p + "is on, turning it off", "Warning: " + p + "cannot be read back (Access failed)"}
        << QStringList{"\"Ethernet 2\": Sleep PHY on inactive cannot be read back (Access failed)"};
}

void TestAdapter::powerSavingSequence()
{
    QFETCH(QList<Result<bool>>, reads);
    QFETCH(Result<bool>, write);
    QFETCH(bool, written);
    QList<bool> writes;
    LogCapture log;
    // Calls the sequence directly with one scripted option, so neither the device nor the
    // selection plays a part. The quotes belong to the label and return in the log lines and
    // failures.
    const auto report =
        Adapter::turnOffPowerSaving("\"Ethernet 2\"", {scriptedOption("Sleep PHY on inactive", reads, write, &writes)});
    QTEST(report.turnedOff, "turnedOff");
    QTEST(report.failures, "failures");
    QTEST(report.unchecked, "unchecked");
    QTEST(log.all(), "lines");
    // The only value that may be written is false, and at most once.
    QCOMPARE(writes, written ? QList<bool>{false} : QList<bool>());
}

void TestAdapter::disablePowerSaving()
{
    device->setConnectionName(0, "Ethernet 2");
    device->setRegistry(0, "SleepPhyOnLinkDown", "1");
    device->setRegistry(0, "*SelectiveSuspend", "0");
    LogCapture log;
    const auto report = AWAIT(Adapter::get().disablePowerSaving());
    QCOMPARE(report.turnedOff, QStringList{"Sleep PHY on inactive"});
    QCOMPARE(report.failures, QStringList());
    // Two lines for the option that was on, "is on" and "turned off and verified", and one for the
    // option that was off already.
    QCOMPARE(log.matching("Power saving:").size(), 3);
    QVERIFY(log.contains("Info: Power saving: Selective Suspend of \"Ethernet 2\" is off already"));
}

void TestAdapter::disablePowerSavingWithoutAdminRights()
{
    // No connection name: the label falls back to the index.
    device->setRegistry(0, "SleepPhyOnLinkDown", "1");
    device->setRegistry(0, "*SelectiveSuspend", "1");
    // The presence of this file in the device's folder makes writes to the emulated registry fail
    // for lack of rights, while reads still work. The folder is private to this device, so later
    // tests are not affected.
    createFile(device->directory() + "/registry.noadmin");
    const auto report = AWAIT(Adapter::get().disablePowerSaving());
    QCOMPARE(report.turnedOff, QStringList());
    QCOMPARE(report.failures,
             (QStringList{"adapter 0: Sleep PHY on inactive is on and cannot be turned off (" + kNoAdmin + ")",
                          "adapter 0: Selective Suspend is on and cannot be turned off (" + kNoAdmin + ")"}));
}

void TestAdapter::disablePowerSavingAborted()
{
    // The option is on, so a sequence that ran in spite of the abort would have something to put
    // into the report.
    device->setRegistry(0, "SleepPhyOnLinkDown", "1");
    device->setOverride([](const FakeDevice::Exchange& e) -> std::optional<Reply> {
        if (e.command() == 10)
            return Reply{Reply::Hang, 0, {}};
        return std::nullopt;
    });
    device->clearExchanges();
    auto hung = Adapter::get().readRegister(0);
    QTRY_COMPARE(device->exchanges().size(), 1);
    // Issued while the read hangs in the device, so the sequence is still waiting when the abort
    // comes. It must end with an empty report, not with failures.
    auto report = Adapter::get().disablePowerSaving();
    Adapter::get().abort();
    QCOMPARE(AWAIT(hung), std::nullopt);
    const auto r = AWAIT(report);
    QVERIFY(r.turnedOff.isEmpty());
    QVERIFY(r.failures.isEmpty());
    // The one exchange is the hung read; the sequence itself sent nothing.
    QCOMPARE(device->exchanges().size(), 1);
}

void TestAdapter::exitWithCallInProgress()
{
    // The usual device goes first, then start() of the new one points the service to its own
    // folder.
    device.reset();
    // Outlives the service: never destroyed.
    auto* hanging = new FakeDevice;
    QVERIFY(hanging->start());
    hanging->setOverride([](const FakeDevice::Exchange&) { return std::optional<Reply>(Reply{Reply::Hang, 0, {}}); });
    auto running = Adapter::get().readRegister(1);
    // Makes sure that one call is really inside the device before the next is queued, so that the
    // exit meets both a running and a waiting call.
    QTRY_COMPARE(hanging->exchanges().size(), 1);
    auto queued = Adapter::get().readRegister(2);
    // Neither future is waited for: the device never answers, so waiting here would block until
    // the time limit.
    Q_UNUSED(running);
    Q_UNUSED(queued);
}

// Runs the tests on a QCoreApplication, so an event loop exists for the waits but no display is
// needed. The class with Q_OBJECT is defined in this source file, hence the moc output included
// below.
QTEST_GUILESS_MAIN(TestAdapter)
#include "tst_adapter.moc"
