#pragma once

// Logging categories of the program, one per area. Their debug lines can be switched off per area,
// e.g. QT_LOGGING_RULES="tarvik.driver.debug=false". The category name never appears in log.txt.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDriver)     // tarvik.driver: the LAN9500 driver and the driver worker
Q_DECLARE_LOGGING_CATEGORY(lcAdapter)    // tarvik.adapter: the Adapter service, discovery, PHY access
Q_DECLARE_LOGGING_CATEGORY(lcRegisters)  // tarvik.registers: register model and register map files
Q_DECLARE_LOGGING_CATEGORY(lcNetwork)    // tarvik.network: command runner, IP configuration, restart
Q_DECLARE_LOGGING_CATEGORY(lcMacros)     // tarvik.macros: macro model, macro file, macro engine
Q_DECLARE_LOGGING_CATEGORY(lcUi)         // tarvik.ui: windows and widgets
Q_DECLARE_LOGGING_CATEGORY(lcApp)        // tarvik.app: start-up, configuration, settings

// Hands one line of `category` to the message handler at `type`, unless the category leaves that type
// out, formatted by the rules of printf into a short buffer (a longer line is cut at 255 bytes). For the
// lines of every register access: a QDebug stream, or qCInfo's QString::asprintf, costs more than the
// access itself.
void logLine(QtMsgType type, const QLoggingCategory& category, const char* format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(3, 4);
