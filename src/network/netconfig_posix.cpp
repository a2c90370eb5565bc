#include "network/netconfig.h"
#include "lan9500/logging.h"

#include "lan9500/devicefile_posix.h"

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

QFuture<bool> NetConfig::restartAdapterNative(const QString& connectionName)
{
    auto promise = std::make_shared<QFutureInterface<bool>>();
    promise->reportStarted();
    QFuture<bool> future = promise->future();
    const auto complete = [promise](bool result) {
        promise->reportResult(result);
        promise->reportFinished();
    };

    if (connectionName.contains(QLatin1Char('"'))) {
        failUnquoted(QStringLiteral("Unable to restart the adapter, its name contains a quote"));
        complete(false);
        return future;
    }

    const QString path = restartOutputPath();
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
            // The shell is left to finish on its own, and its output file stays.
            QObject::disconnect(process, nullptr, nullptr, nullptr);
            QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
            failUnquoted(
                QStringLiteral("The adapter did not restart within the time limit, it may still be restarting"));
            complete(false);
            return;
        }
        // A shell ended by a signal did not run the steps through.
        const int exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
        QString output;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            output = CommandInterface::decodeOutput(file.readAll()).trimmed();
            file.close();
        }
        file.remove();
        process->deleteLater();
        if (exitCode != 0) {
            failUnquoted(QStringLiteral("Unable to restart the adapter (exit code %1): %2")
                             .arg(QString::number(exitCode), output));
            complete(false);
            return;
        }
        qCInfo(lcNetwork).noquote() << "The adapter was restarted";
        complete(true);
    };

    QObject::connect(process, &QProcess::finished, process, [finish] { finish(true, false); });
    QObject::connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(false, true);
    });
    QObject::connect(timer, &QTimer::timeout, process, [finish] { finish(false, false); });
    timer->start(m_restartTimeLimitMs);
    process->start();
    return future;
}
