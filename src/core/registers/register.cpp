#include "registers/register.h"

#include <QUuid>

#include <algorithm>

namespace {

void registerMetaTypeOnce()
{
    static const int id = qRegisterMetaType<QSharedPointer<Register>>("QSharedPointer<Register>");
    Q_UNUSED(id);
}

}  // namespace

Register::Register()
    : Register(RegisterAccessMethod::Clause22, 0, 0)
{}

Register::Register(RegisterAccessMethod method, quint16 address, quint16 selector)
    : accessMethod(method)
    , address(address)
    , selector(selector)
    , id(QUuid::createUuid().toString(QUuid::WithBraces))
{
    registerMetaTypeOnce();
    segments.reserve(width);
    for (int bit = width - 1; bit >= 0; --bit)
        segments.append(RegisterSegment(static_cast<quint8>(bit)));
}

Register::Register(Blank)
    : accessMethod(RegisterAccessMethod::Clause22)
    , address(0)
    , selector(0)
{
    registerMetaTypeOnce();
}

std::unique_ptr<Register> Register::copy() const
{
    std::unique_ptr<Register> other(new Register(Blank{}));
    other->width = width;
    other->accessMethod = accessMethod;
    other->address = address;
    other->selector = selector;
    other->id = id;
    other->description = description;
    other->name = name;
    other->group = group;
    other->segments = segments;
    other->defaultValue = defaultValue;
    other->internal = internal;
    return other;
}

void Register::appendDescription(const QString& text)
{
    if (description.isEmpty())
        description = text;
    else
        description += QLatin1Char('\n') + text;
}

void Register::setName(const QString& text)
{
    if (text == name)
        return;
    name = text;
    emit onNameChanged();
}

void Register::setGroup(const QString& text)
{
    if (text == group)
        return;
    group = text;
    emit onGroupChanged();
}

// The new field takes over every bit it covers: fields wholly inside it disappear and fields that
// overlap one of its ends are cut back. A field that encloses the new one on both sides is split:
// its part above stays in place and its part below survives as a field of its own (same name,
// access and description, without pin settings so that the home screen does not show it twice),
// so every bit stays covered exactly once.
void Register::addSegment(const RegisterSegment& segment)
{
    const int high = segment.getHighBit();
    const int low = segment.getLowBit();
    if (high >= width || low >= width)
        return;

    qsizetype pos = 0;
    while (pos < segments.size() && segments[pos].getLowBit() > high)
        ++pos;

    if (pos < segments.size() && segments[pos].getHighBit() > high) {
        RegisterSegment& outer = segments[pos];
        if (outer.getLowBit() < low) {
            RegisterSegment lower = outer;
            lower.setRange(outer.getLowBit(), static_cast<quint8>(low - 1));
            lower.setPinGroup(QString());
            lower.setPinLabel(QString());
            lower.setPinOptions({});
            lower.setNamedValues({});
            outer.setRange(static_cast<quint8>(high + 1), outer.getHighBit());
            segments.insert(pos + 1, segment);
            segments.insert(pos + 2, lower);
            emit onSegmentsChanged();
            return;
        }
        outer.setRange(static_cast<quint8>(high + 1), outer.getHighBit());
        ++pos;
    }

    while (pos < segments.size()) {
        RegisterSegment& current = segments[pos];
        if (current.getLowBit() >= low) {
            segments.removeAt(pos);
            continue;
        }
        if (current.getHighBit() >= low)
            current.setRange(current.getLowBit(), static_cast<quint8>(low - 1));
        break;
    }

    segments.insert(pos, segment);
    emit onSegmentsChanged();
}

void Register::setSegments(const QList<RegisterSegment>& list)
{
    // A copy: the list may be this register's own, which every addSegment changes.
    const QList<RegisterSegment> fields = list;
    for (const RegisterSegment& segment : fields)
        addSegment(segment);
}

// Keeps the fields inside the new range, cuts or removes those above the new top bit and fills every
// bit that no field covers with a single-bit field.
void Register::setWidth(quint16 newWidth)
{
    newWidth = std::clamp(newWidth, kMinWidth, kMaxWidth);
    if (newWidth == width)
        return;
    width = newWidth;

    qsizetype pos = 0;
    int bit = width - 1;
    while (bit >= 0) {
        if (pos >= segments.size()) {
            segments.append(RegisterSegment(static_cast<quint8>(bit)));
            ++pos;
            --bit;
            continue;
        }
        RegisterSegment& current = segments[pos];
        if (current.getHighBit() < bit) {
            segments.insert(pos, RegisterSegment(static_cast<quint8>(bit)));
            ++pos;  // stay on the same field, which moved one place on
            --bit;
        } else if (current.getHighBit() > bit) {
            if (current.getLowBit() <= bit) {
                current.setRange(current.getLowBit(), static_cast<quint8>(bit));
                bit = current.getLowBit() - 1;
                ++pos;
            } else {
                segments.removeAt(pos);
            }
        } else {
            bit = current.getLowBit() - 1;
            ++pos;
        }
    }
    // Anything left would lie outside the register (only possible with a broken list).
    segments.remove(pos, segments.size() - pos);

    emit onWidthChanged();
    emit onSegmentsChanged();
}

QDataStream& operator<<(QDataStream& stream, const QSharedPointer<Register>&)
{
    return stream;
}

QDataStream& operator>>(QDataStream& stream, QSharedPointer<Register>&)
{
    return stream;
}

qint32 accessSelector(const Register& reg)
{
    return accessMethodUsesSelector(reg.getAccesssMethod()) ? qint32(reg.getSelector()) : -1;
}
