#pragma once

#include "macros/macro.h"

#include <QList>
#include <QSharedPointer>
#include <QString>

// Reads and writes the macro file: an INI file with the array "macros", one entry per macro holding
// "id", "name" and the nested array "macro" of 16-byte "data" records. Other keys of the file are left
// alone. Used on the user-interface thread through Singleton<MacroLoader>::get(); no state.
class MacroLoader
{
public:
    static inline const QString key_macros = QStringLiteral("macros");
    static inline const QString key_id = QStringLiteral("id");
    static inline const QString key_name = QStringLiteral("name");
    static inline const QString key_macro = QStringLiteral("macro");
    static inline const QString key_data = QStringLiteral("data");

    MacroLoader() = default;
    MacroLoader(const MacroLoader&) = delete;
    MacroLoader& operator=(const MacroLoader&) = delete;

    // The macros of the configured macro file (read at the moment of the call), in file order; empty
    // when the file is missing or holds none.
    QList<QSharedPointer<Macro>> loadMacros() const;
    // Writes all macros, in list order, to the configured macro file. False when the file could not
    // be written; the previous file is then left as it was.
    bool saveMacros(const QList<QSharedPointer<Macro>>& macros) const;

    // The same on a given file. Loading never writes the file. An action record that is not 16 bytes
    // long or has a type outside 0 to 2, and a read or write whose MMD is above 31, are skipped with a
    // warning; the macro keeps its other actions.
    static QList<QSharedPointer<Macro>> loadMacros(const QString& path);
    static bool saveMacros(const QString& path, const QList<QSharedPointer<Macro>>& macros);
};
