#pragma once

#include <QSpinBox>

// A number field for register work: takes decimal and 0x hexadecimal input ("51714", "0xCA02") and shows its
// value in decimal or, with hexDigits() above 0, as "0xCA02" padded to that many digits. Input beyond the
// range is refused as it is typed, never cut to fit. For ranges from 0 up, without prefix or suffix.
class NumberSpinBox : public QSpinBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NumberSpinBox)

public:
    using QSpinBox::QSpinBox;

    // 0: the value is shown in decimal; above 0: in hexadecimal with at least that many digits.
    int hexDigits() const { return m_hexDigits; }
    void setHexDigits(int digits);

    QValidator::State validate(QString& text, int& pos) const override;
    int valueFromText(const QString& text) const override;
    QString textFromValue(int value) const override;

private:
    int m_hexDigits = 0;
};
