#pragma once

#include "registers/registersegment.h"
#include "registers/registertypes.h"

#include <QDataStream>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <memory>

// One PHY register as a register map describes it. Shared as QSharedPointer<Register>; views follow
// edits through the change signals.
//
// Invariant of the field list: ordered from the highest bits down, no overlaps, every bit from
// width - 1 down to 0 covered exactly once.
class Register : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Register)

public:
    // Widths are limited to what a register value (unsigned 32-bit) can hold; a map file with a
    // larger or zero width gets the nearest allowed one.
    static constexpr quint16 kMinWidth = 1;
    static constexpr quint16 kMaxWidth = 32;

    Register();
    Register(RegisterAccessMethod method, quint16 address, quint16 selector);

    quint16 getWidth() const { return width; }
    void setWidth(quint16 newWidth);

    RegisterAccessMethod getAccesssMethod() const { return accessMethod; }
    void setAccesssMethod(RegisterAccessMethod method) { accessMethod = method; }

    quint16 getAddress() const { return address; }
    void setAddress(quint16 value) { address = value; }

    quint16 getSelector() const { return selector; }
    void setSelector(quint16 value) { selector = value; }

    const QString& getId() const { return id; }
    void setId(const QString& value) { id = value; }

    const QString& getDescription() const { return description; }
    void setDescription(const QString& text) { description = text; }
    void appendDescription(const QString& text);

    const QString& getName() const { return name; }
    void setName(const QString& text);

    const QString& getGroup() const { return group; }
    void setGroup(const QString& text);

    QList<RegisterSegment>& getSegments() { return segments; }
    const QList<RegisterSegment>& getSegments() const { return segments; }
    void addSegment(const RegisterSegment& segment);
    void setSegments(const QList<RegisterSegment>& list);

    quint32 getDefaultValue() const { return defaultValue; }
    void setDefaultValue(quint32 value) { defaultValue = value; }

    bool isInternal() const { return internal; }
    void setInternal(bool value) { internal = value; }

    // Registers are identified by their id alone.
    bool operator==(const Register& other) const { return id == other.id; }

    // A new register that describes the same as this one (id, names, numbers and fields), without this one's
    // dynamic properties and connections: what reading its map again gives.
    std::unique_ptr<Register> copy() const;

signals:
    void onNameChanged();
    void onGroupChanged();
    void onWidthChanged();
    void onSegmentsChanged();

private:
    struct Blank
    {};
    // Fields filled in by copy().
    explicit Register(Blank);

    quint16 width = 16;
    RegisterAccessMethod accessMethod;
    quint16 address;
    quint16 selector;
    QString id;
    QString description;
    QString name;
    QString group;
    QList<RegisterSegment> segments;
    quint32 defaultValue = 0;
    bool internal = false;
};

Q_DECLARE_METATYPE(QSharedPointer<Register>)

// A shared register travels inside QVariants only within the process; streaming it carries nothing.
QDataStream& operator<<(QDataStream& stream, const QSharedPointer<Register>& reg);
QDataStream& operator>>(QDataStream& stream, QSharedPointer<Register>& reg);

// The selector of an access to the register described by numbers: its MMD device address when its access
// method uses one (Clause 45), -1 for a Clause 22 register.
qint32 accessSelector(const Register& reg);
