#pragma once

#include <QDoubleSpinBox>

// A number field that takes both "." and "," as the decimal separator, whatever the locale.
class DecimalDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DecimalDoubleSpinBox)

public:
    using QDoubleSpinBox::QDoubleSpinBox;

    QValidator::State validate(QString& text, int& pos) const override;
    double valueFromText(const QString& text) const override;

private:
    QString normalizedText(QString text) const;
};
