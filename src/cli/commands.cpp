#include "cli/commands.h"

#include "cli/session.h"
#include "settings/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#ifndef TARVIK_VERSION
#define TARVIK_VERSION "unknown"
#endif

namespace cli {

Commands::Commands(MacroBackend* macros)
    : m_macros(macros)
{
    if (!m_macros) {
        m_ownMacros = std::make_unique<UnavailableMacroBackend>();
        m_macros = m_ownMacros.get();
    }
}

Commands::~Commands() = default;

int Commands::run(const QStringList& arguments)
{
    m_out.clear();
    m_err.clear();
    Session session(*m_macros);
    bool help = false;
    bool version = false;
    Failure failure = session.parse(arguments, help, version, m_verbose);
    if (!failure && help) {
        m_out = usageText().toUtf8();
        return kSuccess;
    }
    if (!failure && version) {
        m_out = QStringLiteral("%1 %2\n").arg(kToolName, QStringLiteral(TARVIK_VERSION)).toUtf8();
        return kSuccess;
    }
    if (failure) {
        m_err = failure.message + QStringLiteral("\nTry \"%1 --help\".\n").arg(kToolName);
        // A command line that cannot be parsed still answers --json with a document.
        const qsizetype end = arguments.indexOf(QStringLiteral("--"));
        if ((end < 0 ? arguments : arguments.mid(0, end)).contains(QStringLiteral("--json"))) {
            const QJsonObject document{{QStringLiteral("tool"), kToolName},
                                       {QStringLiteral("format"), kJsonFormat},
                                       {QStringLiteral("command"), QJsonValue()},
                                       {QStringLiteral("status"), failure.status},
                                       {QStringLiteral("error"), failure.message}};
            m_out = QJsonDocument(document).toJson(QJsonDocument::Indented);
        }
        return failure.status;
    }

    failure = session.execute();
    const Options& options = session.options();
    const bool documented = !failure || failure.status == kDifferent;

    QByteArray output;
    if (options.json) {
        QJsonObject document{{QStringLiteral("tool"), kToolName},
                             {QStringLiteral("format"), kJsonFormat},
                             {QStringLiteral("command"), options.command}};
        if (documented || !session.json.isEmpty()) {
            for (auto it = session.json.constBegin(); it != session.json.constEnd(); ++it)
                document.insert(it.key(), it.value());
        }
        document.insert(QStringLiteral("status"), failure.status);
        if (failure && !failure.message.isEmpty())
            document.insert(QStringLiteral("error"), failure.message);
        output = QJsonDocument(document).toJson(QJsonDocument::Indented);
    } else if (documented || !session.text.isEmpty()) {
        output = session.text.toUtf8();
    }

    if (failure && !failure.message.isEmpty()) {
        m_err = failure.message;
        if (failure.status == kUsage)
            m_err += QStringLiteral("\nTry \"%1 --help\".").arg(kToolName);
        m_err += QLatin1Char('\n');
    }

    // A file written with --output holds the complete output of a command that did its work, or stays as it
    // was; the error document of a failed command goes to standard output.
    if (!options.output.isEmpty() && documented) {
        QSaveFile file(options.output);
        if (!file.open(QIODevice::WriteOnly) || file.write(output) != output.size() || !file.commit()) {
            m_err += QStringLiteral("Unable to write %1: %2\n").arg(options.output, file.errorString());
            m_out = output;
            return failure ? failure.status : int(kFile);
        }
        return failure.status;
    }
    m_out = output;
    return failure.status;
}

QString Commands::configuredMacroFile()
{
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QString baseDir = QFileInfo(exeDir).isWritable() && !programfolder::isSystemFolder(exeDir)
                                ? exeDir
                                : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QSettings settings(baseDir + QStringLiteral("/config/app_config.ini"), QSettings::IniFormat);
    const QString path =
        settings.value(QStringLiteral("files/macro_file"), QStringLiteral("config/macros.mcr")).toString();
    return QDir(baseDir).absoluteFilePath(path);
}

QString Commands::usageText()
{
    return QStringLiteral(
        "Usage: tarvik-cli [OPTIONS] COMMAND [ARGUMENTS]\n"
        "\n"
        "Reads and writes the registers of the 10BASE-T1S PHY behind a LAN9500 dongle by the names of the\n"
        "register map.\n"
        "\n"
        "Commands:\n"
        "  list                        the dongles present: index, connection name, driver version\n"
        "  read REG...                 read registers; prints the value and the named fields\n"
        "  write REG VALUE [--verify]  write a whole register (--verify: read it back and compare)\n"
        "  write REG.FIELD=VALUE       read-modify-write of one field; VALUE may be an option label;\n"
        "        [--verify] [--force]  a read-only field is refused unless --force\n"
        "  dump                        every register of the map with its value and fields\n"
        "  diff FILE [--all]           compare the dongle with a file written by \"dump --json\"\n"
        "  diff --defaults [--all]     compare the dongle with the map's default values\n"
        "                              (diff compares the writable fields; --all compares every bit)\n"
        "  macro list                  the macros of the macro file\n"
        "  macro run NAME              run a macro: reads compared, writes verified as the macro says\n"
        "\n"
        "REG is a register name of the map (quote names with blanks; case and _ versus blank do not\n"
        "matter), c22:ADDR (ADDR 0 to 31) or c45:MMD:ADDR. Numbers are decimal or 0x hexadecimal.\n"
        "\n"
        "Options:\n"
        "  --adapter NAME|INDEX        the dongle, by connection name or driver index; needed when\n"
        "                              several dongles are present\n"
        "  --map FILE                  the register map (default: the built-in map)\n"
        "  --macro-file FILE           the macro file (default: the application's configured one)\n"
        "  --json                      one JSON document on standard output (schema in the README)\n"
        "  --output FILE               write the output to FILE instead (only when complete)\n"
        "  -v, --verbose               log lines to standard error\n"
        "  -h, --help                  this text\n"
        "  --version                   the version\n"
        "\n"
        "Exit status: 0 success, 1 difference found (diff, a macro's comparison or read back),\n"
        "2 usage error or bad input, 3 device or driver error, 4 file error.\n");
}

}  // namespace cli
