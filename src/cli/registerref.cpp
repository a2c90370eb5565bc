/*
 * Turns the text a user types for a register, a field or a value into checked references, and
 * supplies the bit masks and number formatting that go with them. A register spec that looks like
 * an address goes to the registeraddress parser and is then looked up in the map; other text is
 * matched against the names in the map. An assignment builds on this, resolving the register
 * first, then its field, then the value in that field. Errors come back as Failure values with the
 * usage status, and the output parameters are filled only once the input has been accepted.
 */
#include "cli/registerref.h"

#include "dongle/phyconfig.h"
#include "registers/fieldvalues.h"
#include "registers/registeraddress.h"
#include "registers/registertypes.h"

#include <QStringList>

namespace cli {

namespace {

Failure usage(const QString& message)
{
    return {kUsage, message};
}

// Register names are matched ignoring case, with runs of blanks and underscores as one separator, so that
// "plca_control_1" finds "PLCA Control 1".
QString looseName(const QString& name)
{
    // Underscores become blanks before simplified() trims the ends and collapses the runs, so
    // "PLCA__control_1 " gives "plca control 1". Text made only of blanks and underscores comes
    // out empty.
    QString text = name.toLower();
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    return text.simplified();
}

QStringList namesOf(const QList<QSharedPointer<Register>>& registers)
{
    QStringList names;
    for (const QSharedPointer<Register>& reg : registers)
        names << QLatin1Char('"') + reg->getName() + QLatin1Char('"');
    return names;
}

RegisterRef refAt(const QList<QSharedPointer<Register>>& map, const RegisterAddress& address)
{
    RegisterRef ref;
    ref.clause45 = address.clause45;
    // Clause 22 has no selector, so the field is 0 there whatever the parsed address holds in mmd.
    ref.selector = address.clause45 ? address.mmd : 0;
    ref.address = address.address;
    // The lookup may find nothing. The reference is still usable by its numbers, with a null reg.
    ref.reg = findMapRegister(map, ref.clause45, ref.selector, ref.address);
    return ref;
}

Failure resolveAddress(const QList<QSharedPointer<Register>>& map, const QString& spec, RegisterRef& out)
{
    QString error;
    const std::optional<RegisterAddress> address = registeraddress::parse(spec, &error);
    if (!address)
        return usage(error);
    out = refAt(map, *address);
    return Failure::none();
}

}  // namespace

// Lengths of 0 or less give an empty mask and lengths from 32 up give all ones, because shifting a
// 32-bit value by 32 is undefined in C++. In between, length 5 gives 32 - 1 = 0x1F.
quint32 lowMask(int length)
{
    if (length <= 0)
        return 0;
    if (length >= 32)
        return 0xFFFFFFFFu;
    return (quint32(1) << length) - 1;
}

int RegisterRef::width() const
{
    // Without a map entry nothing narrows the register, so all 16 bits count.
    if (!reg)
        return kPhyWidth;
    return qMin<int>(reg->getWidth(), kPhyWidth);
}

QString RegisterRef::location() const
{
    // A Clause 45 address is padded to four hexadecimal digits, so 0x10 prints as 0x0010, while a
    // Clause 22 address is plain decimal.
    if (clause45)
        return QStringLiteral("c45:%1:0x%2").arg(selector).arg(address, 4, 16, QLatin1Char('0'));
    return QStringLiteral("c22:%1").arg(address);
}

QString RegisterRef::label() const
{
    return reg ? reg->getName() : location();
}

// The pointer is dereferenced unchecked, so the caller must pass a register that is not null.
RegisterRef refOf(const QSharedPointer<Register>& reg)
{
    RegisterRef ref;
    ref.reg = reg;
    ref.clause45 = accessMethodUsesSelector(reg->getAccesssMethod());
    ref.selector = ref.clause45 ? reg->getSelector() : 0;
    ref.address = reg->getAddress();
    return ref;
}

QSharedPointer<Register> findMapRegister(const QList<QSharedPointer<Register>>& map, bool clause45, quint16 selector,
                                         quint16 address)
{
    for (const QSharedPointer<Register>& reg : map) {
        // Clause 22 is passed as selector -1, because 0 is a possible Clause 45 selector and could
        // not tell the two apart. The first match in map order wins.
        if (PhyConfig::isMapRegister(*reg, clause45 ? int(selector) : -1, address))
            return reg;
    }
    return {};
}

Failure resolveRegisters(const QList<QSharedPointer<Register>>& map, const QString& spec, QList<RegisterRef>& out)
{
    // Text that is not an address can only name a single register, so it takes the name lookup and
    // adds one entry.
    if (!registeraddress::isAddressText(spec)) {
        RegisterRef ref;
        if (Failure failure = resolveRegister(map, spec, ref))
            return failure;
        out << ref;
        return Failure::none();
    }
    QString error;
    const std::optional<RegisterAddressRange> range = registeraddress::parseRange(spec, &error);
    if (!range)
        return usage(error);
    // Nothing is appended until the whole range has parsed, so a bad range leaves `out` as it was.
    // Addresses the map does not describe are appended too, with a null reg.
    for (const RegisterAddress& address : range->addresses())
        out << refAt(map, address);
    return Failure::none();
}

Failure resolveRegister(const QList<QSharedPointer<Register>>& map, const QString& spec, RegisterRef& out)
{
    // The address form is tested first, so a register whose name reads as an address cannot be
    // reached by that name.
    if (registeraddress::isAddressText(spec))
        return resolveAddress(map, spec, out);

    QList<QSharedPointer<Register>> exact;
    QList<QSharedPointer<Register>> loose;
    const QString wanted = looseName(spec);
    for (const QSharedPointer<Register>& reg : map) {
        // Each register lands in one list at most. The test for an empty `wanted` keeps a spec of
        // blanks or underscores from matching a register with a blank name.
        if (reg->getName() == spec)
            exact << reg;
        else if (!wanted.isEmpty() && looseName(reg->getName()) == wanted)
            loose << reg;
    }
    // Loose matches count only when no exact one exists. With "Status" and "STATUS" in the map,
    // the spec "Status" finds the first alone, while "status" matches both and is refused as
    // ambiguous.
    const QList<QSharedPointer<Register>>& found = exact.isEmpty() ? loose : exact;
    if (found.isEmpty())
        return usage(QStringLiteral("Unknown register \"%1\": not a register name of the map, c22:ADDR or "
                                    "c45:MMD:ADDR")
                         .arg(spec));
    if (found.size() > 1)
        return usage(QStringLiteral("Ambiguous register \"%1\": the map has %2; use c22:ADDR or c45:MMD:ADDR")
                         .arg(spec, namesOf(found).join(QStringLiteral(", "))));
    out = refOf(found.first());
    return Failure::none();
}

bool isNamed(const RegisterSegment& field)
{
    return !field.getName().trimmed().isEmpty() && field.getName() != RegisterSegment::default_name;
}

// An access type missing from the table counts as not writable; the end test must come first,
// since the end iterator may not be dereferenced.
bool isWritable(const RegisterSegment& field)
{
    const auto type = getAccessTypes().constFind(field.getAccessType());
    return type != getAccessTypes().constEnd() && type->writable;
}

// Exact matches win over loose ones as in resolveRegister(), but here only case is ignored: a
// blank and an underscore in a field name stay different.
Failure resolveField(const Register& reg, const QString& name, RegisterSegment& out)
{
    QList<RegisterSegment> exact;
    QList<RegisterSegment> loose;
    for (const RegisterSegment& field : reg.getSegments()) {
        if (!isNamed(field))
            continue;
        if (field.getName() == name)
            exact << field;
        else if (field.getName().compare(name, Qt::CaseInsensitive) == 0)
            loose << field;
    }
    const QList<RegisterSegment>& found = exact.isEmpty() ? loose : exact;
    if (found.size() == 1) {
        out = found.first();
        return Failure::none();
    }
    if (found.size() > 1)
        return usage(QStringLiteral("Ambiguous field \"%1\": register \"%2\" has %3 fields of that name")
                         .arg(name, reg.getName())
                         .arg(found.size()));
    // No field matched, so the message lists the names that would have been accepted.
    QStringList names;
    for (const RegisterSegment& field : reg.getSegments()) {
        if (isNamed(field))
            names << field.getName();
    }
    if (names.isEmpty())
        return usage(
            QStringLiteral("Unknown field \"%1\": register \"%2\" has no named fields").arg(name, reg.getName()));
    return usage(QStringLiteral("Unknown field \"%1\" of register \"%2\"; its fields: %3")
                     .arg(name, reg.getName(), names.join(QStringLiteral(", "))));
}

Failure parseFieldValue(const RegisterSegment& field, const QString& text, quint32& out)
{
    // Names are tried before numbers, so a value name that happens to look like a number wins over
    // that number.
    if (const std::optional<quint32> named = valueOfName(field, text)) {
        out = *named;
        return Failure::none();
    }
    const QList<QString> options = valueNames(field);
    const std::optional<quint32> value = parseNumber(text);
    if (!value) {
        QString message = QStringLiteral("Malformed value \"%1\" for field %2: expected a decimal or 0x hexadecimal "
                                         "number")
                              .arg(text, field.getName());
        if (!options.isEmpty())
            message += QStringLiteral(" or one of: ") + QStringList(options).join(QStringLiteral(", "));
        return usage(message);
    }
    // A 3-bit field has the maximum 7, so 7 passes and 8 is refused rather than cut down to fit.
    const quint32 max = lowMask(field.getLength());
    if (*value > max)
        return usage(QStringLiteral("Value %1 is wider than field %2 (bits %3, at most %4)")
                         .arg(text, field.getName(), bitsText(field), hexText(max, field.getLength())));
    out = *value;
    return Failure::none();
}

Failure parseRegisterValue(const RegisterRef& ref, const QString& text, quint32& out)
{
    const std::optional<quint32> value = parseNumber(text);
    if (!value)
        return usage(QStringLiteral("Malformed value \"%1\": expected a decimal or 0x hexadecimal number").arg(text));
    // A register the map does not describe has width 16, so 0xffff passes and 0x10000 is refused.
    const quint32 max = lowMask(ref.width());
    if (*value > max)
        return usage(QStringLiteral("Value %1 is wider than register %2 (%3 bits, at most %4)")
                         .arg(text, ref.label())
                         .arg(ref.width())
                         .arg(hexText(max, ref.width())));
    out = *value;
    return Failure::none();
}

Failure parseAssignment(const QList<QSharedPointer<Register>>& map, const QString& spec, FieldAssignment& out)
{
    // The first equals sign splits the spec, so a later one belongs to the value text. The dot is
    // then looked for in the target alone, and one in the value does not count.
    const qsizetype equals = spec.indexOf(QLatin1Char('='));
    const QString target = equals < 0 ? spec : spec.left(equals);
    if (equals < 0 || !target.contains(QLatin1Char('.')))
        return usage(QStringLiteral("Malformed field assignment \"%1\": expected REG.FIELD=VALUE").arg(spec));
    const QString valueText = spec.mid(equals + 1);

    // Register names may hold dots ("OTP Test 0 (30.16)"): try every split, the last dot first.
    Failure firstFieldFailure;
    // For "Reg.A.B" this tries register "Reg.A" with field "B", then "Reg" with "A.B". Stopping at
    // dot 0 also keeps dot - 1 from becoming -1, which lastIndexOf() takes as the last character,
    // so the search would start over.
    for (qsizetype dot = target.lastIndexOf(QLatin1Char('.')); dot > 0;
         dot = target.lastIndexOf(QLatin1Char('.'), dot - 1)) {
        RegisterRef ref;
        // A failure here only means that this split is wrong, so it is dropped and the next dot is
        // tried.
        if (resolveRegister(map, target.left(dot), ref))
            continue;
        if (!ref.reg)
            return usage(QStringLiteral("Register %1 is not in the register map, so it has no named fields")
                             .arg(ref.location()));
        RegisterSegment field;
        if (Failure failure = resolveField(*ref.reg, target.mid(dot + 1), field)) {
            // The failure kept is that of the longest register name found, and it is reported when
            // no other split works.
            if (!firstFieldFailure)
                firstFieldFailure = failure;
            continue;
        }
        quint32 value = 0;
        // Register and field are both known by now, so a bad value ends the search instead of
        // moving to another split.
        if (Failure failure = parseFieldValue(field, valueText, value))
            return failure;
        out.ref = ref;
        out.field = field;
        out.value = value;
        return Failure::none();
    }
    if (firstFieldFailure)
        return firstFieldFailure;
    // No split led to a register, so the one at the last dot is resolved again just to get its
    // error message.
    RegisterRef unused;
    return resolveRegister(map, target.left(target.lastIndexOf(QLatin1Char('.'))), unused);
}

// A low bit of 32 or more gives 0, since such a shift is undefined. Bits 11:8 give 0xF << 8 =
// 0xF00.
quint32 fieldMask(const RegisterSegment& field)
{
    if (field.getLowBit() >= 32)
        return 0;
    return lowMask(field.getLength()) << field.getLowBit();
}

quint32 fieldValue(const RegisterSegment& field, quint32 registerValue)
{
    if (field.getLowBit() >= 32)
        return 0;
    // Bits 11:8 of 0x1A34: the shift by 8 gives 0x1A, and the mask 0xF leaves 0xA.
    return (registerValue >> field.getLowBit()) & lowMask(field.getLength());
}

QString optionLabel(const RegisterSegment& field, quint32 value)
{
    return valueName(field, value);
}

QString bitsText(const RegisterSegment& field)
{
    if (field.getHighBit() == field.getLowBit())
        return QString::number(field.getHighBit());
    return QStringLiteral("%1:%2").arg(field.getHighBit()).arg(field.getLowBit());
}

QString hexText(quint32 value, int bits)
{
    // Rounds up to whole digits: 16 bits need 4, 11 bits need 14 / 4 = 3, and 0 bits still print
    // one. The count is a minimum, so a larger value is not cut.
    const int digits = qMax(1, (bits + 3) / 4);
    return QStringLiteral("0x%1").arg(value, digits, 16, QLatin1Char('0'));
}

}  // namespace cli
