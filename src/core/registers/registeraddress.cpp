/*
 * Reads register addresses, address ranges and masked writes from text such as "c22:4" or
 * "c45:1:0x0012", and writes addresses back in that form. The address parsers share parseParts,
 * which checks the prefix, the number of parts and the limits; parseMaskedWrite cuts off the part
 * before '=' and hands it to parse. A refusal is an empty result plus a message in `error`, which
 * may be null and is left untouched on success.
 */
#include "registers/registeraddress.h"

#include "base/numbertext.h"
#include "registers/registertypes.h"

namespace {

// parseParts cuts off exactly four characters after matching either prefix, so both must keep that
// length.
const QLatin1String kClause22Prefix("c22:");
const QLatin1String kClause45Prefix("c45:");

// The caller names T, as it cannot be deduced from the arguments; this lets one return statement
// both set the message and give the empty result.
template <typename T>
std::optional<T> refuse(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return std::nullopt;
}

QString malformed(QStringView text, const QString& why)
{
    // Both texts are filled in by one call, so a "%2" typed by the user is not replaced by the
    // reason.
    return QStringLiteral("Malformed register \"%1\": %2").arg(text.toString(), why);
}

// The parts after the prefix: the address part last. `range` allows FIRST-LAST there.
struct Parts
{
    // For Clause 22 `mmd` stays 0, and a single address has `last` equal to `first`.
    bool clause45 = false;
    quint16 mmd = 0;
    quint32 first = 0;
    quint32 last = 0;
};

std::optional<Parts> parseParts(QStringView text, bool range, QString* error)
{
    Parts parts;
    parts.clause45 = text.startsWith(kClause45Prefix, Qt::CaseInsensitive);
    if (!parts.clause45 && !text.startsWith(kClause22Prefix, Qt::CaseInsensitive))
        return refuse<Parts>(error, malformed(text, QStringLiteral("expected c22:ADDR or c45:MMD:ADDR")));
    // Empty parts are kept and counted: "c45::5" still has two, and its empty MMD is left to
    // parseNumber, while "c45:1:2:3" has three and is refused.
    const QList<QStringView> fields = text.mid(4).split(QLatin1Char(':'));
    if (parts.clause45 && fields.size() != 2)
        return refuse<Parts>(error, malformed(text, QStringLiteral("expected c45:MMD:ADDR")));
    if (!parts.clause45 && fields.size() != 1)
        return refuse<Parts>(error, malformed(text, QStringLiteral("expected c22:ADDR")));
    if (parts.clause45) {
        const std::optional<quint32> mmd = numbertext::parseNumber(fields[0]);
        if (!mmd || *mmd > kMaxMmd)
            return refuse<Parts>(error, malformed(text, QStringLiteral("the MMD must be a number from 0 to 31")));
        parts.mmd = quint16(*mmd);
    }
    const QString bound = parts.clause45 ? QStringLiteral("the address must be a number from 0 to 0xffff")
                                         : QStringLiteral("the Clause 22 address must be a number from 0 to 31");
    const quint32 max = parts.clause45 ? kMaxRegisterAddress : kMaxClause22Register;
    const QStringView addressPart = fields.last();
    // Without `range` a '-' is not looked for, so "1-3" goes to parseNumber whole.
    const qsizetype dash = range ? addressPart.indexOf(QLatin1Char('-')) : -1;
    const std::optional<quint32> first = numbertext::parseNumber(dash < 0 ? addressPart : addressPart.left(dash));
    const std::optional<quint32> last = dash < 0 ? first : numbertext::parseNumber(addressPart.mid(dash + 1));
    if (!first || *first > max || !last || *last > max)
        return refuse<Parts>(error, malformed(text, bound));
    // Equal ends are allowed: "c22:3-3" is a range of one address.
    if (*last < *first)
        return refuse<Parts>(error, malformed(text, QStringLiteral("the range must run upwards (FIRST-LAST)")));
    parts.first = *first;
    parts.last = *last;
    return parts;
}

}  // namespace

// Clause 45 addresses are padded to four hex digits, so MMD 1 and address 18 give "c45:1:0x0012";
// Clause 22 addresses are decimal.
QString RegisterAddress::text() const
{
    if (clause45)
        return QStringLiteral("c45:%1:0x%2").arg(mmd).arg(address, 4, 16, QLatin1Char('0'));
    return QStringLiteral("c22:%1").arg(address);
}

QList<RegisterAddress> RegisterAddressRange::addresses() const
{
    QList<RegisterAddress> list;
    list.reserve(count());
    // The counter is wider than an address: a 16-bit one would wrap from 0xffff to 0 and the loop
    // would not end for a range up to 0xffff.
    for (quint32 address = first.address; address <= last; ++address)
        list.append({first.clause45, first.mmd, quint16(address)});
    return list;
}

namespace registeraddress {

// Looks at the prefix alone, so "c22:" passes here and the rest is left to the parsers.
bool isAddressText(QStringView text)
{
    return text.startsWith(kClause22Prefix, Qt::CaseInsensitive) ||
           text.startsWith(kClause45Prefix, Qt::CaseInsensitive);
}

std::optional<RegisterAddress> parse(QStringView text, QString* error)
{
    const std::optional<Parts> parts = parseParts(text, false, error);
    if (!parts)
        return std::nullopt;
    return RegisterAddress{parts->clause45, parts->mmd, quint16(parts->first)};
}

// A text without '-' is accepted too and gives a range whose two ends are the same.
std::optional<RegisterAddressRange> parseRange(QStringView text, QString* error)
{
    const std::optional<Parts> parts = parseParts(text, true, error);
    if (!parts)
        return std::nullopt;
    return RegisterAddressRange{{parts->clause45, parts->mmd, quint16(parts->first)}, quint16(parts->last)};
}

std::optional<MaskedWrite> parseMaskedWrite(QStringView text, QString* error)
{
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals < 0)
        return refuse<MaskedWrite>(
            error, QStringLiteral("Malformed write \"%1\": expected ADDRESS=VALUE[/MASK]").arg(text.toString()));
    // On failure parse has already set the message, which then describes the address and not the
    // whole write.
    const std::optional<RegisterAddress> target = parse(text.left(equals), error);
    if (!target)
        return std::nullopt;
    const QStringView rest = text.mid(equals + 1);
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    const std::optional<quint32> value = numbertext::parseNumber(slash < 0 ? rest : rest.left(slash));
    // Without a '/' the mask covers all bits of the register, so the value replaces the whole
    // content.
    const std::optional<quint32> mask =
        slash < 0 ? std::optional<quint32>(kMaxRegisterValue) : numbertext::parseNumber(rest.mid(slash + 1));
    // Both numbers are checked before the mask test below, which dereferences them.
    if (!value || *value > kMaxRegisterValue || !mask || *mask > kMaxRegisterValue)
        return refuse<MaskedWrite>(error, QStringLiteral("Malformed write \"%1\": VALUE and MASK must be numbers "
                                                         "from 0 to 0xffff")
                                              .arg(text.toString()));
    // The value 0x0005 with the mask 0x0003 leaves 0x0004 outside and is refused, not cut down to
    // 0x0001.
    if ((*value & ~*mask) != 0)
        return refuse<MaskedWrite>(error, QStringLiteral("Malformed write \"%1\": the value 0x%2 has bits outside "
                                                         "the mask 0x%3")
                                              .arg(text.toString())
                                              .arg(*value, 4, 16, QLatin1Char('0'))
                                              .arg(*mask, 4, 16, QLatin1Char('0')));
    return MaskedWrite{*target, quint16(*value), quint16(*mask)};
}

}  // namespace registeraddress
