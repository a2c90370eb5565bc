#include "network/netconfig.h"
#include "base/logging.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFutureInterface>
#include <QTimer>
#include <QWinEventNotifier>

#include <windows.h>

#include <string>

std::unique_ptr<QSettings> NetConfig::openRegistry(const QString& path)
{
    return std::make_unique<QSettings>(path, QSettings::NativeFormat);
}

namespace {
constexpr const char* kConnectionVariable = "TARVIK_RESTART_CONNECTION";
constexpr const char* kOutputVariable = "TARVIK_RESTART_OUTPUT";
}  // namespace

void NetConfig::startRestartNative(const QString& connectionName, const QString& path,
                                   std::function<void(bool)> complete)
{
    // The connection name and the output path reach the interpreter as variables that it expands only
    // after it has parsed the command line (delayed expansion, /v:on): a name holding "%VAR%" or other
    // characters the interpreter treats specially can then neither end the quoting nor add a command.
    const QString prefix = QStringLiteral("netsh interface set interface \"!%1!\" admin=").arg(kConnectionVariable);
    QString interpreter = qEnvironmentVariable("ComSpec");
    if (interpreter.isEmpty())
        interpreter = QStringLiteral("cmd.exe");
    // One pass over the template, so that a '%' in a value is not taken for a placeholder.
    const QString commandLine = QStringLiteral("\"%1\" /v:on /c \"(%2disabled && %2enabled) > \"!%3!\" 2>&1\"")
                                    .arg(interpreter, prefix, kOutputVariable);
    qCInfo(lcNetwork).noquote() << "Restarting the adapter:" << commandLine << "with" << kConnectionVariable << "="
                                << connectionName << "and" << kOutputVariable << "=" << QDir::toNativeSeparators(path);

    std::wstring buffer = commandLine.toStdWString();
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info;
    ZeroMemory(&info, sizeof(info));
    // The child inherits this process's environment with the two variables set for it.
    const std::wstring connectionVariable = QString(kConnectionVariable).toStdWString();
    const std::wstring outputVariable = QString(kOutputVariable).toStdWString();
    SetEnvironmentVariableW(connectionVariable.c_str(), connectionName.toStdWString().c_str());
    SetEnvironmentVariableW(outputVariable.c_str(), QDir::toNativeSeparators(path).toStdWString().c_str());
    const BOOL started = CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE,
                                        CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &info);
    const DWORD startError = started ? 0 : GetLastError();
    SetEnvironmentVariableW(connectionVariable.c_str(), nullptr);
    SetEnvironmentVariableW(outputVariable.c_str(), nullptr);
    if (!started) {
        failUnquoted(QStringLiteral("Unable to start cmd.exe, error %1").arg(startError));
        complete(false);
        return;
    }
    CloseHandle(info.hThread);
    const HANDLE process = info.hProcess;

    auto* notifier = new QWinEventNotifier(process);
    auto* timer = new QTimer(notifier);
    timer->setSingleShot(true);

    // Runs once: at the end of the interpreter or at the time limit, whichever comes first.
    auto done = std::make_shared<bool>(false);
    const auto finish = [this, process, notifier, timer, done, complete, path](bool ended) {
        if (*done)
            return;
        *done = true;
        notifier->setEnabled(false);
        timer->stop();
        if (!ended) {
            // The interpreter is left to finish on its own.
            CloseHandle(process);
            notifier->deleteLater();
            complete(restartTimedOut());
            return;
        }
        // The handle is signalled, so the code is there; should reading it fail, the system's error
        // number stands in for it rather than a success.
        DWORD exitCode = 0;
        if (!GetExitCodeProcess(process, &exitCode))
            exitCode = GetLastError();
        CloseHandle(process);
        notifier->deleteLater();
        complete(restartEnded(exitCode, path));
    };

    QObject::connect(notifier, &QWinEventNotifier::activated, notifier, [finish] { finish(true); });
    QObject::connect(timer, &QTimer::timeout, notifier, [finish] { finish(false); });
    notifier->setEnabled(true);
    timer->start(m_restartTimeLimitMs);
}
