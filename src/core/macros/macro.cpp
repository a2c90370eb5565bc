/*
 * Converts actions to and from their 16-byte image, holds the two lists of valid operations and
 * words an action as one line of text. The lists decide what isValidOperation accepts, while
 * toString has its own switch, so an operation added to a list alone passes the check but shows as
 * empty text.
 */
#include "macros/macro.h"

#include "base/numbertext.h"

#include <algorithm>
#include <cstring>

namespace {

// Registered once, before the first macro exists, so that list items can carry macros and actions
// in a QVariant and queued connections know them by name.
void registerMetaTypesOnce()
{
    // A function-local static is initialised a single time, even with several threads, so later
    // constructor calls register nothing again.
    static const int ids[] = {qRegisterMetaType<QSharedPointer<Macro>>("QSharedPointer<Macro>"),
                              qRegisterMetaType<QSharedPointer<Macro::Data>>("QSharedPointer<Macro::Data>")};
    Q_UNUSED(ids);
}

}  // namespace

Macro::Data Macro::Data::fromBytes(const char* bytes)
{
    Data data;
    // Copies without looking at the type; the macro loader checks that with isValidOperation
    // beforehand.
    std::memcpy(data.m_bytes.data(), bytes, kSize);
    return data;
}

QByteArray Macro::Data::toBytes() const
{
    // The explicit size matters: a Read image starts with a zero byte, and without the size the
    // array would end there.
    return QByteArray(reinterpret_cast<const char*>(m_bytes.data()), kSize);
}

// Delegates so that the meta types are registered here too.
Macro::Macro()
    : Macro(QUuid::createUuid())
{}

Macro::Macro(const QUuid& id)
    : m_id(id)
{
    registerMetaTypesOnce();
}

const QList<Macro::OperationInfo>& Macro::operations()
{
    static const QList<OperationInfo> list{
        {Read, QStringLiteral("Read")},
        {Write, QStringLiteral("Write")},
        {Delay, QStringLiteral("Delay")},
    };
    return list;
}

const QList<Macro::OperationInfo>& Macro::fileOperations()
{
    static const QList<OperationInfo> list{
        {CompareMasked, QStringLiteral("Compare masked")},
        {Poll, QStringLiteral("Poll")},
    };
    return list;
}

bool Macro::isValidOperation(qint32 type)
{
    const auto named = [type](const OperationInfo& info) { return info.operation == type; };
    return std::any_of(operations().cbegin(), operations().cend(), named) ||
           std::any_of(fileOperations().cbegin(), fileOperations().cend(), named);
}

QString Macro::toString(const Data& data)
{
    // For a Delay this text is meaningless and unused, as the address shares the delay's bytes:
    // 100000 ms (0x186A0) would read as address 0x86A0.
    const QString where = numbertext::registerAddress(data.selector(), data.address());
    switch (data.type()) {
    case Read: {
        QString text = QStringLiteral("Read at ") + where;
        if (data.compare())
            text += QStringLiteral(" and compare to ") + numbertext::hexValue(data.compareValue());
        return text;
    }
    case Write: {
        QString text = QStringLiteral("Write %1 to ").arg(numbertext::hexValue(data.value())) + where;
        if (data.verify())
            text += QStringLiteral(" and verify");
        return text;
    }
    case Delay:
        return QStringLiteral("Delay %1 ms").arg(data.delay());
    case CompareMasked:
        return QStringLiteral("Read at %1 and compare %2 under mask %3")
            .arg(where, numbertext::hexValue(data.compareValue()), numbertext::hexValue(data.mask()));
    case Poll:
        // The first arg call fills %1 to %3 together, leaving %4 for the time-out.
        return QStringLiteral("Poll %1 until %2 under mask %3 within %4 ms")
            .arg(where, numbertext::hexValue(data.compareValue()), numbertext::hexValue(data.mask()))
            .arg(data.timeout());
    default:
        return QString();
    }
}

QDataStream& operator<<(QDataStream& stream, const QSharedPointer<Macro>&)
{
    return stream;
}

QDataStream& operator>>(QDataStream& stream, QSharedPointer<Macro>&)
{
    // Consumes nothing, matching the empty write, and leaves the target pointer as it was.
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const QSharedPointer<Macro::Data>&)
{
    return stream;
}

QDataStream& operator>>(QDataStream& stream, QSharedPointer<Macro::Data>&)
{
    return stream;
}
