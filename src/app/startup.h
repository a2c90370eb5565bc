#pragma once

#include <QString>
#include <QtGlobal>

// The program's entry after the platform entry: working directory, log, configuration, theme,
// main window, event loop.
int qMain(int argc, char** argv);

// Writes every message to log.txt, standard output and the handler installed before it.
void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

namespace startup {

inline constexpr const char* LOG_FILE = "log.txt";

// The moment of compilation: "Nov  7 2026 20:26:01".
QString buildTimeText();

// One log line: local time, level word, message.
QString formatLogLine(QtMsgType type, const QString& message);

// Installs qtMessageHandler and keeps the handler it replaces, to pass every line on to it; returns
// that previous handler. With chainToPrevious false the lines are not passed on.
QtMessageHandler installMessageHandler(bool chainToPrevious = true);

// Chooses the base directory: exeDir when it is writable, else userDir, into whose "config"
// folder the regular files of exeDir/config are copied once (never overwriting, mode 0644).
QString chooseBaseDirectory(const QString& exeDir, bool exeDirWritable, const QString& userDir);

}  // namespace startup
