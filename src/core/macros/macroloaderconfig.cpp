// The macro file named by the configuration. Kept apart from the file access itself so that the
// macro file's fuzz target (tests/fuzz) builds the reader and writer without the configuration.

#include "macros/macroloader.h"

#include "settings/config.h"

QList<QSharedPointer<Macro>> MacroLoader::loadMacros() const
{
    return loadMacros(Configuration::get().macro_file());
}

bool MacroLoader::saveMacros(const QList<QSharedPointer<Macro>>& macros) const
{
    return saveMacros(Configuration::get().macro_file(), macros);
}
