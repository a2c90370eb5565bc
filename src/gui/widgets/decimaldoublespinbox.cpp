/*
 * Turns "." and "," in the entered text into the locale's decimal point before QDoubleSpinBox
 * validates or converts it, leaving prefix and suffix as they are.
 */
#include "widgets/decimaldoublespinbox.h"

QString DecimalDoubleSpinBox::normalizedText(QString text) const
{
    const QString pre = prefix();
    const QString suf = suffix();
    qsizetype begin = 0;
    qsizetype end = text.size();
    if (!pre.isEmpty() && text.startsWith(pre))
        begin = pre.size();
    // The last condition stops the suffix from overlapping the prefix, so end cannot fall below
    // begin.
    if (!suf.isEmpty() && text.endsWith(suf) && end - suf.size() >= begin)
        end -= suf.size();

    const QString point = locale().decimalPoint();
    QString middle = text.mid(begin, end - begin);
    middle.replace(QLatin1Char('.'), point);
    middle.replace(QLatin1Char(','), point);
    return text.left(begin) + middle + text.mid(end);
}

QValidator::State DecimalDoubleSpinBox::validate(QString& text, int& pos) const
{
    // Changed through the reference, so the caller gets the rewritten text back.
    text = normalizedText(text);
    return QDoubleSpinBox::validate(text, pos);
}

double DecimalDoubleSpinBox::valueFromText(const QString& text) const
{
    return QDoubleSpinBox::valueFromText(normalizedText(text));
}
