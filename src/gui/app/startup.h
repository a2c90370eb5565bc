#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class Configuration;
class QApplication;
class QWidget;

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

// The program's look: the Fusion style in the light palette with the application's style sheet, and the
// configured font scale. The program, its screenshots and its benchmarks look the same through it.
void applyLook(QApplication& app, Configuration& configuration);

// For start-up measurements (tarvik-bench-app): when the environment variable TARVIK_EXIT_WHEN_SHOWN
// is set and not empty, prints "Main window exposed" on standard output and quits the event loop once
// the window has been exposed, and so painted, for the first time. Call before showing the window.
// Does nothing when the variable is not set.
void exitWhenShown(QWidget* window);

// Whether a file can be created in the directory, tried by creating (and removing) one: access
// rights such as those of NTFS are not reflected in the permission bits. On failure, the reason
// goes to `reason` when given.
bool canCreateFileIn(const QString& dir, QString* reason = nullptr);

// The working directory chosen at start-up and what went wrong on the way to it. The warnings are
// meant for the log, which cannot be written before the directory is entered.
struct BaseDirectory
{
    QString path;
    QStringList warnings;
};

// Chooses the base directory and makes it the current directory: exeDir when it is writable; else
// userDir, into whose "config" folder the regular files of exeDir/config are copied once (never
// overwriting, mode 0644). When userDir is unknown (empty) or cannot be created, written to or
// entered, fallbackDir is prepared the same way. When that fails as well, exeDir is entered all the
// same: the log and the settings are then lost, but never written into the folder the program
// happened to be started from. Every failure leaves a warning naming the folder and the reason.
BaseDirectory chooseBaseDirectory(const QString& exeDir, bool exeDirWritable, const QString& userDir,
                                  const QString& fallbackDir);

}  // namespace startup
