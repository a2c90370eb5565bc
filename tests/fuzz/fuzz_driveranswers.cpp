// libFuzzer target for the driver's reading of device answers. The first byte picks a driver call;
// the rest is a list of answers, one per device-control exchange of that call, each served by the
// test suite's fake device over the device socket:
//   kind (1 byte), length (2 bytes, little-endian), that many bytes
// kind % 4: 0 the bytes as the 4096-byte buffer (zero-padded), 1 a system error code (first four
// bytes) and the rest as the buffer, 2 the bytes sent raw as the whole answer frame, 3 a successful
// buffer with the bytes as the result. An exchange without an answer finds the socket closed.
#include "fakedevice.h"

#include "lan9500/lan9500driver.h"
#include "lan9500/lan9500driver_p.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

using lan9500::Lan9500Driver;
using Reply = FakeDevice::Reply;

// Drops messages, which would otherwise be printed anew for each of a great many inputs.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Time stands still, so the same input takes the same path through the driver on a repeat.
std::int64_t fixedClock()
{
    return 0;
}

// Cuts the input into replies. For example 01 06 00 and six bytes give kind 1 with length 6: four
// bytes of error code and two of buffer. One or two bytes left at the end are too few for a head
// and are ignored.
QList<Reply> answers(const std::uint8_t* data, std::size_t size)
{
    QList<Reply> replies;
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::uint8_t kind = data[at] % 4;
        std::size_t length = std::size_t(data[at + 1]) | (std::size_t(data[at + 2]) << 8);
        at += 3;
        // A length beyond the end is cut to what is left, so a changed length byte still gives a
        // usable answer and the read stays inside the input.
        if (length > size - at)
            length = size - at;
        QByteArray bytes(reinterpret_cast<const char*>(data + at), qsizetype(length));
        at += length;
        Reply reply;
        switch (kind) {
        case 0:
            reply.buffer = bytes;
            break;
        case 1: {
            // Missing bytes count as zero: a lone 05 gives the code 5. The casts to an unsigned
            // byte below stop a value such as 0x80 from being sign-extended over the upper bytes.
            const QByteArray code = bytes.left(4).leftJustified(4, '\0');
            reply.systemError = std::uint32_t(std::uint8_t(code[0])) | (std::uint32_t(std::uint8_t(code[1])) << 8) |
                                (std::uint32_t(std::uint8_t(code[2])) << 16) |
                                (std::uint32_t(std::uint8_t(code[3])) << 24);
            reply.buffer = bytes.mid(4);
            break;
        }
        case 2:
            reply.kind = Reply::Raw;
            reply.buffer = bytes;
            break;
        default:
            reply.buffer = FakeDevice::emptyBuffer(0);
            // The first 16 bytes stay as emptyBuffer made them. As many bytes are taken out as are
            // put in, at most 4080, so the buffer keeps its length.
            reply.buffer.replace(16, qMin<qsizetype>(bytes.size(), 4096 - 16), bytes.left(4096 - 16));
            break;
        }
        replies.append(reply);
    }
    return replies;
}

// Aborts by itself instead of using assert, which is compiled out in release builds; libFuzzer
// reports the abort together with the input.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The rules for any text the driver returns: none on failure, no more than the maximum length, and
// no null character inside.
void checkText(const lan9500::Result<QString>& result)
{
    check(result.ok() || result.value.isEmpty());
    check(result.value.size() <= qsizetype(lan9500::protocol::kMaxTextUnits));
    check(!result.value.contains(QChar(0)));
}

// The remainder picks one of 21 calls: 0 to 19 have their own case and 20 goes to the default.
// Where a result is dropped, the run looks for crashes and memory errors alone.
void call(Lan9500Driver& driver, std::uint8_t which)
{
    const int adapter = 0;
    switch (which % 21) {
    case 0:
        checkText(driver.adapterLocation(adapter));
        break;
    case 1:
        checkText(driver.adapterRegistryKey(adapter));
        break;
    case 2:
        checkText(driver.adapterPdoName(adapter));
        break;
    case 3:
        driver.adapterPort(adapter);
        break;
    case 4:
        driver.driverVersion(adapter);
        break;
    case 5:
        driver.readRegister(adapter, 0x114);
        break;
    case 6:
        driver.writeRegister(adapter, 0x114, 0x12345678);
        break;
    case 7:
        driver.readPhy(adapter, 2);
        break;
    case 8:
        driver.writePhy(adapter, 0, 0x8000);
        break;
    case 9:
        driver.statistics(adapter);
        break;
    case 10:
        driver.setLinkState(adapter, true);
        break;
    case 11:
        driver.setLinkMode(adapter, lan9500::LinkMode::Plca);
        break;
    case 12: {
        const auto indices = driver.adapterIndices();
        // Indices must rise strictly, which also excludes duplicates: 0, 2 passes, 2, 2 aborts.
        for (qsizetype i = 0; i < indices.value.size(); ++i) {
            check(indices.value[i] < unsigned(lan9500::protocol::kMaxAdapters));
            check(i == 0 || indices.value[i - 1] < indices.value[i]);
        }
        break;
    }
    case 13:
        checkText(driver.driverDescription(adapter));
        break;
    case 14:
        checkText(driver.driverVersionText(adapter));
        break;
    case 15:
        driver.sleepPhyOnLinkDown(adapter);
        break;
    case 16:
        driver.selectiveSuspend(adapter);
        break;
    case 17:
        driver.setSleepPhyOnLinkDown(adapter, true);
        break;
    case 18:
        driver.setSelectiveSuspend(adapter, false);
        break;
    case 19:
        checkText(driver.connectionName(adapter));
        break;
    default:
        driver.diagnosticSummary(adapter);
        break;
    }
}

}  // namespace

// Called once per input in the same process. The application, the device and the driver are static
// and kept from run to run, while the override and the recorded exchanges belong to one input and
// are cleared at the end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_driveranswers";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static FakeDevice device;
    static Lan9500Driver driver;
    // Runs on the first input only, after the objects above it exist, because local statics are
    // initialised in order.
    static const bool ready = [] {
        qInstallMessageHandler(quiet);
        lan9500::detail::setClock(&fixedClock);
        if (!device.start())
            return false;
        // The registry values that the registry-backed calls read, under the key "0000".
        device.setRegistry(0, QStringLiteral("DriverDesc"), QStringLiteral("LAN9500 USB Ethernet"));
        device.setRegistry(0, QStringLiteral("DriverVersion"), QStringLiteral("1.2.3.4"));
        device.setRegistry(0, QStringLiteral("SleepPhyOnLinkDown"), QStringLiteral("0"));
        device.setRegistry(0, QStringLiteral("*SelectiveSuspend"), QStringLiteral("1"));
        device.setConnectionName(0, QStringLiteral("Ethernet 2"));
        return true;
    }();
    // Without the device the driver calls would have nothing to answer them, so the run stops
    // instead of testing nothing.
    if (!ready)
        std::abort();
    // The first byte is needed to pick the call, and size - 1 below would wrap around at zero.
    if (size == 0)
        return 0;

    // The callback shares ownership of the list and the counter, so both live as long as the
    // device holds it. The atomic counter gives each exchange its own index even if they are
    // served on different threads.
    auto replies = std::make_shared<const QList<Reply>>(answers(data + 1, size - 1));
    auto next = std::make_shared<std::atomic<qsizetype>>(0);
    device.setOverride([replies, next](const FakeDevice::Exchange&) -> std::optional<Reply> {
        const qsizetype index = next->fetch_add(1);
        if (index < replies->size())
            return replies->at(index);
        // Reached once the list is used up; an input of a single byte gets this for its first
        // exchange.
        return Reply{Reply::Raw, 0, {}};
    });
    call(driver, data[0]);
    // Takes this input's answers out of the device before the next one, and the cleared record
    // keeps memory from growing over a long run.
    device.setOverride({});
    device.clearExchanges();
    return 0;
}
