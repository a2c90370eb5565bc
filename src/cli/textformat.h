#pragma once

#include "cli/registerref.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// Text and JSON forms of register values and differences.
namespace cli {

// Rows of cells as left-aligned columns separated by two blanks, each row indented and ended by a line feed.
QString alignRows(const QList<QStringList>& rows, int indent);

// A register and its value: name, address form, value, then one line per named field (bits, name, access,
// value in hexadecimal and decimal, the option label of a field with options).
QString registerText(const RegisterRef& ref, quint32 value);
// {"name", "group", "access", "selector" (Clause 45), "address", "width", "value", "hex", "fields": [...]}
QJsonObject registerJson(const RegisterRef& ref, quint32 value);

// One register compared with an expected value.
struct DumpEntry
{
    RegisterRef ref;
    QString name;  // as the expectation names it (map name or the dump's name)
    quint32 value = 0;
};

struct FieldDifference
{
    RegisterSegment field;
    quint32 expected = 0;
    quint32 actual = 0;
};

// The fields whose values differ: of the writable fields, or of all fields with `allBits`. A register that the
// map does not describe is compared as one field over its whole width.
QList<FieldDifference> compareRegister(const RegisterRef& ref, quint32 expected, quint32 actual, bool allBits);
QJsonObject differenceJson(const DumpEntry& entry, quint32 actual, const QList<FieldDifference>& fields);
QString differenceText(const DumpEntry& entry, quint32 actual, const QList<FieldDifference>& fields,
                       const QString& otherSide);

}  // namespace cli
