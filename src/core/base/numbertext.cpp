/*
 * Turns typed text into 32-bit numbers and numbers back into text. Character checks run before
 * Qt's conversion, so parseNumber alone decides what counts as a number, and isNumberPrefix adds
 * only the unfinished inputs to that.
 */
#include "base/numbertext.h"

namespace numbertext {

namespace {

bool isDecimalDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

bool isHexDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

bool hasHexPrefix(QStringView text)
{
    return text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X');
}

}  // namespace

std::optional<quint32> parseNumber(QStringView text)
{
    bool ok = false;
    qulonglong value = 0;
    // The digits are checked first because toULongLong by itself would also take a sign or
    // surrounding blanks. "0x" alone fits neither branch, so ok stays false; "010" is decimal 10.
    if (hasHexPrefix(text) && isHexDigits(text.mid(2)))
        value = text.mid(2).toULongLong(&ok, 16);
    else if (isDecimalDigits(text))
        value = text.toULongLong(&ok, 10);
    if (!ok || value > 0xFFFFFFFFull)
        return std::nullopt;
    return quint32(value);
}

bool isNumberPrefix(QStringView text)
{
    return text.isEmpty() || (text.size() == 2 && hasHexPrefix(text)) || parseNumber(text).has_value();
}

QString hexValue(quint32 value, int digits)
{
    // Only the digits are upper-cased, so the prefix keeps its small x: 0xca02 gives "0xCA02".
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

QString registerAddress(qint32 selector, quint32 address)
{
    if (selector < 0)
        return QString::number(address);
    return QStringLiteral("%1.%2").arg(selector).arg(hexValue(address, 4));
}

}  // namespace numbertext
