#include "base/logging.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

Q_LOGGING_CATEGORY(lcDriver, "tarvik.driver")
Q_LOGGING_CATEGORY(lcAdapter, "tarvik.adapter")
Q_LOGGING_CATEGORY(lcRegisters, "tarvik.registers")
Q_LOGGING_CATEGORY(lcNetwork, "tarvik.network")
Q_LOGGING_CATEGORY(lcMacros, "tarvik.macros")
Q_LOGGING_CATEGORY(lcUi, "tarvik.ui")
Q_LOGGING_CATEGORY(lcApp, "tarvik.app")

void logLine(QtMsgType type, const QLoggingCategory& category, const char* format, ...)
{
    if (!category.isEnabled(type))
        return;
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    const QMessageLogContext context(nullptr, 0, nullptr, category.categoryName());
    qt_message_output(type, context, QString::fromUtf8(text, std::clamp(length, 0, int(sizeof text) - 1)));
}
