/*
 * Turns the byte stream of a device connection into one checked request and builds the fixed-size
 * reply. The parser gathers the header first, checks its lengths, then collects input until the
 * announced length is reached. Complete and Invalid are final, so one parser serves one request.
 */
#include "core/frame.h"

#include <algorithm>

namespace emu::frame {

quint32 readU32(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    // The unsigned view keeps bytes from 0x80 up from being sign-extended; 78 56 34 12 gives
    // 0x12345678 on any host.
    return quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
}

quint32 readU32(const QByteArray& bytes, qsizetype offset)
{
    if (offset < 0 || offset + 4 > bytes.size())
        return 0;
    return readU32(bytes.constData() + offset);
}

void writeU32(char* bytes, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
}

void writeU32(QByteArray& bytes, qsizetype offset, quint32 value)
{
    if (offset < 0 || offset + 4 > bytes.size())
        return;
    writeU32(bytes.data() + offset, value);
}

Parser::State Parser::feed(const char* data, qsizetype size)
{
    if (state_ != State::NeedMore || size <= 0 || data == nullptr)
        return state_;

    if (!headerDone_) {
        // With 5 header bytes pending and 10 arriving, 7 complete the header and the other 3 go on
        // to the input below.
        const qsizetype take = std::min(size, kHeaderSize - pending_.size());
        pending_.append(data, take);
        data += take;
        size -= take;
        if (pending_.size() < kHeaderSize)
            return state_;
        request_.controlCode = readU32(pending_.constData());
        request_.inputLength = readU32(pending_.constData() + 4);
        request_.outputLength = readU32(pending_.constData() + 8);
        if (request_.inputLength > quint32(kBufferSize) || request_.outputLength != quint32(kBufferSize)) {
            // An unknown control code is rejected here only when a length is bad too; otherwise
            // the request still reaches Complete.
            errorCode_ = request_.controlCode == kControlCode ? kErrorInvalidParameter : kErrorInvalidFunction;
            pending_.clear();
            return state_ = State::Invalid;
        }
        pending_.clear();
        headerDone_ = true;
        request_.input.reserve(request_.inputLength);
    }

    const qsizetype missing = qsizetype(request_.inputLength) - request_.input.size();
    if (missing > 0 && size > 0)
        request_.input.append(data, std::min(size, missing));
    // Tested even when nothing was appended, so a request with input length 0 completes with its
    // header.
    if (request_.input.size() == qsizetype(request_.inputLength))
        state_ = State::Complete;
    return state_;
}

QByteArray encodeResponse(quint32 systemError, quint32 bytesReturned, const QByteArray& buffer)
{
    QByteArray out(kResponseHeaderSize + kBufferSize, '\0');
    writeU32(out, 0, systemError);
    writeU32(out, 4, bytesReturned);
    std::copy_n(buffer.constData(), std::min(buffer.size(), kBufferSize), out.data() + kResponseHeaderSize);
    return out;
}

}  // namespace emu::frame
