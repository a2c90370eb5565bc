#pragma once

// Helpers of the network tests: a netsh of our own on PATH and bounded waits (log capture: logcapture.h).

#include "boundedawait.h"
#include "logcapture.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QStringList>
#include <QTemporaryDir>

namespace nettest {

// Handles events until the future is finished or `ms` have passed; true when it finished.
template <typename T>
bool waitFor(const QFuture<T>& future, int ms = 5000)
{
    return testwait::waitFor(future, ms);
}

// The scripted netsh (see FakeNetsh).
inline constexpr char kScript[] = R"sh(#!/bin/sh
dir=$(dirname "$0")
n=$(ls "$dir/calls" | wc -l)
printf '%s\0' "$@" > "$dir/calls/$n"
key=default
case "$*" in *admin=disabled) key=disabled ;; esac
[ -f "$dir/$key.code" ] || key=default
[ -f "$dir/sleep" ] && sleep "$(cat "$dir/sleep")"
if [ -f "$dir/killshell" ]; then
    # The shell that runs the steps dies by a signal (and the subshell between, if there is one).
    shell=$(ps -o ppid= -p "$PPID" | tr -d ' ')
    [ "$(tr '\0' ' ' < /proc/$shell/cmdline)" = "$(tr '\0' ' ' < /proc/$PPID/cmdline)" ] && kill -KILL "$shell"
    kill -KILL "$PPID"
    exit 0
fi
[ -f "$dir/$key.out" ] && cat "$dir/$key.out"
code=0
[ -f "$dir/$key.code" ] && code=$(cat "$dir/$key.code")
: > "$dir/ended-$n"
exit "$code"
)sh";

// A scripted "netsh", first on PATH while the object lives. Every call is recorded with its exact
// arguments. It prints default.out and exits with default.code; a call whose last argument is
// admin=disabled uses disabled.out and disabled.code instead when those exist. With a file "sleep" it
// first sleeps that many seconds; with a file "killshell" it then kills the shell that called it with
// SIGKILL. At its end it creates ended-N (N = number of the call, from 0).
class FakeNetsh
{
public:
    FakeNetsh()
        : m_oldPath(qgetenv("PATH"))
    {
        QDir(m_dir.path()).mkdir(QStringLiteral("calls"));
        QFile script(path(QStringLiteral("netsh")));
        if (script.open(QIODevice::WriteOnly)) {
            script.write(kScript);
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_oldPath);
    }
    ~FakeNetsh() { qputenv("PATH", m_oldPath); }
    FakeNetsh(const FakeNetsh&) = delete;
    FakeNetsh& operator=(const FakeNetsh&) = delete;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // What the next calls print and return ("default", or "disabled" for the disable step).
    void reply(const QByteArray& output, int exitCode = 0, const QString& key = QStringLiteral("default"))
    {
        write(key + QStringLiteral(".out"), output);
        write(key + QStringLiteral(".code"), QByteArray::number(exitCode));
    }
    void sleepSeconds(double seconds) { write(QStringLiteral("sleep"), QByteArray::number(seconds)); }
    void killShell() { write(QStringLiteral("killshell"), QByteArray()); }

    // The arguments of every call so far, oldest first.
    QList<QStringList> calls() const
    {
        QList<QStringList> result;
        for (int n = 0;; ++n) {
            QFile file(path(QStringLiteral("calls/%1").arg(n)));
            if (!file.open(QIODevice::ReadOnly))
                break;
            QStringList arguments;
            for (const QByteArray& argument : file.readAll().split('\0'))
                arguments << QString::fromLocal8Bit(argument);
            arguments.removeLast();  // after the last terminator
            result << arguments;
        }
        return result;
    }
    bool ended(int call) const { return QFile::exists(path(QStringLiteral("ended-%1").arg(call))); }

private:
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(path(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }

    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

}  // namespace nettest
