#pragma once

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

class Register;
class RegisterSegment;

// What an access to a bit field does besides storing or showing its bits.
enum class FieldEffect : quint8 {
    None = 0,
    SelfClearing = 1,  // a 1 written starts an action; the bit reads 0 again when it is done
    ClearOnRead = 2,   // latched event bits and counters: reading the register clears or re-arms them
};

// The access kinds a register view marks, from a field's access type and effect.
enum class FieldAccessKind : quint8 {
    ReadOnly,
    ReadWrite,
    SelfClearing,
    ClearOnRead,
};

// One named value of a field (an enumeration: an access method, a test mode).
struct NamedValue
{
    quint32 value = 0;
    QString name;

    bool operator==(const NamedValue& other) const = default;
};

// Ascending by value, each value once (the first name given wins), names trimmed, without empty names and
// with ';' (the separator of the map file) replaced by ','.
QList<NamedValue> normalizedNamedValues(QList<NamedValue> values);

// The texts of a register map file (see the README's map section). Both are optional attributes of a bit
// element, so that a map without them reads as before and an older reader skips them.
namespace fieldvalues {

// "0=CSMA/CD;1=PLCA": the attribute "values".
QString namedValuesText(const QList<NamedValue>& values);
// The entries of a "values" attribute; an entry that is not NUMBER=NAME (decimal or 0x) is left out, as is a
// value wider than `bits` bits.
QList<NamedValue> parseNamedValues(QStringView text, int bits);

// A "values" text as a user types it, checked strictly: the named values, or else `error`, the first entry
// that cannot be taken and why (an entry that is not NUMBER=NAME, a name left empty, a value wider than `bits`
// bits or named twice). Empty entries (";;", a trailing ';') are skipped.
struct NamedValuesInput
{
    QList<NamedValue> values;
    QString error;
};
NamedValuesInput checkNamedValues(QStringView text, int bits);

// "SC" or "COR": the attribute "kind"; empty for a field without effect.
QString effectText(FieldEffect effect);
// Ignoring case: "SC" or "self-clearing"; "COR", "clear-on-read", "latched", "LH" or "LL". Anything else is
// a field without effect.
FieldEffect parseEffect(QStringView text);

}  // namespace fieldvalues

FieldAccessKind accessKind(const RegisterSegment& field);
// "RO", "RW", "SC", "COR".
QString accessKindText(FieldAccessKind kind);
// "read-only", "read-write", "self-clearing", "clear-on-read".
QString accessKindName(FieldAccessKind kind);

// The name of a field value: its named value, else the pin option of that index; empty when it has none.
QString valueName(const RegisterSegment& field, quint32 value);
// The value a name stands for (named values, then pin options; ignoring case), if it fits the field.
std::optional<quint32> valueOfName(const RegisterSegment& field, QStringView name);
// The names a field's values can be chosen by, in order of value.
QList<QString> valueNames(const RegisterSegment& field);

// Whether reading the register changes it (one of its fields clears on read).
bool readClearsRegister(const Register& reg);
// The registers a read of the whole map (Load All, dump, diff) reads: without those that a read changes, unless
// `clearOnRead` asks for them too. Order kept.
QList<QSharedPointer<Register>> bulkReadRegisters(const QList<QSharedPointer<Register>>& registers, bool clearOnRead);
