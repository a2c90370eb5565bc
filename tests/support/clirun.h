#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace testsupport {

// A bound on a command-line program that hangs, generous enough for the sanitizer build on a busy machine; not a
// measure of speed.
constexpr int kProgramBoundMs = 60000;

// What a program run by a test left behind.
struct CliRun
{
    int status = -1;  // the exit status; -1 when it did not end within its bound (and was killed), -2 when it crashed
    QString out;
    QString err;

    // Status, standard output and standard error, as the message of a failed check.
    QString describe() const;
    // Standard output as a JSON object; an empty one, with a warning, when it is not one.
    QJsonObject json() const;
};

// What the finished process left behind.
CliRun finishedRun(QProcess& process);

// Runs `program` with `arguments` and waits for it to end, at most `boundMs`. `setUp` prepares the process before it
// starts (environment, the child's set-up).
CliRun runCli(const QString& program, const QStringList& arguments, const std::function<void(QProcess&)>& setUp = {},
              int boundMs = kProgramBoundMs);

}  // namespace testsupport
