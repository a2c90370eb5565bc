/*
 * Lists and runs macros through the core loader and runner, and copies their results into plain
 * structs so that callers need none of the engine's types. Listing probes the file before loading
 * it; running loads the file again and picks the macro by its position. The second backend answers
 * both calls with a failure.
 */
#include "cli/macrobackend.h"

#include "macros/macro.h"
#include "macros/macroloader.h"
#include "macros/macrorunner.h"

#include <QFile>
#include <QFileInfo>

namespace cli {

namespace {

// Opens the file as a trial, because the loader's list is used below without any error beside it.
// isFile() refuses a folder.
bool readable(const QString& path, QString* error)
{
    QFile file(path);
    if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly))
        return true;
    if (error)
        *error = QStringLiteral("Unable to read macro file %1").arg(path);
    return false;
}

}  // namespace

std::optional<QList<MacroInfo>> RunnerMacroBackend::loadMacros(const QString& path, QString* error)
{
    if (!readable(path, error))
        return std::nullopt;
    QList<MacroInfo> infos;
    for (const QSharedPointer<Macro>& macro : MacroLoader::loadMacros(path)) {
        MacroInfo info;
        info.name = macro->getName();
        for (const Macro::Data& action : macro->getConstData())
            info.actions << Macro::toString(action);
        infos << info;
    }
    return infos;
}

MacroRunReport RunnerMacroBackend::runMacro(const QString& path, int index)
{
    MacroRunReport report;
    const QList<QSharedPointer<Macro>> macros = MacroLoader::loadMacros(path);
    // Covers a file that yields no macros too: with size 0 even index 0 is refused before at() is
    // reached.
    if (index < 0 || index >= macros.size()) {
        report.outcome = MacroRunReport::Outcome::Failed;
        report.message = QStringLiteral("No macro number %1 in %2").arg(QString::number(index), path);
        return report;
    }
    MacroRunner runner;
    // The last step signalled stays in the report however the run ends. The report is declared
    // before the runner, so the captured reference outlives the connection.
    QObject::connect(&runner, &MacroRunner::stepFinished, &runner,
                     [&report](int step, int) { report.stepsDone = step; });
    const MacroRunner::Outcome outcome = runner.run(*macros.at(index));
    for (const MacroRunner::WrittenRegister& reg : outcome.written)
        report.written << MacroWrite{reg.selector, reg.address, reg.value};
    // A completed run matches neither branch and keeps the report's default outcome, Completed.
    if (outcome.failed) {
        report.outcome = outcome.mismatch ? MacroRunReport::Outcome::Mismatch : MacroRunReport::Outcome::Failed;
        report.failedAction = outcome.failedAction;
        report.message = outcome.message;
    } else if (!outcome.completed) {
        // Nothing here cancels a run, but a run that did not reach its end is never reported as done.
        report.outcome = MacroRunReport::Outcome::Failed;
        report.message = QStringLiteral("The macro was stopped after %1 of %2 steps")
                             .arg(QString::number(outcome.stepsDone), QString::number(outcome.stepCount));
    }
    return report;
}

std::optional<QList<MacroInfo>> UnavailableMacroBackend::loadMacros(const QString&, QString* error)
{
    if (error)
        *error = QStringLiteral("Macros are not available in this build of tarvik-cli");
    return std::nullopt;
}

MacroRunReport UnavailableMacroBackend::runMacro(const QString&, int)
{
    MacroRunReport report;
    report.outcome = MacroRunReport::Outcome::Failed;
    report.message = QStringLiteral("Macros are not available in this build of tarvik-cli");
    return report;
}

}  // namespace cli
