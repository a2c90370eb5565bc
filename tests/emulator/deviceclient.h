#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A small client of the emulator's device socket, written from the framing alone (independent of the
// emulator's own frame code), so that the tests check the wire format.
namespace deviceclient {

struct Answer
{
    quint32 systemError = 0;
    quint32 bytesReturned = 0;
    QByteArray buffer;         // whatever followed the 8-byte header
    qsizetype total = 0;       // bytes received in all
    bool closedEarly = false;  // fewer bytes than header + 4096
};

// Sends raw bytes to the device socket of `dir`, reads until the emulator closes (or `timeoutMs`).
// With `closeWrite` the client shuts its sending side down after the bytes (a client that gives up).
std::optional<Answer> sendRaw(const QString& dir, const QByteArray& bytes, int timeoutMs = 5000,
                              bool closeWrite = false);

// Builds a request: frame header (control code, n, 4096) and the 16-byte buffer header plus payload,
// padded with zeros to `inputLength` (default: 4096 without payload, 16 + payload size with one).
QByteArray request(quint32 command, qint32 adapter, quint32 argument = 0, const QByteArray& payload = {},
                   int inputLength = -1, quint32 controlCode = 0x00122400);

// One exchange: request + answer.
std::optional<Answer> exchange(const QString& dir, quint32 command, qint32 adapter, quint32 argument = 0,
                               const QByteArray& payload = {});

QByteArray u32(quint32 value);
QByteArray u16(quint16 value);
quint32 wordAt(const QByteArray& buffer, qsizetype offset);
quint16 halfAt(const QByteArray& buffer, qsizetype offset);
quint32 status(const Answer& answer);    // buffer word at offset 8
QString textAt16(const Answer& answer);  // UTF-16 text from offset 16

// Convenience for PHY access over the device socket; return nullopt on any failure.
std::optional<quint16> readPhy(const QString& dir, int adapter, unsigned reg);
bool writePhy(const QString& dir, int adapter, unsigned reg, quint16 value);

}  // namespace deviceclient
