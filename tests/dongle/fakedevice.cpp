/*
 * Answers a driver's device protocol over a Unix socket from a background thread, one connection
 * for one exchange. serve() reads a request, logs it, offers it to the test's override and, if
 * that declines, lets model() answer from the adapters and registers the test has set. The test's
 * thread and the serving thread share the log, the override, the adapter set and the registers, so
 * each access takes the lock. start() must succeed before a client connects, as it creates the
 * socket and publishes its directory. Registry values take another path: they go to an ini file in
 * that directory.
 */
#include "fakedevice.h"

#include <QSettings>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

// A stream may deliver a request in pieces, hence the loop. A peer that closes early gives false;
// a size of 0 gives true without touching the socket.
bool readAll(int fd, void* data, std::size_t size)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a client that has gone into an error, where SIGPIPE would
        // end the whole test process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Little-endian, at a byte offset: 01 00 02 00 reads as 0x00020001. A word that would pass the end
// reads as 0, so short requests need no check by the caller.
std::uint32_t u32(const QByteArray& b, int offset)
{
    if (offset + 4 > b.size())
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData()) + offset;
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

QString registryGroup(const QString& path)
{
    QString group = path;
    // QSettings separates nested groups with '/', so a registry path becomes one group per key.
    group.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return group;
}

}  // namespace

std::uint32_t FakeDevice::Exchange::word(int offset) const
{
    return u32(input, offset);
}

FakeDevice::FakeDevice()
    : dir(QStringLiteral("/tmp/tvk-fake-XXXXXX"))
{}

FakeDevice::~FakeDevice()
{
    if (thread.joinable()) {
        const char c = 'q';
        // The byte is never read, so the pipe stays readable and wakes whichever poll serve() is
        // in. The join must precede the closes below, because the thread still uses these
        // descriptors.
        [[maybe_unused]] ssize_t n = ::write(wakePipe[1], &c, 1);
        thread.join();
    }
    if (listenFd >= 0)
        ::close(listenFd);
    for (int fd : wakePipe)
        if (fd >= 0)
            ::close(fd);
}

bool FakeDevice::start()
{
    if (!dir.isValid() || ::pipe(wakePipe) != 0)
        return false;
    const QByteArray path = (dir.path() + QStringLiteral("/LAN9500_IOCTL")).toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An equal length is refused too: the copy below includes the terminating zero.
    if (std::size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), path.size() + 1);
    listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd, 16) != 0)
        return false;
    // Set once the socket listens, so a client that finds the directory can connect even before
    // the thread first polls.
    qputenv("TARVIK_DEVICE_DIR", dir.path().toLocal8Bit());
    thread = std::thread([this] { serve(); });
    return true;
}

void FakeDevice::serve()
{
    for (;;) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        // Checked ahead of the listening socket, so shutdown wins over clients still queued.
        if (fds[1].revents)
            return;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        unsigned char header[12];
        Exchange exchange;
        if (readAll(fd, header, sizeof header)) {
            exchange.code = u32(QByteArray(reinterpret_cast<char*>(header), 12), 0);
            exchange.inputSize = u32(QByteArray(reinterpret_cast<char*>(header), 12), 4);
            exchange.outputSize = u32(QByteArray(reinterpret_cast<char*>(header), 12), 8);
            // inputSize keeps the announced size while at most 4096 bytes are read: of 5000
            // announced, 4096 are stored.
            exchange.input.resize(std::min<std::uint32_t>(exchange.inputSize, 4096));
            if (readAll(fd, exchange.input.data(), exchange.input.size())) {
                std::optional<Reply> reply;
                std::function<std::optional<Reply>(const Exchange&)> handler;
                {
                    // Logging comes before the answer, so a client that has its reply is already
                    // in the log. The handler is copied here and called after the lock is
                    // released, which lets it use setPhy() or exchanges(), which take the same
                    // lock.
                    std::lock_guard guard(lock);
                    log.append(exchange);
                    handler = override;
                }
                if (handler)
                    reply = handler(exchange);
                if (!reply)
                    reply = model(exchange);
                // Raw bytes go out without the frame header, so a test can send a truncated or
                // malformed answer.
                if (reply->kind == Reply::Raw) {
                    writeAll(fd, reply->buffer.constData(), reply->buffer.size());
                } else if (reply->kind == Reply::Answer) {
                    // A frame is always 8 + 4096 bytes: system error, length, then the buffer,
                    // padded with zeros or cut to fit.
                    QByteArray frame(8, '\0');
                    putU32(frame, 0, reply->systemError);
                    putU32(frame, 4, 4096);
                    QByteArray buffer = reply->buffer;
                    buffer.resize(4096, '\0');
                    frame += buffer;
                    writeAll(fd, frame.constData(), frame.size());
                } else {
                    // Hang: answer nothing until the client goes away (or the test ends).
                    pollfd waitFds[2] = {{fd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
                    ::poll(waitFds, 2, -1);
                    // No other connection is accepted during a hang. A wake-up ends the thread
                    // from here, so the descriptor is closed before returning.
                    if (waitFds[1].revents) {
                        ::close(fd);
                        return;
                    }
                }
            }
        }
        ::close(fd);
    }
}

// The reply starts as a copy of the request, with the status written at offset 8, over the adapter
// index: 0 for success, 1 for an adapter that is not present.
FakeDevice::Reply FakeDevice::model(const Exchange& exchange)
{
    std::lock_guard guard(lock);
    const std::uint32_t command = exchange.command();
    const bool addressed = exchange.word(0) == 0x00020001;
    const int adapter = addressed ? static_cast<int>(exchange.word(8)) : -1;
    Reply reply;
    reply.buffer = exchange.input;
    reply.buffer.resize(4096, '\0');
    // Command 17 lists the adapters, so it must succeed without naming one, even when none is
    // present.
    if (command != 17 && !present.contains(adapter)) {
        putU32(reply.buffer, 8, 1);
        return reply;
    }
    putU32(reply.buffer, 8, 0);
    switch (command) {
    case 7:
        putU32(reply.buffer, 16, 1);
        putU32(reply.buffer, 20, 2);
        putU32(reply.buffer, 24, 3);
        putU32(reply.buffer, 28, 4);
        break;
    case 10: {
        const auto reg = phyRegs.value({adapter, exchange.word(12)});
        putU32(reply.buffer, 16, reg.first);
        break;
    }
    case 11: {
        const std::pair<int, unsigned> key{adapter, exchange.word(12)};
        // A register first seen in a write gets all 16 bits writable; with the default mask of 0
        // the write would be lost.
        if (!phyRegs.contains(key))
            phyRegs.insert(key, {0, 0xFFFF});
        auto& reg = phyRegs[key];
        const auto* p = reinterpret_cast<const unsigned char*>(exchange.input.constData());
        const auto value = exchange.input.size() >= 18 ? static_cast<std::uint16_t>(p[16] | (p[17] << 8)) : 0;
        // Only mask bits change: 0x1234 with mask 0x00FF, written with 0xABCD, becomes 0x12CD.
        reg.first = static_cast<std::uint16_t>((reg.first & ~reg.second) | (value & reg.second));
        break;
    }
    case 12:
        // Each word differs, so a field taken from the wrong offset shows: 100 at offset 16, 109
        // at offset 52.
        for (int i = 0; i < 10; ++i)
            putU32(reply.buffer, 16 + 4 * i, 100 + i);
        break;
    case 13:
        for (int i = 0; i < 12; ++i)
            putU32(reply.buffer, 16 + 4 * i, 200 + i);
        break;
    case 17:
        // Cleared first because bits are OR-ed into what was the request. Three words cover
        // indices 0 to 95; index 33 sets bit 1 of the word at offset 20.
        std::memset(reply.buffer.data() + 16, 0, 12);
        for (int index : present)
            putU32(reply.buffer, 16 + 4 * (index / 32),
                   u32(reply.buffer, 16 + 4 * (index / 32)) | (1u << (index % 32)));
        break;
    case 18:
        putText(reply.buffer, QStringLiteral("Port_#0001.Hub_#000%1").arg(adapter));
        break;
    case 19:
        // The same key under which setRegistry() files its values, so a client can follow this
        // reply to them.
        putText(reply.buffer, driverKey(adapter));
        break;
    case 20:
        putText(reply.buffer, QStringLiteral("\\Device\\USBPDO-%1").arg(adapter));
        break;
    case 21:
        putU32(reply.buffer, 16, 7);
        break;
    // Unknown commands succeed and echo the request after the status.
    default:
        break;
    }
    return reply;
}

// Does not wait for a handler already running, so what the old one captured may still be in use
// after this returns.
void FakeDevice::setOverride(std::function<std::optional<Reply>(const Exchange&)> handler)
{
    std::lock_guard guard(lock);
    override = std::move(handler);
}

QList<FakeDevice::Exchange> FakeDevice::exchanges() const
{
    std::lock_guard guard(lock);
    return log;
}

QList<std::uint32_t> FakeDevice::commands() const
{
    QList<std::uint32_t> out;
    for (const Exchange& e : exchanges())
        out << e.command();
    return out;
}

void FakeDevice::clearExchanges()
{
    std::lock_guard guard(lock);
    log.clear();
}

// Replaces the whole set but leaves the registers, so an adapter that is removed and put back
// keeps its values.
void FakeDevice::setPresent(const QSet<int>& indices)
{
    std::lock_guard guard(lock);
    present = indices;
}

// The mask limits only writes arriving by command 11; the value given here is stored whole. A mask
// of 0 makes the register read-only for clients.
void FakeDevice::setPhy(int adapter, unsigned reg, std::uint16_t value, std::uint16_t writableMask)
{
    std::lock_guard guard(lock);
    phyRegs[{adapter, reg}] = {value, writableMask};
}

std::uint16_t FakeDevice::phy(int adapter, unsigned reg) const
{
    std::lock_guard guard(lock);
    return phyRegs.value({adapter, reg}).first;
}

QString FakeDevice::instanceId(int adapter)
{
    return QStringLiteral("{00000000-0000-0000-0000-0000000000%1}").arg(adapter, 2, 10, QLatin1Char('0'));
}

void FakeDevice::setRegistry(int adapter, const QString& name, const QString& value)
{
    QSettings ini(directory() + QStringLiteral("/registry.ini"), QSettings::IniFormat);
    ini.beginGroup(
        registryGroup(QStringLiteral("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\") + driverKey(adapter)));
    ini.setValue(name, value);
    ini.endGroup();
    ini.sync();
}

// The name is reached in two steps: the adapter's class key gives the instance id, which selects
// the network key holding the name.
void FakeDevice::setConnectionName(int adapter, const QString& name)
{
    setRegistry(adapter, QStringLiteral("NetCfgInstanceId"), instanceId(adapter));
    QSettings ini(directory() + QStringLiteral("/registry.ini"), QSettings::IniFormat);
    ini.beginGroup(registryGroup(QStringLiteral("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Network\\"
                                                "{4D36E972-E325-11CE-BFC1-08002BE10318}\\%1\\Connection")
                                     .arg(instanceId(adapter))));
    ini.setValue(QStringLiteral("Name"), name);
    ini.endGroup();
    ini.sync();
}

// The instance id stays, so a lookup gets as far as the network key and finds no name there.
void FakeDevice::removeConnectionName(int adapter)
{
    QSettings ini(directory() + QStringLiteral("/registry.ini"), QSettings::IniFormat);
    ini.beginGroup(registryGroup(QStringLiteral("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Network\\"
                                                "{4D36E972-E325-11CE-BFC1-08002BE10318}\\%1\\Connection")
                                     .arg(instanceId(adapter))));
    ini.remove(QStringLiteral("Name"));
    ini.endGroup();
    ini.sync();
}

QByteArray FakeDevice::emptyBuffer(std::uint32_t status)
{
    QByteArray buffer(4096, '\0');
    putU32(buffer, 8, status);
    return buffer;
}

void FakeDevice::putU32(QByteArray& buffer, int offset, std::uint32_t value)
{
    if (offset + 4 > buffer.size())
        return;
    auto* p = reinterpret_cast<unsigned char*>(buffer.data()) + offset;
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
    p[3] = static_cast<unsigned char>(value >> 24);
}

// UTF-16, low byte first, from offset 16; a 4096-byte buffer takes 2040 characters, then without a
// terminator. Bytes after the text keep their old content, in model() the request's, so the
// terminator is what ends the string.
void FakeDevice::putText(QByteArray& buffer, const QString& text, bool terminate)
{
    int offset = 16;
    for (QChar c : text) {
        if (offset + 2 > buffer.size())
            return;
        buffer[offset] = static_cast<char>(c.unicode() & 0xFF);
        buffer[offset + 1] = static_cast<char>(c.unicode() >> 8);
        offset += 2;
    }
    if (terminate && offset + 2 <= buffer.size()) {
        buffer[offset] = 0;
        buffer[offset + 1] = 0;
    }
}
