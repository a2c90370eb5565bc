/*
 * Converts the named values and effects of bit fields to and from the texts of a map file, and
 * answers which name belongs to a value, which value to a name and how a field or register reacts
 * to being read. Writing a "values" text and both ways of reading one go through
 * normalizedNamedValues, so they agree on order and duplicates. The lookups read a field's named
 * values first and its pin options second. Nothing here keeps state between calls.
 */
#include "registers/fieldvalues.h"

#include "base/numbertext.h"
#include "registers/register.h"

#include <algorithm>

// The list is taken by value, so trimming and replacing never touch the caller's names. For 1=B,
// 0=A, 1=C the result is 0=A, 1=B.
QList<NamedValue> normalizedNamedValues(QList<NamedValue> values)
{
    QList<NamedValue> out;
    out.reserve(values.size());
    for (NamedValue& entry : values) {
        entry.name = entry.name.trimmed();
        // A ';' left in a name would split the entry in two when the written text is parsed again.
        entry.name.replace(QLatin1Char(';'), QLatin1Char(','));
        if (entry.name.isEmpty())
            continue;
        // Entries with an empty name were skipped above, so they do not claim a value: of "1=" and
        // "1=B" the second is kept.
        const bool known = std::any_of(out.cbegin(), out.cend(),
                                       [&entry](const NamedValue& other) { return other.value == entry.value; });
        if (!known)
            out.append(entry);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const NamedValue& a, const NamedValue& b) { return a.value < b.value; });
    return out;
}

namespace fieldvalues {

QString namedValuesText(const QList<NamedValue>& values)
{
    QStringList entries;
    // The number is filled in before the name, so a "%1" inside a name is not taken for a
    // placeholder.
    for (const NamedValue& entry : normalizedNamedValues(values))
        entries << QStringLiteral("%1=%2").arg(entry.value).arg(entry.name);
    return entries.join(QLatin1Char(';'));
}

QList<NamedValue> parseNamedValues(QStringView text, int bits)
{
    // The shift is done in 64 bits and bounded on both sides: 3 bits give 7, 32 or more give
    // 0xFFFFFFFF, and zero or negative give 0, which lets only the value 0 through.
    const quint64 limit = bits >= 32 ? quint64(0xFFFFFFFFu) : (quint64(1) << std::max(bits, 0)) - 1;
    QList<NamedValue> values;
    for (QStringView entry : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Only the first '=' separates, so "2=a=b" names the value 2 "a=b".
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const std::optional<quint32> value = numbertext::parseNumber(entry.left(equals).trimmed());
        if (!value || *value > limit)
            continue;
        values.append({*value, entry.mid(equals + 1).toString()});
    }
    return normalizedNamedValues(values);
}

// Stops at the first entry it cannot take, where parseNamedValues would leave that entry out and
// go on. For each entry the number is checked first, then the name, the range and the duplicate,
// which decides the error reported when several apply.
NamedValuesInput checkNamedValues(QStringView text, int bits)
{
    const quint64 limit = bits >= 32 ? quint64(0xFFFFFFFFu) : (quint64(1) << std::max(bits, 0)) - 1;
    NamedValuesInput input;
    for (QStringView raw : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringView entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        const std::optional<quint32> value =
            equals < 0 ? std::nullopt : numbertext::parseNumber(entry.left(equals).trimmed());
        if (!value) {
            input.error = QStringLiteral("\"%1\" is not NUMBER=NAME (a decimal or 0x number)").arg(entry);
            break;
        }
        const QString name = entry.mid(equals + 1).trimmed().toString();
        if (name.isEmpty()) {
            input.error = QStringLiteral("\"%1\" has no name").arg(entry);
            break;
        }
        if (*value > limit) {
            input.error = QStringLiteral("%1 does not fit the field, which holds 0 to %2").arg(*value).arg(limit);
            break;
        }
        // Duplicates must be caught here, because normalizedNamedValues would silently drop the
        // second one.
        const bool named = std::any_of(input.values.cbegin(), input.values.cend(),
                                       [&](const NamedValue& known) { return known.value == *value; });
        if (named) {
            input.error = QStringLiteral("%1 is named twice").arg(*value);
            break;
        }
        input.values.append({*value, name});
    }
    // An error empties the list, so a caller never gets the entries before the bad one as if they
    // were the whole input.
    if (!input.error.isEmpty())
        input.values.clear();
    else
        input.values = normalizedNamedValues(input.values);
    return input;
}

QString effectText(FieldEffect effect)
{
    switch (effect) {
    case FieldEffect::SelfClearing:
        return QStringLiteral("SC");
    case FieldEffect::ClearOnRead:
        return QStringLiteral("COR");
    case FieldEffect::None:
        break;
    }
    return QString();
}

FieldEffect parseEffect(QStringView text)
{
    // Lower case here is what lets the upper-case texts of effectText read back as the same
    // effect.
    const QString kind = text.trimmed().toString().toLower();
    if (kind == QLatin1String("sc") || kind == QLatin1String("self-clearing"))
        return FieldEffect::SelfClearing;
    if (kind == QLatin1String("cor") || kind == QLatin1String("clear-on-read") || kind == QLatin1String("latched") ||
        kind == QLatin1String("lh") || kind == QLatin1String("ll"))
        return FieldEffect::ClearOnRead;
    return FieldEffect::None;
}

}  // namespace fieldvalues

// The effect takes precedence over the access type: a read-write field that clears itself is
// reported as SelfClearing. Without an effect, every access type other than RW counts as
// read-only.
FieldAccessKind accessKind(const RegisterSegment& field)
{
    switch (field.getEffect()) {
    case FieldEffect::SelfClearing:
        return FieldAccessKind::SelfClearing;
    case FieldEffect::ClearOnRead:
        return FieldAccessKind::ClearOnRead;
    case FieldEffect::None:
        break;
    }
    return field.getAccessType() == RegisterAccessType::RW ? FieldAccessKind::ReadWrite : FieldAccessKind::ReadOnly;
}

QString accessKindText(FieldAccessKind kind)
{
    switch (kind) {
    case FieldAccessKind::ReadWrite:
        return QStringLiteral("RW");
    case FieldAccessKind::SelfClearing:
        return QStringLiteral("SC");
    case FieldAccessKind::ClearOnRead:
        return QStringLiteral("COR");
    case FieldAccessKind::ReadOnly:
        break;
    }
    return QStringLiteral("RO");
}

QString accessKindName(FieldAccessKind kind)
{
    switch (kind) {
    case FieldAccessKind::ReadWrite:
        return QStringLiteral("read-write");
    case FieldAccessKind::SelfClearing:
        return QStringLiteral("self-clearing");
    case FieldAccessKind::ClearOnRead:
        return QStringLiteral("clear-on-read");
    case FieldAccessKind::ReadOnly:
        break;
    }
    return QStringLiteral("read-only");
}

namespace {

// The largest value the field can hold, 7 for a length of 3. The length must not be negative,
// since it is used as a shift count unchecked.
quint64 fieldLimit(const RegisterSegment& field)
{
    const int length = field.getLength();
    return length >= 32 ? quint64(0xFFFFFFFFu) : (quint64(1) << length) - 1;
}

}  // namespace

QString valueName(const RegisterSegment& field, quint32 value)
{
    for (const NamedValue& entry : field.getNamedValues()) {
        if (entry.value == value)
            return entry.name;
    }
    // Pin options have no numbers of their own; the position is the value, so 2 gives the third
    // option.
    const QList<QString>& options = field.getPinOptions();
    return value < quint32(options.size()) ? options[qsizetype(value)] : QString();
}

// The first match wins, named values before pin options. Names whose value exceeds the field are
// passed over: in a 2-bit field the limit is 3, so a fifth option (index 4) is never returned.
std::optional<quint32> valueOfName(const RegisterSegment& field, QStringView name)
{
    const quint64 limit = fieldLimit(field);
    for (const NamedValue& entry : field.getNamedValues()) {
        if (entry.value <= limit && entry.name.compare(name, Qt::CaseInsensitive) == 0)
            return entry.value;
    }
    const QList<QString>& options = field.getPinOptions();
    for (qsizetype i = 0; i < options.size(); ++i) {
        if (quint64(i) <= limit && options[i].compare(name, Qt::CaseInsensitive) == 0)
            return quint32(i);
    }
    return std::nullopt;
}

QList<QString> valueNames(const RegisterSegment& field)
{
    QList<QString> names;
    for (const NamedValue& entry : field.getNamedValues())
        names << entry.name;
    // Pin options are a fallback and are not merged in: a single named value hides them here,
    // although valueOfName still accepts their names.
    if (names.isEmpty())
        names = field.getPinOptions();
    return names;
}

QList<QSharedPointer<Register>> bulkReadRegisters(const QList<QSharedPointer<Register>>& registers, bool clearOnRead)
{
    QList<QSharedPointer<Register>> out;
    out.reserve(registers.size());
    for (const QSharedPointer<Register>& reg : registers) {
        // Null entries are dropped in either mode, and the null test must come first because the
        // register is dereferenced after it.
        if (reg && (clearOnRead || !readClearsRegister(*reg)))
            out.append(reg);
    }
    return out;
}

// One clear-on-read field is enough, since a read takes in the whole register. A register without
// fields gives false.
bool readClearsRegister(const Register& reg)
{
    const QList<RegisterSegment>& fields = reg.getSegments();
    return std::any_of(fields.cbegin(), fields.cend(),
                       [](const RegisterSegment& field) { return field.getEffect() == FieldEffect::ClearOnRead; });
}
