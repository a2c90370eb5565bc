#pragma once

#include "cli/registerref.h"
#include "cli/textformat.h"

#include <QList>
#include <QSharedPointer>
#include <QString>

namespace cli {

// Reads a file written by "tarvik-cli dump --json": every register entry with its access, selector, address
// and value, each matched with the map register at that address (fields and access types come from the map).
// Anything else (not JSON, another document, a value wider than its register, ...) is a file error that names
// the entry.
Failure readDumpFile(const QString& path, const QList<QSharedPointer<Register>>& map, QList<DumpEntry>& entries);

}  // namespace cli
