// The driver access object against a scripted device: request bytes, answer parsing, broken
// answers, errors of the device seam, the slow-call limit, registry values and cancellation.

#include "boundedawait.h"
#include "fakedevice.h"
#include "logcapture.h"

#include "lan9500/devicefile.h"
#include "lan9500/emulated/devicefile_emulated.h"
#include "lan9500/lan9500driver.h"
#include "lan9500/lan9500driver_p.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <thread>

using lan9500::ErrorCode;
using lan9500::Lan9500Driver;
using Reply = FakeDevice::Reply;

namespace {

// Controllable clock: the driver reads it once before and once after the device call.
std::int64_t clockNow = 0;
// Amount by which one reading moves the clock on. Two readings in a row therefore lie exactly this
// far apart: starting at 1000 with a step of 501, they give 1000 and 1501.
std::int64_t clockStep = 0;
std::int64_t steppingClock()
{
    const std::int64_t now = clockNow;
    clockNow += clockStep;
    return now;
}

// Narrows an override to one command. A null optional for the others leaves them to the fake
// device's ordinary handling, so a test can break a single step of an operation and let the rest
// succeed.
std::optional<Reply> answerFor(std::uint32_t command, const FakeDevice::Exchange& exchange, const Reply& reply)
{
    if (exchange.command() == command)
        return reply;
    return std::nullopt;
}

const QString kNotAvailable =
    QStringLiteral("LAN9500 driver is not available (ERROR_FILE_NOT_FOUND), check that the driver is installed and the "
                   "adapter is plugged in");
// Prefix of the errors the device reports for an exchange, as opposed to failures to open it. The
// tests append the expected system message, or the bare number if there is no message.
const QString kIoctlError = QStringLiteral("Error in DeviceIoControl (IOCTL_LAN9500_MP_ACCESS): ");
// The one error expected for an answer of the wrong length, however much of it arrived.
const QString kBroken = kIoctlError + QStringLiteral("A device attached to the system is not functioning. (31)");

}  // namespace

// Each test runs the real driver against a fake device and judges it from two sides: the result
// handed back to the caller, and the exchanges the device recorded. The second side shows what was
// sent, in which order, and what was held back after a failure. Tests with a _data function run
// once per row. Where a call may hang, it runs in a bounded thread that shares ownership of the
// driver and the result.
class TestLan9500Driver : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each data row as well as before each plain test. Adapters 0 and 3
    // are the ones present, which is why the rows use those numbers for calls that should reach an
    // adapter.
    void init()
    {
        device = std::make_unique<FakeDevice>();
        QVERIFY(device->start());
        device->setPresent({0, 3});
    }
    void cleanup()
    {
        // Undone here and not at the end of slowCall, because a failing QCOMPARE returns from the
        // test function at once and the stepping clock would stay installed for the tests after
        // it.
        lan9500::detail::setClock(nullptr);
        device.reset();
    }

    void requestLayout_data();
    void requestLayout();
    void adapterBitmap();
    void textResult_data();
    void textResult();
    void status_data();
    void status();
    void frameError_data();
    void frameError();
    void brokenAnswer_data();
    void brokenAnswer();
    void deviceMissing();
    void openErrnoMapping_data();
    void openErrnoMapping();
    void accessDeniedOpen();
    void systemMessageForm();
    void slowCall_data();
    void slowCall();
    void statisticsStopsAfterFailedTx();
    void writeReturnsReadBack();
    void failedWriteSkipsReadBack();
    void registryReadAndWrite();
    void registryWithoutAdminRights();
    void connectionNameAndSummary();
    void cancelPendingBreaksHungCall();
    void hungExchangeEndsTheCallAfterItsTimeOut_data();
    void hungExchangeEndsTheCallAfterItsTimeOut();
    void sequenceWaitsForTheAdapterLock_data();
    void sequenceWaitsForTheAdapterLock();
    void cancelPendingEndsTheWaitForTheLock();

private:
    // Created by init and destroyed by cleanup, so an override or a recorded exchange of one row
    // is gone before the next row starts.
    std::unique_ptr<FakeDevice> device;
};

// The request begins with four 32-bit words at offsets 0, 4, 8 and 12 (kind, command, adapter,
// argument), and a payload follows at 16. Reads send the full 4096 bytes. Writes send just header
// and payload, so 2 payload bytes give an input size of 18 and 4 give 20.
void TestLan9500Driver::requestLayout_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("adapter");
    QTest::addColumn<quint32>("kind");
    QTest::addColumn<quint32>("command");
    QTest::addColumn<quint32>("adapterField");
    QTest::addColumn<quint32>("argument");
    QTest::addColumn<quint32>("inputSize");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("readPhy adapter 3") << "readPhy" << 3 << 0x00020001u << 10u << 3u << 2u << 4096u << QByteArray();
    // Without an adapter the kind word changes and the adapter field is 0, so the negative number
    // itself is not sent. Only the kind tells this request from one for adapter 0.
    QTest::newRow("readPhy no adapter") << "readPhy" << -1 << 0x00010002u << 10u << 0u << 2u << 4096u << QByteArray();
    QTest::newRow("writePhy 16-bit payload")
        << "writePhy" << 3 << 0x00020001u << 11u << 3u << 2u << 18u << QByteArray::fromHex("3412");
    // Payloads are little-endian: 0x12345678 goes out as the bytes 78 56 34 12.
    QTest::newRow("writeRegister 32-bit payload")
        << "writeRegister" << 0 << 0x00020001u << 9u << 0u << 0x114u << 20u << QByteArray::fromHex("78563412");
    // The boolean travels as a 32-bit value, hence four payload bytes and not one.
    QTest::newRow("link up") << "linkUp" << 0 << 0x00020001u << 22u << 0u << 0u << 20u
                             << QByteArray::fromHex("01000000");
    QTest::newRow("link down no adapter")
        << "linkDown" << -5 << 0x00010002u << 22u << 0u << 0u << 20u << QByteArray::fromHex("00000000");
    QTest::newRow("link mode") << "linkMode" << 0 << 0x00020001u << 16u << 0u << 0u << 20u
                               << QByteArray::fromHex("02000000");
    // adapterIndices takes no adapter, so the -1 in this row is not used. The request still
    // carries the kind of an adapter request, with 0 in the adapter field.
    QTest::newRow("adapter list uses adapter 0")
        << "adapterIndices" << -1 << 0x00020001u << 17u << 0u << 0u << 4096u << QByteArray();
}

void TestLan9500Driver::requestLayout()
{
    QFETCH(QString, operation);
    QFETCH(int, adapter);
    Lan9500Driver driver;
    if (operation == "readPhy")
        driver.readPhy(adapter, 2);
    else if (operation == "writePhy")
        driver.writePhy(adapter, 2, 0x1234);
    else if (operation == "writeRegister")
        driver.writeRegister(adapter, 0x114, 0x12345678);
    else if (operation == "linkUp")
        driver.setLinkState(adapter, true);
    else if (operation == "linkDown")
        driver.setLinkState(adapter, false);
    else if (operation == "linkMode")
        driver.setLinkMode(adapter, lan9500::LinkMode::Csma);
    else if (operation == "adapterIndices")
        driver.adapterIndices();

    // Only the first exchange is compared, because a write is followed by a read-back that has a
    // layout of its own.
    const auto exchanges = device->exchanges();
    QVERIFY(!exchanges.isEmpty());
    const auto& first = exchanges.first();
    // Control code and output size are the same for every operation in the table; the input size
    // is what varies.
    QCOMPARE(first.code, 0x00122400u);
    QCOMPARE(first.outputSize, 4096u);
    QTEST(first.inputSize, "inputSize");
    QTEST(first.word(0), "kind");
    QTEST(first.word(4), "command");
    QTEST(first.word(8), "adapterField");
    QTEST(first.word(12), "argument");
    QFETCH(QByteArray, payload);
    // For rows without a payload this compares two empty arrays, and the check for zeros below
    // then covers everything after the 16 header bytes.
    QCOMPARE(first.input.mid(16, payload.size()), payload);
    // Nothing but the header and the payload is set.
    QCOMPARE(first.input.mid(16 + payload.size()).count('\0'), first.input.size() - 16 - payload.size());
}

// The answer holds the adapters as a bitmap of 32-bit words from offset 16, so an index is 32 *
// word + bit. Bit 1 of the word at offset 20 is 32 * 1 + 1 = 33. The word at offset 28 would start
// at index 96, and setting all its bits must add nothing to the list.
void TestLan9500Driver::adapterBitmap()
{
    device->setOverride([](const FakeDevice::Exchange& e) {
        QByteArray buffer = FakeDevice::emptyBuffer();
        FakeDevice::putU32(buffer, 16, 1u << 0);
        FakeDevice::putU32(buffer, 20, 1u << 1);     // index 33
        FakeDevice::putU32(buffer, 28, 0xFFFFFFFF);  // beyond index 95: ignored
        return answerFor(17, e, Reply{Reply::Answer, 0, buffer});
    });
    Lan9500Driver driver;
    const auto result = driver.adapterIndices();
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.value, (QList<unsigned>{0, 33}));
}

void TestLan9500Driver::textResult_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("expected");

    // 2040 UTF-16 characters take 4080 bytes, which is all that a 4096-byte buffer has left after
    // its 16-byte header. With no terminator to find, the parser has to stop at the end of the
    // buffer and still keep the last character.
    QByteArray full = FakeDevice::emptyBuffer();
    FakeDevice::putText(full, QString(2040, QLatin1Char('k')), false);
    QTest::newRow("4080 bytes without terminator") << full << QString(2040, QLatin1Char('k'));

    // An empty text is a successful result, not an error: the test also requires ok() for this
    // row.
    QTest::newRow("starts with zero") << FakeDevice::emptyBuffer() << QString();

    // The last two characters lie outside ASCII, and the euro sign outside Latin-1 too, so a
    // conversion through single bytes would show up here.
    QByteArray unicode = FakeDevice::emptyBuffer();
    FakeDevice::putText(unicode, QStringLiteral("{4d36e972}\\0007 \u00e9\u20ac"));
    QTest::newRow("UTF-16 text") << unicode << QStringLiteral("{4d36e972}\\0007 \u00e9\u20ac");
}

void TestLan9500Driver::textResult()
{
    QFETCH(QByteArray, answer);
    device->setOverride([answer](const FakeDevice::Exchange& e) {
        return answerFor(19, e, Reply{Reply::Answer, 0, answer});
    });
    Lan9500Driver driver;
    const auto result = driver.adapterRegistryKey(0);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QTEST(result.value, "expected");
}

// Status 1 has a plain text, while other non-zero values are quoted in the message. The row with
// all bits set pins the number as unsigned; read as signed it would appear as -1.
void TestLan9500Driver::status_data()
{
    QTest::addColumn<quint32>("status");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("code");
    const int failed = int(ErrorCode::DriverStatus);
    QTest::newRow("0") << 0u << QString() << int(ErrorCode::None);
    QTest::newRow("1") << 1u << "Access failed" << failed;
    QTest::newRow("2") << 2u << "Access failed: Other Error (status 2)" << failed;
    QTest::newRow("all bits") << 0xFFFFFFFFu << "Access failed: Other Error (status 4294967295)" << failed;
}

void TestLan9500Driver::status()
{
    QFETCH(quint32, status);
    device->setPhy(0, 3, 0xb821);
    // Status 0 leaves the exchange to the fake device, which answers with the register value set
    // above. Any other status comes with an otherwise empty buffer, and the result must then hold
    // 0 along with the error.
    device->setOverride([status](const FakeDevice::Exchange&) -> std::optional<Reply> {
        if (status == 0)
            return std::nullopt;
        return Reply{Reply::Answer, 0, FakeDevice::emptyBuffer(status)};
    });
    Lan9500Driver driver;
    const auto result = driver.readPhy(0, 3);
    QTEST(result.error, "error");
    QTEST(int(result.code), "code");
    QCOMPARE(result.value, status == 0 ? 0xb821 : 0);
}

// These errors come from the frame around the answer, not from the status word inside the buffer.
// Code 995 stands apart: it gets its own text without the prefix and counts as an abort, so
// callers can tell a cancelled call from a failing device.
void TestLan9500Driver::frameError_data()
{
    QTest::addColumn<quint32>("systemError");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("code");
    const int failure = int(ErrorCode::DeviceFailure);
    QTest::newRow("bad lengths") << 87u << kIoctlError + "The parameter is incorrect. (87)" << failure;
    QTest::newRow("unknown code") << 1u << kIoctlError + "Incorrect function. (1)" << failure;
    QTest::newRow("aborted") << 995u << "Command was aborted" << int(ErrorCode::Aborted);
    // A code without a known message leaves just the number, with no brackets around it.
    QTest::newRow("no message text") << 54321u << kIoctlError + "54321" << failure;
    // The message itself contains %1, which must come through untouched. Building the text with
    // chained QString::arg calls would put the 193 into that place instead of into the brackets.
    QTest::newRow("message with an insert")
        << 193u << kIoctlError + "%1 is not a valid Win32 application. (193)" << failure;
}

void TestLan9500Driver::frameError()
{
    QFETCH(quint32, systemError);
    device->setOverride([systemError](const FakeDevice::Exchange&) {
        return std::optional<Reply>(Reply{Reply::Answer, systemError, FakeDevice::emptyBuffer()});
    });
    Lan9500Driver driver;
    const auto result = driver.readPhy(0, 1);
    QTEST(result.error, "error");
    QTEST(int(result.code), "code");
}

void TestLan9500Driver::brokenAnswer_data()
{
    QTest::addColumn<QByteArray>("raw");
    // A complete frame is these 8 bytes followed by a 4096-byte buffer. The rows stop short of
    // that at 0, 3, 8, 1008 and 4103 bytes.
    QByteArray header(8, '\0');
    QTest::newRow("no answer") << QByteArray();
    QTest::newRow("half a header") << QByteArray(3, '\0');
    QTest::newRow("header only") << header;
    QTest::newRow("cut-off buffer") << header + QByteArray(1000, '\x55');
    QTest::newRow("one byte short") << header + QByteArray(4095, '\0');
}

void TestLan9500Driver::brokenAnswer()
{
    QFETCH(QByteArray, raw);
    device->setPhy(0, 1, 0x7809);
    // Captured by reference so that one override serves both halves of the test: the first read
    // gets the cut-off frame, and once the flag is cleared the second read reaches the register
    // value 0x7809.
    std::atomic<bool> broken{true};
    device->setOverride([raw, &broken](const FakeDevice::Exchange&) -> std::optional<Reply> {
        if (!broken)
            return std::nullopt;
        return Reply{Reply::Raw, 0, raw};
    });
    Lan9500Driver driver;
    const auto result = driver.readPhy(0, 1);
    QCOMPARE(result.error, kBroken);
    // Nothing from a partial buffer may leak into the value, for example the 0x55 filling of the
    // cut-off row.
    QCOMPARE(result.value, 0);

    // The next exchange is not affected.
    broken = false;
    const auto again = driver.readPhy(0, 1);
    QVERIFY2(again.ok(), qPrintable(again.error));
    QCOMPARE(again.value, 0x7809);
}

void TestLan9500Driver::deviceMissing()
{
    QTemporaryDir empty(QStringLiteral("/tmp/tvk-empty-XXXXXX"));
    // The driver looks for its device in the directory named by this variable, so an empty
    // directory stands for a driver that is not installed.
    qputenv("TARVIK_DEVICE_DIR", empty.path().toLocal8Bit());
    Lan9500Driver driver;
    QCOMPARE(driver.readPhy(0, 1).error, kNotAvailable);
    QCOMPARE(int(driver.readPhy(0, 1).code), int(ErrorCode::NotFound));

    // A file in place of the socket is no device either.
    QFile file(empty.path() + "/LAN9500_IOCTL");
    // Opening for writing creates the file. It has the name the driver looks for but cannot be
    // connected to, and must give the same error as a missing one.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(driver.adapterIndices().error, kNotAvailable);

    // A path longer than a socket address can hold.
    qputenv("TARVIK_DEVICE_DIR", QByteArray("/tmp/") + QByteArray(120, 'x'));
    QCOMPARE(driver.readPhy(0, 1).error,
             "Unable to open the LAN9500 driver: The filename or extension is too long. (206)");
}

// Absence in its three forms becomes 2 and a refusal becomes 5, the two codes with a text of their
// own. Any other errno is kept and marked with kErrnoFlag, so that its number cannot be mistaken
// for a system error code of the same value.
void TestLan9500Driver::openErrnoMapping_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<quint32>("code");
    QTest::newRow("ENOENT") << ENOENT << 2u;
    QTest::newRow("ECONNREFUSED") << ECONNREFUSED << 2u;
    QTest::newRow("ENOTDIR") << ENOTDIR << 2u;
    QTest::newRow("EACCES") << EACCES << 5u;
    QTest::newRow("EPERM") << EPERM << 5u;
    QTest::newRow("EMFILE") << EMFILE << (lan9500::device::kErrnoFlag | EMFILE);
}

// Checks both steps of reporting a failed open: errno to code, then code to the text shown to the
// user. The expected text is picked by the code, as only 2 and 5 have fixed sentences.
void TestLan9500Driver::openErrnoMapping()
{
    QFETCH(int, error);
    QFETCH(quint32, code);
    QCOMPARE(lan9500::device::systemErrorFromOpenErrno(error), code);
    const QString text = lan9500::detail::openErrorText(code);
    if (code == 2)
        QCOMPARE(text, kNotAvailable);
    else if (code == 5)
        QCOMPARE(text, "Unable to open the LAN9500 driver, access denied. Run this application as Administrator");
    else
        QCOMPARE(text, "Unable to open the LAN9500 driver: " + lan9500::systemMessage(code));
}

void TestLan9500Driver::accessDeniedOpen()
{
    // Root passes permission checks, so the open would succeed and the test would fail for no
    // fault of the driver.
    if (::geteuid() == 0)
        QSKIP("file permissions do not refuse root");
    // Without the execute bit on the directory, nothing inside it can be reached by path, although
    // the device is still running.
    QFile::setPermissions(device->directory(), QFileDevice::ReadOwner);
    Lan9500Driver driver;
    const auto result = driver.readPhy(0, 1);
    // Restored before the comparisons, because a failing one leaves the function at once and the
    // directory would stay locked while the device is torn down.
    QFile::setPermissions(device->directory(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(result.error, "Unable to open the LAN9500 driver, access denied. Run this application as Administrator");
    QCOMPARE(int(result.code), int(ErrorCode::AccessDenied));
}

// A message ends with its code in brackets, and a code without text is just the number. The
// wording for an errno comes from the system, so only its ending is compared, together with the
// absence of a leading blank that an empty text would leave.
void TestLan9500Driver::systemMessageForm()
{
    QCOMPARE(lan9500::systemMessage(5), "Access is denied. (5)");
    QCOMPARE(lan9500::systemMessage(777777), "777777");
    const QString fromErrno = lan9500::systemMessage(lan9500::device::kErrnoFlag | EMFILE);
    QVERIFY2(fromErrno.endsWith(QStringLiteral(" (%1)").arg(lan9500::device::kErrnoFlag | EMFILE)),
             qPrintable(fromErrno));
    QVERIFY(!fromErrno.startsWith(' '));
}

// The limit itself is still allowed: 500 ms stays silent and 501 ms warns. A failed call is timed
// as well, and its warning names adapter -1 as the caller gave it, although the request carries 0
// in that field.
void TestLan9500Driver::slowCall_data()
{
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<int>("adapter");
    QTest::addColumn<quint32>("status");
    QTest::addColumn<QString>("warning");
    QTest::newRow("500 ms") << qint64(500) << 0 << 0u << QString();
    QTest::newRow("501 ms") << qint64(501) << 0 << 0u
                            << "Warning: Slow driver call: command 10 of adapter 0 took 501 ms";
    QTest::newRow("failed call, no adapter")
        << qint64(2500) << -1 << 1u << "Warning: Slow driver call: command 10 of adapter -1 took 2500 ms";
}

void TestLan9500Driver::slowCall()
{
    QFETCH(qint64, elapsed);
    QFETCH(int, adapter);
    QFETCH(quint32, status);
    QFETCH(QString, warning);
    if (status != 0)
        device->setOverride([status](const FakeDevice::Exchange&) {
            return std::optional<Reply>(Reply{Reply::Answer, 0, FakeDevice::emptyBuffer(status)});
        });
    // The first reading returns 1000 and the second 1000 + elapsed, so the measured time is exact
    // and the test does not have to wait for it.
    clockNow = 1000;
    clockStep = elapsed;
    lan9500::detail::setClock(&steppingClock);
    LogCapture log;
    Lan9500Driver driver;
    driver.readPhy(adapter, 0);
    const QStringList slow = log.matching("Slow driver call");
    // Comparing the whole list also catches a warning that is logged twice.
    QCOMPARE(slow, warning.isEmpty() ? QStringList() : QStringList{warning});
}

// Reading the statistics takes two exchanges, command 13 for the tx counters and then 12 for the
// rx counters. The fake device counts up from 200 for tx and from 100 for rx, so swapped or
// shifted entries are noticed.
void TestLan9500Driver::statisticsStopsAfterFailedTx()
{
    Lan9500Driver driver;
    const auto good = driver.statistics(0);
    QVERIFY2(good.ok(), qPrintable(good.error));
    QCOMPARE(good.value.tx[0], 200u);
    QCOMPARE(good.value.tx[11], 211u);
    QCOMPARE(good.value.rx[0], 100u);
    QCOMPARE(good.value.rx[9], 109u);
    QCOMPARE(good.value.unavailable, 0u);
    QCOMPARE(device->commands(), (QList<std::uint32_t>{13, 12}));

    // Forgets the exchanges of the good call, so the list compared at the end shows only what the
    // failing call sent: 13, with no 12 after it.
    device->clearExchanges();
    device->setOverride([](const FakeDevice::Exchange& e) {
        return answerFor(13, e, Reply{Reply::Answer, 0, FakeDevice::emptyBuffer(1)});
    });
    const auto failed = driver.statistics(0);
    QCOMPARE(failed.error, "Access failed");
    QCOMPARE(device->commands(), (QList<std::uint32_t>{13}));
}

void TestLan9500Driver::writeReturnsReadBack()
{
    device->setPhy(0, 3, 0, 0xFFF0);  // low four bits read-only
    Lan9500Driver driver;
    // The result is what the register holds after the write, fetched with command 10, and not the
    // value passed in. With the mask 0xFFF0, 0x1234 becomes 0x1230.
    const auto result = driver.writePhy(0, 3, 0x1234);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.value, 0x1230);
    QCOMPARE(device->commands(), (QList<std::uint32_t>{11, 10}));
}

void TestLan9500Driver::failedWriteSkipsReadBack()
{
    // Fails the PHY write (11) and the register write (9) and leaves reads working, so a read-back
    // sent in spite of the failure would appear in the command list.
    device->setOverride([](const FakeDevice::Exchange& e) -> std::optional<Reply> {
        if (e.command() == 11 || e.command() == 9)
            return Reply{Reply::Answer, 0, FakeDevice::emptyBuffer(9)};
        return std::nullopt;
    });
    Lan9500Driver driver;
    QCOMPARE(driver.writePhy(0, 3, 1).error, "Access failed: Other Error (status 9)");
    QCOMPARE(driver.writeRegister(0, 0x100, 1).error, "Access failed: Other Error (status 9)");
    QCOMPARE(device->commands(), (QList<std::uint32_t>{11, 9}));
}

void TestLan9500Driver::registryReadAndWrite()
{
    device->setRegistry(0, "SleepPhyOnLinkDown", "1");
    device->setRegistry(0, "*SelectiveSuspend", "0");
    device->setRegistry(0, "DriverDesc", "LAN9500 USB 10BASE-T1S Adapter");
    Lan9500Driver driver;

    QCOMPARE(driver.driverDescription(0).value, "LAN9500 USB 10BASE-T1S Adapter");
    QCOMPARE(driver.sleepPhyOnLinkDown(0).value, true);
    const auto suspend = driver.selectiveSuspend(0);
    // Checked separately because false could also be the value of a failed read.
    QVERIFY(suspend.ok());
    QCOMPARE(suspend.value, false);
    QCOMPARE(driver.driverVersionText(0).error, "Driver does not contain expected keys");

    const auto written = driver.setSleepPhyOnLinkDown(0, false);
    QVERIFY2(written.ok(), qPrintable(written.error));
    // Reads the stored file directly, so the check of the write does not lean on the driver's own
    // reading. The value has to be the text 0, not a boolean.
    QSettings ini(device->directory() + "/registry.ini", QSettings::IniFormat);
    const QString group = "HKLM/SYSTEM/CurrentControlSet/Control/Class/0000/";
    QCOMPARE(ini.value(group + "SleepPhyOnLinkDown"), QVariant(QStringLiteral("0")));
    QCOMPARE(driver.sleepPhyOnLinkDown(0).value, false);

    // A value that is not there is never created.
    const auto missing = driver.setDriverRegistryValue("NoSuchValue", QStringLiteral("1"), 0);
    QCOMPARE(missing.error, "Driver does not contain expected keys");
    QCOMPARE(int(missing.code), int(ErrorCode::MissingValue));
    // Makes QSettings take in changes made to the file since it was loaded; without this the check
    // could pass on old contents.
    ini.sync();
    QVERIFY(!ini.contains(group + "NoSuchValue"));

    // The key query failing ends the registry access early.
    QCOMPARE(driver.driverDescription(7).error, "Access failed");
}

void TestLan9500Driver::registryWithoutAdminRights()
{
    device->setRegistry(0, "*SelectiveSuspend", "1");
    // The presence of this file makes registry writes fail for lack of rights, while reads go on
    // working. The last check relies on that to show that the old value is still there.
    QFile flag(device->directory() + "/registry.noadmin");
    QVERIFY(flag.open(QIODevice::WriteOnly));
    flag.close();
    Lan9500Driver driver;
    const auto written = driver.setSelectiveSuspend(0, false);
    QCOMPARE(written.error, "Value did not change, elevated priviledges required");
    QCOMPARE(int(written.code), int(ErrorCode::AccessDenied));
    QCOMPARE(driver.selectiveSuspend(0).value, true);
}

// A name that was never set and one that was removed give two different errors. In the summary a
// missing registry value keeps its place as a dash, so the reader sees that it was looked for, and
// the summary as a whole still succeeds.
void TestLan9500Driver::connectionNameAndSummary()
{
    Lan9500Driver driver;
    QCOMPARE(driver.connectionName(0).error, "Driver does not contain expected keys");
    device->setConnectionName(0, "Ethernet 2");
    QCOMPARE(driver.connectionName(0).value, "Ethernet 2");
    device->removeConnectionName(0);
    QCOMPARE(driver.connectionName(0).error, "Register does not contain expected keys");

    device->setRegistry(0, "ProviderName", "Tarvik developers");
    device->setRegistry(0, "DriverVersion", "2.1.0.7");
    device->setRegistry(0, "*SelectiveSuspend", "1");
    const auto summary = driver.diagnosticSummary(0);
    QVERIFY2(summary.ok(), qPrintable(summary.error));
    QCOMPARE(summary.value,
             "driver key 0000, ProviderName=Tarvik developers, DriverVersion=2.1.0.7, DriverDate=-, InfPath=-, "
             "*SelectiveSuspend=1, *SSIdleTimeout=-, SleepPhyOnLinkDown=-, loaded driver 1.2.3.4, "
             "location Port_#0001.Hub_#0000");

    // Version and location failing leave their parts out.
    device->setOverride([](const FakeDevice::Exchange& e) -> std::optional<Reply> {
        if (e.command() == 7 || e.command() == 18)
            return Reply{Reply::Answer, 0, FakeDevice::emptyBuffer(1)};
        return std::nullopt;
    });
    // Unlike a missing registry value, a failed version or location query leaves no dash behind,
    // so the text ends with the last registry value.
    QVERIFY(driver.diagnosticSummary(0).value.endsWith("SleepPhyOnLinkDown=-"));
}

void TestLan9500Driver::cancelPendingBreaksHungCall()
{
    // Shared with the caller thread, which outlives the test if the call is never broken off.
    auto driverRef = std::make_shared<Lan9500Driver>();
    driverRef->cancelPending();  // idle: nothing to break off, and no later call is affected
    device->setOverride([](const FakeDevice::Exchange& e) { return answerFor(10, e, Reply{Reply::Hang, 0, {}}); });
    auto result = std::make_shared<lan9500::Result<std::uint16_t>>();
    testwait::BoundedThread caller([driverRef, result] { *result = driverRef->readPhy(0, 1); });
    // Waits until the request has reached the device. A cancel sent earlier would find the driver
    // idle and have no effect, and the read would then hang.
    QTRY_COMPARE(device->exchanges().size(), 1);
    driverRef->cancelPending();
    QVERIFY2(caller.joinWithin(), "the cancelled call did not return");
    QCOMPARE(result->error, "Command was aborted");
    QVERIFY(result->aborted());

    // The same driver object must work again after a cancelled call, so the cancellation may not
    // stick to it.
    device->setOverride({});
    QVERIFY(driverRef->readPhy(0, 1).ok());
}

// A dongle that does not answer: the exchange is broken off after the call's time-out, the rest of the call
// is not sent, and the next call goes out as usual.
void TestLan9500Driver::hungExchangeEndsTheCallAfterItsTimeOut_data()
{
    QTest::addColumn<std::uint32_t>("hungCommand");
    QTest::addColumn<QList<std::uint32_t>>("sent");
    QTest::newRow("read") << 10u << QList<std::uint32_t>{10};
    QTest::newRow("write, no read-back") << 11u << QList<std::uint32_t>{11};
    // The write gets through and its read-back hangs. If the read after it were still sent, the
    // list would end in a second 10.
    QTest::newRow("read-back, the later read not sent") << 10u << QList<std::uint32_t>{11, 10};
}

void TestLan9500Driver::hungExchangeEndsTheCallAfterItsTimeOut()
{
    QFETCH(std::uint32_t, hungCommand);
    QFETCH(QList<std::uint32_t>, sent);
    auto driverRef = std::make_shared<Lan9500Driver>();
    device->setOverride([hungCommand](const FakeDevice::Exchange& e) {
        return answerFor(hungCommand, e, Reply{Reply::Hang, 0, {}});
    });
    auto results = std::make_shared<QList<lan9500::Result<std::uint16_t>>>();
    // The expected list decides which operation runs first, so a row needs no extra column for it.
    const bool write = sent.first() == 11;
    testwait::BoundedThread caller([driverRef, results, write] {
        // One call of two operations: a write (with its read-back) or a read, then a read.
        const Lan9500Driver::CallScope call(*driverRef, driverRef->cancelTicket(), 150);
        *results << (write ? driverRef->writePhy(0, 18, 0x1234) : driverRef->readPhy(0, 2));
        *results << driverRef->readPhy(0, 3);
    });
    QVERIFY2(caller.joinWithin(), "the hung call did not end");
    // Both operations report the time-out, also the second one, which never reached the device:
    // the limit belongs to the whole call and not to one exchange.
    for (const auto& result : std::as_const(*results)) {
        QCOMPARE(result.error, QStringLiteral("The dongle did not answer within 150 ms"));
        QVERIFY(result.timedOut());
    }
    QCOMPARE(device->commands(), sent);

    device->setOverride({});
    device->clearExchanges();
    QVERIFY(driverRef->readPhy(0, 2).ok());
    QCOMPARE(device->commands(), QList<std::uint32_t>{10});
}

// The adapter's lock held elsewhere (another open of the lock file, as another process has it): a
// sequence with that adapter waits no longer than its time-out and sends nothing; a single exchange and
// a sequence with another adapter go ahead.
void TestLan9500Driver::sequenceWaitsForTheAdapterLock_data()
{
    QTest::addColumn<int>("adapter");
    QTest::addColumn<bool>("sequence");
    QTest::addColumn<QString>("error");
    const QString busy = QStringLiteral("The dongle stayed in use by another program for more than 150 ms");
    QTest::newRow("write and read-back") << 0 << true << busy;
    QTest::newRow("single read") << 0 << false << QString();
    QTest::newRow("another adapter") << 3 << true << QString();
}

void TestLan9500Driver::sequenceWaitsForTheAdapterLock()
{
    QFETCH(int, adapter);
    QFETCH(bool, sequence);
    QFETCH(QString, error);
    std::uint32_t code = 0;
    // Held until the end of the function, because the lock has to be in place for as long as the
    // caller thread runs. Adapter 0 is the one locked, so the row with adapter 3 meets a free
    // lock.
    const auto held = lan9500::device::openAdapterLock(0, code);
    QVERIFY(held);
    QCOMPARE(held->acquire(0, code), lan9500::device::AdapterLock::Outcome::Taken);

    auto driverRef = std::make_shared<Lan9500Driver>();
    auto result = std::make_shared<lan9500::Result<std::uint16_t>>();
    testwait::BoundedThread caller([driverRef, result, adapter, sequence] {
        const Lan9500Driver::CallScope call(*driverRef, driverRef->cancelTicket(), 150);
        *result = sequence ? driverRef->writePhy(adapter, 18, 0x5) : driverRef->readPhy(adapter, 2);
    });
    QVERIFY2(caller.joinWithin(), "the wait for the lock did not end");
    QCOMPARE(result->error, error);
    QCOMPARE(result->timedOut(), !error.isEmpty());
    // The expected error decides this as well: with a time-out nothing may have been sent, and
    // without one at least one exchange must have taken place.
    QCOMPARE(device->exchanges().isEmpty(), !error.isEmpty());
}

void TestLan9500Driver::cancelPendingEndsTheWaitForTheLock()
{
    std::uint32_t code = 0;
    const auto held = lan9500::device::openAdapterLock(0, code);
    QVERIFY(held);
    QCOMPARE(held->acquire(0, code), lan9500::device::AdapterLock::Outcome::Taken);
    QVERIFY(QFile::exists(QString::fromStdString(lan9500::device::adapterLockPath(0))));

    auto driverRef = std::make_shared<Lan9500Driver>();
    auto result = std::make_shared<lan9500::Result<std::uint16_t>>();
    auto started = std::make_shared<std::atomic<bool>>(false);
    testwait::BoundedThread caller([driverRef, result, started] {
        // The limit is ten minutes, far longer than the test is meant to wait, so a prompt return
        // can only come from the cancellation.
        const Lan9500Driver::CallScope call(*driverRef, driverRef->cancelTicket(), 600000);
        *started = true;
        *result = driverRef->writePhy(0, 18, 0x5);
    });
    // The flag is set after the scope has taken its cancel ticket. From then on the cancel applies
    // to this call, whether or not it has begun to wait for the lock; before that it would be
    // lost.
    QTRY_VERIFY(started->load());
    driverRef->cancelPending();
    QVERIFY2(caller.joinWithin(), "the cancelled wait did not end");
    QVERIFY(result->aborted());
    QVERIFY(device->exchanges().isEmpty());
}

// The tests need an event loop but no display, so a core application is enough. The moc include
// below is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLan9500Driver)
#include "tst_lan9500driver.moc"
