/*
 * Converts the entries that the registers library reads from a dump document into the register
 * references and entries used by the commands.
 */
#include "cli/dumpfile.h"

#include "registers/registerdump.h"

namespace cli {

Failure readDumpFile(const QString& path, const QList<QSharedPointer<Register>>& map, QList<DumpEntry>& entries)
{
    QString error;
    const std::optional<QList<registerdump::Entry>> read = registerdump::readFile(path, map, &error);
    if (!read)
        return {kFile, error};
    QList<DumpEntry> result;
    for (const registerdump::Entry& entry : *read) {
        RegisterRef ref;
        ref.reg = entry.reg;
        ref.clause45 = entry.address.clause45;
        ref.selector = entry.address.mmd;
        ref.address = entry.address.address;
        result.append({ref, entry.name, entry.value});
    }
    // Assigned only after the whole conversion, so a failed read leaves the caller's list as it
    // was.
    entries = result;
    return Failure::none();
}

}  // namespace cli
