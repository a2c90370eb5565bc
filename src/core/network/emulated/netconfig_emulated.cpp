#include "network/netconfig.h"
#include "base/logging.h"

#include "lan9500/emulated/devicefile_emulated.h"

#include <QDebug>
#include <QFile>
#include <QFutureInterface>
#include <QProcess>
#include <QTimer>

namespace {

// Both netsh steps in one shell, the second only when the first succeeded, their output in a
// file. The connection name ($1) and the file ($2) are positional parameters, so no character
// of theirs is ever read as shell syntax.
constexpr char kRestartScript[] = "(netsh interface set interface \"$1\" admin=disabled"
                                  " && netsh interface set interface \"$1\" admin=enabled) > \"$2\" 2>&1";
constexpr char kShell[] = "/bin/sh";

// A word in single quotes as the shell reads it, for the log.
QString shellQuoted(const QString& word)
{
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

}  // namespace

// The emulated registry: an INI file in the device directory whose groups are the registry
// paths with '/' for '\'.
std::unique_ptr<QSettings> NetConfig::openRegistry(const QString& path)
{
    const QString file = QString::fromStdString(lan9500::device::deviceDirectory()) + QStringLiteral("/registry.ini");
    auto settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
    QString group = path;
    group.replace(QLatin1Char('\\'), QLatin1Char('/'));
    settings->beginGroup(group);
    return settings;
}

void NetConfig::startRestartNative(const QString& connectionName, const QString& path,
                                   std::function<void(bool)> complete)
{
    const QString shell = QString::fromLatin1(kShell);
    const QStringList arguments{QStringLiteral("-c"), QString::fromLatin1(kRestartScript), QStringLiteral("sh"),
                                connectionName, path};
    QStringList shown{shell};
    for (const QString& argument : arguments)
        shown << shellQuoted(argument);
    qCInfo(lcNetwork).noquote() << "Restarting the adapter:" << shown.join(QLatin1Char(' '));

    auto* process = new QProcess;
    process->setProgram(shell);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto* timer = new QTimer(process);
    timer->setSingleShot(true);

    // Runs once: at the end of the shell, at its start failure or at the time limit.
    auto done = std::make_shared<bool>(false);
    const auto finish = [this, process, timer, done, complete, path](bool ended, bool startFailed) {
        if (*done)
            return;
        *done = true;
        timer->stop();
        if (startFailed) {
            failUnquoted(QStringLiteral("Unable to start cmd.exe, error %1").arg(process->errorString()));
            process->deleteLater();
            complete(false);
            return;
        }
        if (!ended) {
            // The shell is left to finish on its own.
            QObject::disconnect(process, nullptr, nullptr, nullptr);
            QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
            complete(restartTimedOut());
            return;
        }
        // A shell ended by a signal did not run the steps through.
        const int exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
        process->deleteLater();
        complete(restartEnded(exitCode, path));
    };

    QObject::connect(process, &QProcess::finished, process, [finish] { finish(true, false); });
    QObject::connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(false, true);
    });
    QObject::connect(timer, &QTimer::timeout, process, [finish] { finish(false, false); });
    timer->start(m_restartTimeLimitMs);
    process->start();
}
