/*
 * Converts between the text and the number of a spin box: validate() judges the text while it is
 * typed, valueFromText() reads it and textFromValue() writes it back in decimal or hexadecimal.
 */
#include "widgets/numberspinbox.h"

#include "base/numbertext.h"

void NumberSpinBox::setHexDigits(int digits)
{
    if (digits == m_hexDigits)
        return;
    m_hexDigits = digits;
    // Setting the (empty) prefix again renews the text shown, without a change of value.
    setPrefix(QString());
}

QValidator::State NumberSpinBox::validate(QString& text, int& /*pos*/) const
{
    if (!numbertext::isNumberPrefix(text))
        return QValidator::Invalid;
    const std::optional<quint32> value = numbertext::parseNumber(text);
    if (!value)
        return QValidator::Intermediate;  // nothing yet, or "0x"
    if (*value > quint32(maximum()))
        return QValidator::Invalid;
    // Below the minimum more digits may still help: with a minimum of 10, "1" is unfinished, not
    // wrong.
    return *value < quint32(qMax(0, minimum())) ? QValidator::Intermediate : QValidator::Acceptable;
}

int NumberSpinBox::valueFromText(const QString& text) const
{
    const std::optional<quint32> value = numbertext::parseNumber(text);
    // Text without a usable number keeps the present value.
    return value && *value <= quint32(maximum()) ? int(*value) : this->value();
}

QString NumberSpinBox::textFromValue(int value) const
{
    if (m_hexDigits > 0 && value >= 0)
        return numbertext::hexValue(quint32(value), m_hexDigits);
    return QString::number(value);
}
