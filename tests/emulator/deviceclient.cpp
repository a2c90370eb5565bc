/*
 * Talks to the emulator over a Unix stream socket, one connection for each request. request() lays
 * out the frame, sendRaw() writes it and collects bytes until the peer closes, and the
 * little-endian readers pick fields out of the resulting Answer. An empty optional from sendRaw()
 * means there was no connection or no end in time; a connection that ended early still gives an
 * Answer. Callers therefore check the optional first, then systemError, then status().
 */
#include "deviceclient.h"

#include <QDir>
#include <QElapsedTimer>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace deviceclient {

QByteArray u32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

QByteArray u16(quint16 value)
{
    QByteArray bytes(2, '\0');
    bytes[0] = char(value & 0xFF);
    bytes[1] = char(value >> 8);
    return bytes;
}

// Past the end it gives all ones instead of zero, so the status of a cut-off answer can't pass for
// success.
quint32 wordAt(const QByteArray& buffer, qsizetype offset)
{
    if (offset + 4 > buffer.size())
        return 0xFFFFFFFF;
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value |= quint32(quint8(buffer[offset + i])) << (8 * i);
    return value;
}

quint16 halfAt(const QByteArray& buffer, qsizetype offset)
{
    if (offset + 2 > buffer.size())
        return 0xFFFF;
    return quint16(quint8(buffer[offset]) | (quint8(buffer[offset + 1]) << 8));
}

quint32 status(const Answer& answer)
{
    return wordAt(answer.buffer, 8);
}

QString textAt16(const Answer& answer)
{
    QString text;
    // Stops at a zero unit or at the end of the buffer; an odd last byte is ignored.
    for (qsizetype offset = 16; offset + 1 < answer.buffer.size(); offset += 2) {
        const quint16 unit = halfAt(answer.buffer, offset);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

std::optional<Answer> sendRaw(const QString& dir, const QByteArray& bytes, int timeoutMs, bool closeWrite)
{
    const QByteArray path = QDir(dir).filePath(QStringLiteral("LAN9500_IOCTL")).toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that fills sun_path is refused too, because the zeroed address must keep a
    // terminating zero byte after the copy.
    if (path.size() >= qsizetype(sizeof(address.sun_path)))
        return std::nullopt;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            break;  // the emulator may close early on a malformed request; read what it sent
        }
        sent += n;
    }
    // Only the sending side is shut, so an answer can still be read below.
    if (closeWrite)
        ::shutdown(fd, SHUT_WR);
    QByteArray received;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // The time left is worked out afresh on each pass, so interrupted waits and answers in
        // small pieces can't stretch the total limit.
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0) {
            ::close(fd);
            return std::nullopt;  // no end within the time: treated as a failure by the callers
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char chunk[8192];
        const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        received.append(chunk, n);
    }
    ::close(fd);
    Answer answer;
    answer.total = received.size();
    // A full answer is 8 + 4096 = 4104 bytes; one byte less sets the flag.
    answer.closedEarly = received.size() < 8 + 4096;
    answer.systemError = wordAt(received, 0);
    answer.bytesReturned = wordAt(received, 4);
    answer.buffer = received.mid(8);
    return answer;
}

QByteArray request(quint32 command, qint32 adapter, quint32 argument, const QByteArray& payload, int inputLength,
                   quint32 controlCode)
{
    QByteArray buffer;
    buffer += u32(adapter >= 0 ? 0x00020001 : 0x00010002);
    buffer += u32(command);
    buffer += u32(adapter >= 0 ? quint32(adapter) : 0);
    buffer += u32(argument);
    buffer += payload;
    // A 2-byte PHY value gives 16 + 2 = 18 input bytes, while a plain query is filled up to 4096.
    // An explicit length may also cut into the 16-byte header, which tests use to build bad
    // requests.
    if (inputLength < 0)
        inputLength = payload.isEmpty() ? 4096 : int(buffer.size());
    buffer = buffer.left(inputLength);
    buffer.append(QByteArray(inputLength - buffer.size(), '\0'));
    return u32(controlCode) + u32(quint32(inputLength)) + u32(4096) + buffer;
}

std::optional<Answer> exchange(const QString& dir, quint32 command, qint32 adapter, quint32 argument,
                               const QByteArray& payload)
{
    return sendRaw(dir, request(command, adapter, argument, payload));
}

std::optional<quint16> readPhy(const QString& dir, int adapter, unsigned reg)
{
    const auto answer = exchange(dir, 10, adapter, reg);
    // The order matters: status() is only meaningful once an answer exists and carries no system
    // error.
    if (!answer || answer->systemError != 0 || status(*answer) != 0)
        return std::nullopt;
    return halfAt(answer->buffer, 16);
}

bool writePhy(const QString& dir, int adapter, unsigned reg, quint16 value)
{
    const auto answer = exchange(dir, 11, adapter, reg, u16(value));
    return answer && answer->systemError == 0 && status(*answer) == 0;
}

}  // namespace deviceclient
