#include "cli/macrobackend.h"

namespace cli {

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
