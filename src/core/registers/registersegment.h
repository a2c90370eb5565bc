#pragma once

#include "registers/fieldvalues.h"
#include "registers/registertypes.h"

#include <QList>
#include <QString>

// One bit field of a register: bits low..high, with its name, access, description and the
// optional pin settings that put it on the home screen.
class RegisterSegment
{
public:
    static inline const QString default_name = QStringLiteral("-");

    RegisterSegment();                     // bits 0..0
    explicit RegisterSegment(quint8 bit);  // a single bit
    RegisterSegment(quint8 a, quint8 b);   // from min(a, b) up to max(a, b)

    quint8 getLowBit() const { return lowBit; }
    quint8 getHighBit() const { return highBit; }
    void setRange(quint8 a, quint8 b);
    void setBit(quint8 b);
    quint8 getLength() const;
    quint16 getRange() const;  // low bit in bits 7..0, high bit in bits 15..8

    RegisterAccessType getAccessType() const { return accessType; }
    void setAccessType(RegisterAccessType type) { accessType = type; }

    const QString& getDescription() const { return description; }
    void setDescription(const QString& text) { description = text; }

    const QString& getName() const { return name; }
    void setName(const QString& text) { name = text; }

    const QString& getPinGroup() const { return pinGroup; }
    void setPinGroup(const QString& group) { pinGroup = group.trimmed(); }

    const QString& getPinLabel() const { return pinLabel; }
    void setPinLabel(const QString& label) { pinLabel = label.trimmed(); }

    const QList<QString>& getPinOptions() const { return pinOptions; }
    void setPinOptions(const QList<QString>& options) { pinOptions = options; }

    // What reading or writing the field does besides storing its bits (self-clearing, clear on read).
    FieldEffect getEffect() const { return effect; }
    void setEffect(FieldEffect value) { effect = value; }

    // Names of the field's values (an enumeration), ascending by value, each value once.
    const QList<NamedValue>& getNamedValues() const { return namedValues; }
    void setNamedValues(const QList<NamedValue>& values) { namedValues = normalizedNamedValues(values); }

    bool isPinned() const { return !pinGroup.isEmpty(); }
    QString getPinCaption() const { return pinLabel.isEmpty() ? name : pinLabel; }

    bool operator==(const RegisterSegment& other) const = default;

private:
    quint8 lowBit = 0;
    quint8 highBit = 0;
    RegisterAccessType accessType = RegisterAccessType::RO;
    QString description;
    QString name = default_name;
    QString pinGroup;
    QString pinLabel;
    QList<QString> pinOptions;
    FieldEffect effect = FieldEffect::None;
    QList<NamedValue> namedValues;
};
