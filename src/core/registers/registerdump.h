#pragma once

#include "registers/register.h"
#include "registers/registeraddress.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSharedPointer>
#include <QString>

#include <optional>

// The dump document of register values: what "tarvik-cli dump --json" writes and the register table exports,
// and its reader for comparisons (tarvik-cli diff, the table's compare). Schema in the README ("JSON output").
namespace registerdump {

inline constexpr int kFormat = 1;
inline const QString kTool = QStringLiteral("tarvik-cli");

// The register object: name (null without a map register), group, access, selector (Clause 45), address,
// width, value, hex, fields (name, high, low, access, value, option, kind), clearOnRead.
QJsonObject registerObject(const QSharedPointer<Register>& reg, const RegisterAddress& address, quint32 value);
// The bits a PHY register carries: the map register's width, at most 16.
int registerWidth(const QSharedPointer<Register>& reg);

// A whole dump document of a program that did its work: tool, format, command "dump", status 0, map, adapter
// ({index, name}), registers, skipped (names of registers left out because a read clears them).
QJsonObject document(const QString& mapPath, int adapterIndex, const QString& adapterName, const QJsonArray& registers,
                     const QStringList& skipped);

// One register of a dump file, matched with the map register at its address (null when the map has none).
struct Entry
{
    RegisterAddress address;
    QSharedPointer<Register> reg;
    QString name;  // the dump's name, else the map's, else the address form
    quint32 value = 0;
};

// Reads a dump document. Anything else (not JSON, another document, a value wider than its register, ...) is
// refused with a sentence that names the file and the entry.
std::optional<QList<Entry>> readFile(const QString& path, const QList<QSharedPointer<Register>>& map, QString* error);

// The map register an access by numbers hits, or null.
QSharedPointer<Register> findRegister(const QList<QSharedPointer<Register>>& map, const RegisterAddress& address);

}  // namespace registerdump
