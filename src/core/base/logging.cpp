#include "base/logging.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>

Q_LOGGING_CATEGORY(lcDriver, "tarvik.driver")
Q_LOGGING_CATEGORY(lcAdapter, "tarvik.adapter")
Q_LOGGING_CATEGORY(lcRegisters, "tarvik.registers")
Q_LOGGING_CATEGORY(lcNetwork, "tarvik.network")
Q_LOGGING_CATEGORY(lcMacros, "tarvik.macros")
Q_LOGGING_CATEGORY(lcUi, "tarvik.ui")
Q_LOGGING_CATEGORY(lcApp, "tarvik.app")

namespace {

// A line is cut at 255 bytes, as vsnprintf cuts it in a buffer of 256.
constexpr int kLineBytes = 256;

// The conversions of printf that the lines of register accesses use, %u and %x with an optional zero flag and
// width, and %%, in a format of ASCII characters: written into `out` (room for kLineBytes - 1 characters) as
// vsnprintf would write them, with `length` the length of the whole line uncut. False, with `out` undefined, on
// anything else.
bool formatPlain(char16_t* out, int& length, const char* format, va_list arguments)
{
    std::size_t at = 0;
    const auto put = [&](char c) {
        if (at < kLineBytes - 1)
            out[at] = static_cast<char16_t>(c);
        ++at;
    };
    for (const char* p = format; *p; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80)
            return false;
        if (*p != '%') {
            put(*p);
            continue;
        }
        ++p;
        if (*p == '%') {
            put('%');
            continue;
        }
        const bool zeros = *p == '0';
        if (zeros)
            ++p;
        int width = 0;
        if (*p >= '1' && *p <= '9') {
            while (*p >= '0' && *p <= '9' && width < 1000)
                width = width * 10 + (*p++ - '0');
        }
        if (*p >= '0' && *p <= '9')
            return false;
        unsigned base = 0;
        if (*p == 'u')
            base = 10;
        else if (*p == 'x')
            base = 16;
        else
            return false;
        unsigned value = va_arg(arguments, unsigned);
        char digits[16];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0);
        for (int pad = width - count; pad > 0; --pad)
            put(zeros ? '0' : ' ');
        while (count > 0)
            put(digits[--count]);
    }
    length = int(std::min<std::size_t>(at, INT_MAX));
    return true;
}

}  // namespace

void logLine(QtMsgType type, const QLoggingCategory& category, const char* format, ...)
{
    if (!category.isEnabled(type))
        return;
    // The line straight into the text handed on where it can, else through the C library.
    QString line(kLineBytes - 1, Qt::Uninitialized);
    int length = 0;
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    if (formatPlain(reinterpret_cast<char16_t*>(line.data()), length, format, arguments)) {
        line.truncate(std::min(length, kLineBytes - 1));
    } else {
        char text[kLineBytes];
        length = std::vsnprintf(text, sizeof text, format, again);
        line = QString::fromUtf8(text, std::clamp(length, 0, kLineBytes - 1));
    }
    va_end(again);
    va_end(arguments);
    const QMessageLogContext context(nullptr, 0, nullptr, category.categoryName());
    qt_message_output(type, context, line);
}
