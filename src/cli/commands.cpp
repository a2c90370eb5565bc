/*
 * Turns one command line into an exit status and the bytes for standard output and standard error.
 * Commands::run parses the arguments into a Session, executes it, and renders what the session
 * collected as JSON or text, which then goes either to the --output file or into m_out for the
 * caller to print. A Failure travels through all these steps, and documented() separates a
 * difference found, which is still an answer, from a command that did not do its work. The
 * configured... functions stand apart from a run and read the application's own settings file.
 */
#include "cli/commands.h"

#include "base/filesave.h"
#include "cli/session.h"
#include "settings/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>

#ifndef TARVIK_VERSION
// Has to be a string literal, as run() wraps it in QStringLiteral.
#define TARVIK_VERSION "unknown"
#endif

namespace cli {

namespace {

// Whether the command did its work and its output is the answer: success, or a difference found.
bool documented(const Failure& failure)
{
    return !failure || failure.status == kDifferent;
}

// Standard output of a command: its JSON document or its text.
QByteArray render(const Session& session, const Failure& failure)
{
    const Options& options = session.options();
    if (options.json) {
        QJsonObject document{{QStringLiteral("tool"), kToolName},
                             {QStringLiteral("format"), kJsonFormat},
                             {QStringLiteral("command"), options.command}};
        if (documented(failure) || !session.json.isEmpty()) {
            // These entries are copied before status and error are inserted, so a session entry of
            // either name cannot replace the real outcome.
            for (auto it = session.json.constBegin(); it != session.json.constEnd(); ++it)
                document.insert(it.key(), it.value());
        }
        document.insert(QStringLiteral("status"), failure.status);
        if (failure && !failure.message.isEmpty())
            document.insert(QStringLiteral("error"), failure.message);
        // A command that printed JSON Lines as it went ends them with one more line.
        if (options.command == QLatin1String("watch"))
            return QJsonDocument(document).toJson(QJsonDocument::Compact) + '\n';
        return QJsonDocument(document).toJson(QJsonDocument::Indented);
    }
    // A failed command keeps whatever text it had gathered before it stopped; with none, standard
    // output stays empty and only the error text speaks.
    if (documented(failure) || !session.text.isEmpty())
        return session.text.toUtf8();
    return QByteArray();
}

// Standard error of a command.
QString errorText(const Failure& failure)
{
    // A difference without a message prints nothing here; the exit status alone reports it.
    if (!failure || failure.message.isEmpty())
        return QString();
    QString text = failure.message;
    if (failure.status == kUsage)
        text += QStringLiteral("\nTry \"%1 --help\".").arg(kToolName);
    return text + QLatin1Char('\n');
}

}  // namespace

Commands::Commands(MacroBackend* macros)
    : m_macros(macros)
{
    // m_macros is what the rest of the class uses and does not own its target: a backend passed in
    // must outlive this object, while the replacement is kept alive by m_ownMacros.
    if (!m_macros) {
        m_ownMacros = std::make_unique<UnavailableMacroBackend>();
        m_macros = m_ownMacros.get();
    }
}

Commands::~Commands() = default;

int Commands::run(const QStringList& arguments)
{
    // Clearing first lets one object run several command lines without mixing their output.
    m_out.clear();
    m_err.clear();
    m_streamed.clear();
    Session session(*m_macros);
    // Returning no value means the bytes were accepted. The lambda captures this, which is fine
    // because the session is local to run() and ends before the object does.
    session.stream = [this](const QByteArray& bytes) -> std::optional<QString> {
        if (m_stream)
            return m_stream(bytes);
        m_streamed += bytes;
        return std::nullopt;
    };
    bool help = false;
    bool version = false;
    Failure failure = session.parse(arguments, help, version, m_verbose);
    // Help and version return before execute(), and help wins when both are given.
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
        // The options were not parsed successfully, so the raw arguments are searched, and only up
        // to "--", after which everything is an operand. For "read -- --json", end is 1, the
        // searched part is just "read", and no document is produced.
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
    QByteArray output = render(session, failure);

    // A file written with --output holds the complete output of a command that did its work, or stays as it
    // was; the error document of a failed command goes to standard output. Output that cannot be written
    // fails the command, and what it would have held goes to standard output instead.
    if (!options.output.isEmpty() && documented(failure)) {
        const filesave::Outcome written = filesave::replaceFile(options.output, output);
        // m_out is left empty, so the caller prints nothing. The status is still that of the
        // command: a difference saved to the file returns 1, not 0.
        if (written.saved) {
            m_err = errorText(failure);
            return failure.status;
        }
        // Rendered again because the JSON document carries status and error itself: a diff that
        // found a difference changes from status 1 to 4. In text mode the session's text is still
        // printed, as render() drops it only when it is empty.
        failure = outputLost(failure, options.output, written.error);
        output = render(session, failure);
    }
    // Lines collected while the command ran come first, so the closing document of watch stays
    // last. With a stream set, m_streamed is empty and only the final output is left to print.
    m_out = m_streamed + output;
    m_err = errorText(failure);
    return failure.status;
}

Failure Commands::outputLost(const Failure& failure, const QString& where, const QString& reason)
{
    // Both values go into a single arg() call, so a path that itself contains "%2" is not filled
    // with the reason.
    QString message = QStringLiteral("Unable to write %1: %2").arg(where, reason);
    if (!failure.message.isEmpty())
        message = failure.message + QLatin1Char('\n') + message;
    // From run() the result is always kFile, since it calls this for documented outcomes only. A
    // command that had already failed with status 3 would keep 3, with both messages on separate
    // lines.
    return {documented(failure) ? int(kFile) : failure.status, message};
}

namespace {

// The folder of the application's configuration: the executable's folder or the per-user data folder.
QString applicationFolder()
{
    // Being writable is not enough: a folder that isSystemFolder() reports is passed over for the
    // per-user one. That path contains the application name, so it matches the application's
    // folder only if the same name was set before this call.
    const QString exeDir = QCoreApplication::applicationDirPath();
    return QFileInfo(exeDir).isWritable() && !programfolder::isSystemFolder(exeDir)
               ? exeDir
               : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString applicationSetting(const QString& baseDir, const QString& key, const QVariant& fallback)
{
    // The part of the key before the slash is the section of the INI file: "files/macro_file" is
    // macro_file under [files]. A missing file or key yields the fallback.
    const QSettings settings(baseDir + QStringLiteral("/config/app_config.ini"), QSettings::IniFormat);
    return settings.value(key, fallback).toString();
}

}  // namespace

QString Commands::configuredMacroFile()
{
    const QString baseDir = applicationFolder();
    const QString path =
        applicationSetting(baseDir, QStringLiteral("files/macro_file"), QStringLiteral("config/macros.mcr"));
    // A relative path is resolved against the base folder, not the directory the tool was started
    // in: with base "/opt/t" the default becomes "/opt/t/config/macros.mcr". An absolute path is
    // kept as it is.
    return QDir(baseDir).absoluteFilePath(path);
}

unsigned Commands::configuredCallTimeout()
{
    // toUInt() gives 0 for text that is not an unsigned number, so "abc" or "-5" counts as not
    // set.
    return applicationSetting(applicationFolder(), QStringLiteral("dongle/call_timeout_ms"), 0).toUInt();
}

QString Commands::usageText()
{
    // The tool name, the defaults and the exit statuses are spelled out by hand here, so a change
    // to any of them in the code has to be repeated in this text.
    return QStringLiteral(
        "Usage: tarvik-cli [OPTIONS] COMMAND [ARGUMENTS]\n"
        "\n"
        "Reads and writes the registers of the 10BASE-T1S PHY behind a LAN9500 dongle by the names of the\n"
        "register map.\n"
        "\n"
        "Commands:\n"
        "  list                        the dongles present: index, connection name, driver version\n"
        "  read REG...                 read registers; prints the value and the named fields\n"
        "                              (REG may be a range: c22:0-31, c45:31:0xca00-0xca05)\n"
        "  write REG VALUE             write a whole register; prints it as read back afterwards\n"
        "        [--verify] [--force]  (--verify: status 1 when the read back differs); a register with\n"
        "                              read-only fields is refused unless --force\n"
        "  write REG.FIELD=VALUE       read-modify-write of one field; VALUE may be an option label;\n"
        "        [--verify] [--force]  a read-only field is refused unless --force\n"
        "  write ADDRESS=VALUE[/MASK]  masked read-modify-write of a raw address (c22:20=0x0040/0x00c0):\n"
        "        [--verify] [--force]  the bits of MASK get those of VALUE, in one locked sequence\n"
        "  dump [--clear-on-read]      every register of the map with its value and fields\n"
        "  dump --range RANGE          every register of an address range (c45:31:0xca00-0xca05)\n"
        "  diff FILE [--all]           compare the dongle with a file written by \"dump --json\"\n"
        "  diff --defaults [--all]     compare the dongle with the map's default values\n"
        "                              (diff compares the writable fields; --all compares every bit)\n"
        "                              dump and diff leave out the registers that a read clears\n"
        "                              (latched events, counters) unless --clear-on-read\n"
        "  stats                       the dongle's statistics counters\n"
        "  watch ITEM... [--interval MS] [--count N]\n"
        "                              read registers (REG), fields (REG.FIELD) or counters\n"
        "                              (stats.KEY) every MS ms (default 500), N times (default: until\n"
        "                              the dongle goes away); a line per change, JSON Lines with --json\n"
        "  link up|down                set the dongle's link up or down\n"
        "  macro list                  the macros of the macro file\n"
        "  macro run NAME              run a macro: reads compared, writes verified as the macro says\n"
        "\n"
        "REG is a register name of the map (quote names with blanks; case and _ versus blank do not\n"
        "matter), c22:ADDR (ADDR 0 to 31) or c45:MMD:ADDR. Numbers are decimal or 0x hexadecimal\n"
        "(31 or 0x1f).\n"
        "\n"
        "Options:\n"
        "  --adapter NAME|INDEX        the dongle, by connection name or driver index (a number is an\n"
        "                              index); needed when several dongles are present\n"
        "  --map FILE                  the register map (default: the built-in map)\n"
        "  --macro-file FILE           the macro file (default: the application's configured one)\n"
        "  --timeout MS                how long each driver call waits for the dongle (default: the\n"
        "                              application's dongle/call_timeout_ms, 5000)\n"
        "  --json                      one JSON document on standard output (schema in the README)\n"
        "  --value                     read, write, dump: the values alone, bare hexadecimal, one a line\n"
        "  --output FILE               write the output to FILE instead (only when complete)\n"
        "  -v, --verbose               log lines to standard error\n"
        "  -h, --help                  this text\n"
        "  --version                   the version\n"
        "\n"
        "Exit status: 0 success, 1 difference found (diff, a macro's comparison or read back, a write's\n"
        "--verify), 2 usage error or bad input (an unknown --adapter too), 3 device or driver error,\n"
        "4 file error (also output that cannot be written: --output, or standard output).\n");
}

}  // namespace cli
