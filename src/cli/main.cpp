// tarvik-cli: the command-line tool over the core library (no widgets). See Commands::usageText().
#include "cli/commands.h"
#include "cli/macrobackend.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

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

void write(FILE* stream, const QByteArray& bytes)
{
    if (!bytes.isEmpty()) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
        std::fflush(stream);
    }
}

}  // namespace

int main(int argc, char** argv)
{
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
    const int status = commands.run(arguments);
    write(stdout, commands.standardOutput());
    write(stderr, commands.standardError().toUtf8());
    return status;
}
