/*
 * Turns register numbers into padded text and typed text back into numbers. Both formatters take
 * their digit count from one helper, which the address text reaches through the hexadecimal
 * formatter. Parsing is strict and reports failure as an empty optional, so a typed 0 stays
 * distinct from no number.
 */
#include "registers/registertext.h"

#include "registers/registertypes.h"

namespace {

int digitsFor(int width, int bitsPerDigit)
{
    // Rounds up to whole digits: width 10 at 4 bits per digit gives (10 + 3) / 4 = 3.
    return qMax(1, (qBound(0, width, 32) + bitsPerDigit - 1) / bitsPerDigit);
}

}  // namespace

quint32 registerMaxValue(int width)
{
    if (width <= 0)
        return 0;
    // Shifting a 32-bit value by 32 or more is undefined, so these widths must return before the
    // shift.
    if (width >= 32)
        return 0xFFFFFFFFu;
    return (quint32(1) << width) - 1;
}

QString valueHexText(quint32 value, int width)
{
    // Padding does not cut: a value too large for the width keeps its digits.
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(digitsFor(width, 4), u'0');
}

QString valueBinaryText(quint32 value, int width)
{
    const QString digits = QString::number(value, 2).rightJustified(digitsFor(width, 1), u'0');
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // With 10 digits, blanks go before indexes 2 and 6, where 8 and 4 digits remain.
        if (i > 0 && (digits.size() - i) % 4 == 0)
            grouped += u' ';
        grouped += digits.at(i);
    }
    return grouped;
}

QString registerAddressText(const Register& reg)
{
    if (accessMethodUsesSelector(reg.getAccesssMethod()))
        return QStringLiteral("%1.%2").arg(reg.getSelector()).arg(valueHexText(reg.getAddress(), 16));
    return valueHexText(reg.getAddress(), 8);
}

std::optional<quint64> parseValueText(const QString& text, int base)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        digits.remove(0, 2);
        base = 16;
    }
    // Separators only between digits: "0x", "_1" or "1 _" alone are no numbers.
    if (digits.isEmpty() || !digits.front().isLetterOrNumber() || !digits.back().isLetterOrNumber())
        return std::nullopt;
    digits.remove(u' ');
    digits.remove(u'_');
    // Only digits of the base: no sign, no second prefix (which toULongLong would take).
    for (const QChar c : std::as_const(digits))
        if (!c.isLetterOrNumber())
            return std::nullopt;
    // Tested after the separators are gone, so "0x0_x10" is refused too.
    if (base == 16 && digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        return std::nullopt;
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    return quint64(value);
}
