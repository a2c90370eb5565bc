// tarvik-cli: the command-line tool over the core library (no widgets). See Commands::usageText().
#include "cli/commands.h"
#include "cli/macrobackend.h"

#include <QCoreApplication>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

bool logToStandardError = false;

// Log lines of the services are not the tool's output: with --verbose they go to standard error, else nowhere.
void messageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (!logToStandardError && type != QtFatalMsg)
        return;
    const QByteArray line = message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

// Writes all of `bytes`; on failure (a full disk, a closed pipe) returns the system's reason.
std::optional<QString> write(FILE* stream, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size()) &&
        std::fflush(stream) == 0)
        return std::nullopt;
    const int error = errno;
    return error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("write error");
}

}  // namespace

int main(int argc, char** argv)
{
    // A closed pipe on standard output, or a file grown beyond the size limit of the process, is output that
    // cannot be written: reported with the system's reason (status 4), not a silent death by signal.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    Q_INIT_RESOURCE(register_map);
    QCoreApplication app(argc, argv);
    // The application's name: the per-user data folder is the one of the application.
    QCoreApplication::setApplicationName(QStringLiteral("Tarvik"));

    QStringList arguments = QCoreApplication::arguments().mid(1);
    const qsizetype end = arguments.indexOf(QStringLiteral("--"));
    const QStringList options = end < 0 ? arguments : arguments.mid(0, end);
    logToStandardError = options.contains(QStringLiteral("-v")) || options.contains(QStringLiteral("--verbose"));
    qInstallMessageHandler(messageHandler);

    cli::RunnerMacroBackend macros;
    cli::Commands commands(&macros);
    // watch prints its lines as they come.
    commands.setStream([](const QByteArray& bytes) { return write(stdout, bytes); });
    int status = commands.run(arguments);
    QString errors = commands.standardError();
    if (const std::optional<QString> reason = write(stdout, commands.standardOutput())) {
        const cli::Failure lost =
            cli::Commands::outputLost({status, QString()}, QStringLiteral("standard output"), *reason);
        errors += lost.message + QLatin1Char('\n');
        status = lost.status;
    }
    write(stderr, errors.toUtf8());
    return status;
}
