#pragma once

#include "lan9500/protocol.h"

#include <QByteArray>
#include <QtGlobal>

// Framing of the device socket. One exchange per connection, little-endian u32 words:
//   request:  control code, input length n (0..4096), output length m (4096), n input bytes
//   response: system error code, bytes returned, m bytes (the buffer as the driver leaves it)
namespace emu::frame {

inline constexpr quint32 kControlCode = lan9500::protocol::kIoctlMpAccess;
inline constexpr qsizetype kBufferSize = qsizetype(lan9500::protocol::kBufferSize);
inline constexpr qsizetype kHeaderSize = 12;         // request: code, input length, output length
inline constexpr qsizetype kResponseHeaderSize = 8;  // response: system error, bytes returned

// Windows system error codes used in the response header.
inline constexpr quint32 kErrorSuccess = 0;
inline constexpr quint32 kErrorInvalidFunction = 1;
inline constexpr quint32 kErrorInvalidParameter = 87;

quint32 readU32(const char* bytes);
quint32 readU32(const QByteArray& bytes, qsizetype offset);  // 0 when out of range
void writeU32(QByteArray& bytes, qsizetype offset, quint32 value);
void writeU32(char* bytes, quint32 value);

struct Request
{
    quint32 controlCode = 0;
    quint32 inputLength = 0;
    quint32 outputLength = 0;
    QByteArray input;  // exactly inputLength bytes
};

// Incremental parser for one request. Feed it whatever arrives; it never reads past the end of the
// data it was given and keeps at most the header plus 4096 bytes.
class Parser
{
public:
    enum class State {
        NeedMore,  // the request is not complete yet
        Complete,  // request() holds it; extra bytes after it are ignored
        Invalid    // the header is unusable; errorCode() tells the system error to answer with
    };

    State feed(const char* data, qsizetype size);
    State feed(const QByteArray& data) { return feed(data.constData(), data.size()); }
    State state() const { return state_; }
    const Request& request() const { return request_; }
    quint32 errorCode() const { return errorCode_; }

private:
    State state_ = State::NeedMore;
    QByteArray pending_;  // header bytes received so far
    bool headerDone_ = false;
    Request request_;
    quint32 errorCode_ = 0;
};

// A whole response frame: header and a buffer of exactly 4096 bytes (padded or cut as needed).
QByteArray encodeResponse(quint32 systemError, quint32 bytesReturned, const QByteArray& buffer);

}  // namespace emu::frame
