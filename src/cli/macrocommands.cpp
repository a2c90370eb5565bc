// The commands "macro list" and "macro run".
#include "cli/session.h"

#include "cli/commands.h"
#include "cli/driverhint.h"
#include "cli/textformat.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QMap>

namespace cli {

namespace {

// The title of the application's box for a failed macro, in front of its text.
const QString kMacroFailedTitle = QStringLiteral("Macro Failed");

QString actionCount(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 action") : QStringLiteral("%1 actions").arg(count);
}

}  // namespace

// Finds the macro file and loads its list for both macro commands. A build without macros is a
// usage failure and comes first, before the file system is touched; a missing or unreadable file
// is a file failure. On those file failures `path` is already set, while `macros` is still
// unchanged.
Failure Session::loadMacros(QString& path, QList<MacroInfo>& macros)
{
    if (!m_macros.isAvailable())
        return usage(QStringLiteral("Macros are not available in this build of %1").arg(kToolName));
    path = m_options.macroFile.isEmpty() ? Commands::configuredMacroFile() : m_options.macroFile;
    if (!QFileInfo(path).isFile())
        return {kFile, QStringLiteral("The macro file %1 does not exist").arg(path)};
    QString error;
    std::optional<QList<MacroInfo>> loaded = m_macros.loadMacros(path, &error);
    // A backend may fail without giving a reason, so an empty error text is replaced by one that
    // names the file.
    if (!loaded)
        return {kFile, error.isEmpty() ? QStringLiteral("Unable to read the macro file %1").arg(path) : error};
    macros = *loaded;
    return Failure::none();
}

Failure Session::macroList()
{
    QString path;
    QList<MacroInfo> macros;
    if (Failure failure = loadMacros(path, macros))
        return failure;
    // The JSON array and the text lines grow in the same loop, so both list the macros in file
    // order.
    QJsonArray array;
    QStringList lines;
    for (const MacroInfo& macro : std::as_const(macros)) {
        array.append(QJsonObject{{QStringLiteral("name"), macro.name},
                                 {QStringLiteral("actions"), QJsonArray::fromStringList(macro.actions)}});
        lines << QStringLiteral("%1 (%2)").arg(macro.name, actionCount(macro.actions.size()));
        for (const QString& action : macro.actions)
            lines << QStringLiteral("  ") + action;
    }
    json.insert(QStringLiteral("file"), path);
    json.insert(QStringLiteral("macros"), array);
    // join() puts line breaks only between the lines, so the last one is added here. An empty list
    // gets a sentence of its own instead of a blank line.
    text = macros.isEmpty() ? QStringLiteral("No macros in %1\n").arg(path) : lines.join(QLatin1Char('\n')) + '\n';
    return Failure::none();
}

// Expects the macro's name in m_options.args[0]. The name is settled before an adapter is
// selected, so a mistyped name is reported without one.
Failure Session::macroRun()
{
    QString path;
    QList<MacroInfo> macros;
    if (Failure failure = loadMacros(path, macros))
        return failure;
    const QString& name = m_options.args[0];
    QList<int> found;
    // Positions are collected to the end of the list instead of stopping at the first match: two
    // macros both named "Init" give found a size of 2, and the command refuses to choose between
    // them.
    for (int i = 0; i < macros.size(); ++i) {
        if (macros[i].name == name)
            found << i;
    }
    // Letter case is ignored only when no name matched exactly, so an exact spelling takes
    // precedence over a similar one.
    for (int i = 0; found.isEmpty() && i < macros.size(); ++i) {
        if (macros[i].name.compare(name, Qt::CaseInsensitive) == 0)
            found << i;
    }
    if (found.isEmpty())
        return usage(QStringLiteral("Unknown macro \"%1\" (see %2 macro list)").arg(name, kToolName));
    if (found.size() > 1)
        return usage(QStringLiteral("Ambiguous macro \"%1\": %2 macros of %3 have that name")
                         .arg(name)
                         .arg(found.size())
                         .arg(path));
    if (Failure failure = selectAdapter())
        return failure;

    const MacroInfo& macro = macros[found.first()];
    // The position in the loaded list is the index that the backend expects, so `macros` must keep
    // the file order until here.
    const MacroRunReport report = m_macros.runMacro(path, found.first());

    QJsonArray written;
    QList<QStringList> rows;
    for (const MacroWrite& write : report.written) {
        // Widened to qint64 because QJsonValue has no unsigned constructor; a value above
        // 0x7FFFFFFF stays positive.
        written.append(QJsonObject{{QStringLiteral("selector"), write.selector},
                                   {QStringLiteral("address"), qint64(write.address)},
                                   {QStringLiteral("value"), qint64(write.value)}});
        // The sign of the selector chooses the notation: selector 31 with address 0xCA01 becomes
        // "c45:31:0xca01", selector -1 with address 4 becomes "c22:4". Clause 45 addresses are
        // padded to four hexadecimal digits, Clause 22 addresses stay decimal.
        const QString where =
            write.selector >= 0
                ? QStringLiteral("c45:%1:0x%2").arg(write.selector).arg(write.address, 4, 16, QLatin1Char('0'))
                : QStringLiteral("c22:%1").arg(write.address);
        rows << QStringList{QStringLiteral("  wrote"), where, hexText(write.value, kPhyWidth)};
    }
    // An outcome added to the enumeration needs a row here, or value() returns an empty string for
    // it.
    static const QMap<MacroRunReport::Outcome, QString> outcomes{
        {MacroRunReport::Outcome::Completed, QStringLiteral("completed")},
        {MacroRunReport::Outcome::Mismatch, QStringLiteral("mismatch")},
        {MacroRunReport::Outcome::Failed, QStringLiteral("failed")},
    };
    json.insert(QStringLiteral("adapter"), adapterJson(m_adapter));
    json.insert(QStringLiteral("file"), path);
    json.insert(QStringLiteral("macro"), macro.name);
    json.insert(QStringLiteral("outcome"), outcomes.value(report.outcome));
    json.insert(QStringLiteral("actions"), int(macro.actions.size()));
    json.insert(QStringLiteral("stepsDone"), report.stepsDone);
    json.insert(QStringLiteral("written"), written);
    if (report.outcome != MacroRunReport::Outcome::Completed) {
        json.insert(QStringLiteral("failedAction"), report.failedAction);
        json.insert(QStringLiteral("message"), report.message);
    }

    text = QStringLiteral("Macro \"%1\": %2 of %3 done\n")
               .arg(macro.name)
               .arg(report.stepsDone)
               .arg(actionCount(macro.actions.size())) +
           alignRows(rows, 0);
    // json and text are complete by now for each outcome, so a run that failed midway still
    // carries the registers it had written.
    if (report.outcome == MacroRunReport::Outcome::Completed)
        return Failure::none();
    // The message box of the application: title, then "Failed Action: " + action, a line break, the reason.
    const QString message = kMacroFailedTitle + QStringLiteral(": Failed Action: ") + report.failedAction +
                            QLatin1Char('\n') + report.message;
    if (report.outcome == MacroRunReport::Outcome::Mismatch)
        return {kDifferent, message};
    // The hint is made from the engine's text alone, not from the composed message, and is empty
    // unless that text says that the driver is not there.
    return accessFailure({kDevice, message + driverHint(report.message)});
}

}  // namespace cli
