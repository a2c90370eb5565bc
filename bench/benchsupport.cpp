#include "benchsupport.h"

#include "base/await.h"
#include "dongle/adapter.h"
#include "lan9500/protocol.h"

#include <QStringList>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace bench {

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Frame header of a request on the socket: control code, input length, output length.
constexpr std::size_t kFrameHeader = 12;

}  // namespace

bool startEmulator(testsupport::EmulatorProcess& emulator)
{
    if (!emulator.start()) {
        std::fprintf(stderr, "could not start the emulator\n");
        return false;
    }
    qInstallMessageHandler(quiet);
    return true;
}

void selectFirstDongle()
{
    Adapter::get().selectDevice(0);
    await(Adapter::get().getDevices());  // let the selection's driver details pass
}

bool parseTrace(const QString& reply, std::vector<Exchange>& exchanges)
{
    if (!reply.startsWith(QLatin1String("ok")))
        return false;
    exchanges.clear();
    for (const QString& entry : reply.mid(2).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        if (parts.size() < 3)
            return false;
        Exchange exchange;
        exchange.command = parts[0].toUInt();
        exchange.adapter = parts[1].toInt();
        exchange.argument = parts[2].toUInt();
        exchange.value = parts.size() > 3 ? parts[3].toUInt() : 0;
        exchanges.push_back(exchange);
    }
    return true;
}

bool rawExchange(const std::string& path, const Exchange& exchange, unsigned char* answer)
{
    namespace protocol = lan9500::protocol;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;

    const bool phyWrite = exchange.command == std::uint32_t(protocol::Command::WritePhy);
    const std::size_t inputSize = phyWrite ? protocol::kHeaderSize + 2 : protocol::kBufferSize;
    unsigned char frame[kFrameHeader + protocol::kBufferSize] = {};
    unsigned char* request = frame + kFrameHeader;
    qToLittleEndian<quint32>(protocol::kIoctlMpAccess, frame);
    qToLittleEndian<quint32>(quint32(inputSize), frame + 4);
    qToLittleEndian<quint32>(quint32(protocol::kBufferSize), frame + 8);
    qToLittleEndian<quint32>(exchange.adapter < 0 ? protocol::kKindNoAdapter : protocol::kKindAdapter,
                             request + protocol::kOffsetKind);
    qToLittleEndian<quint32>(exchange.command, request + protocol::kOffsetCommand);
    qToLittleEndian<quint32>(exchange.adapter < 0 ? 0 : quint32(exchange.adapter), request + protocol::kOffsetAdapter);
    qToLittleEndian<quint32>(exchange.argument, request + protocol::kOffsetArgument);
    qToLittleEndian<quint32>(exchange.value, request + protocol::kHeaderSize);  // the payload

    const std::size_t frameSize = kFrameHeader + inputSize;
    std::size_t sent = 0;
    while (ok && sent < frameSize) {
        const ssize_t n = ::send(fd, frame + sent, frameSize - sent, MSG_NOSIGNAL);
        ok = n > 0;
        sent += ok ? std::size_t(n) : 0;
    }
    std::size_t got = 0;
    while (ok && got < kAnswerSize) {
        const ssize_t n = ::recv(fd, answer + got, kAnswerSize - got, 0);
        ok = n > 0;
        got += ok ? std::size_t(n) : 0;
    }
    ::close(fd);
    return ok;
}

void MedianReporter::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs) {
        if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median" || run.error_occurred)
            continue;
        Median& median = m_medians[run.benchmark_name().substr(0, run.benchmark_name().find('/'))];
        median.time = run.GetAdjustedRealTime();
        for (const auto& [name, counter] : run.counters)
            median.counters[name] = counter.value;
    }
    ConsoleReporter::ReportRuns(runs);
}

MedianReporter::Median MedianReporter::median(const std::string& name) const
{
    const auto it = m_medians.find(name);
    return it == m_medians.end() ? Median{} : it->second;
}

}  // namespace bench
