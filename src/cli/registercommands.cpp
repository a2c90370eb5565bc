// The commands "read" and "write".
#include "cli/session.h"

#include "base/await.h"
#include "base/singleton.h"
#include "cli/textformat.h"
#include "dongle/phyconfig.h"

#include <QJsonArray>

#include <optional>

namespace cli {

Failure Session::readCommand()
{
    if (Failure failure = loadMap())
        return failure;
    QList<RegisterRef> refs;
    for (const QString& spec : m_options.args) {
        RegisterRef ref;
        if (Failure failure = resolveRegister(m_map, spec, ref))
            return failure;
        refs << ref;
    }
    if (Failure failure = selectAdapter())
        return failure;

    QJsonArray array;
    QStringList blocks;
    for (const RegisterRef& ref : refs) {
        quint32 value = 0;
        if (Failure failure = read(ref, value))
            return failure;
        array.append(registerJson(ref, value));
        blocks << registerText(ref, value);
    }
    json.insert(QStringLiteral("adapter"), adapterJson(m_adapter));
    json.insert(QStringLiteral("registers"), array);
    text = blocks.join(QLatin1Char('\n'));
    return Failure::none();
}

Failure Session::writeCommand()
{
    if (Failure failure = loadMap())
        return failure;

    const bool fieldWrite = m_options.args.size() == 1;
    FieldAssignment assignment;
    RegisterRef ref;
    quint32 value = 0;
    if (fieldWrite) {
        if (Failure failure = parseAssignment(m_map, m_options.args[0], assignment))
            return failure;
        ref = assignment.ref;
        if (!isWritable(assignment.field) && !m_options.force)
            return usage(QStringLiteral("Field %1 of register \"%2\" is read-only; use --force to write it anyway")
                             .arg(assignment.field.getName(), ref.label()));
    } else {
        if (m_options.force)
            return usage(QStringLiteral("The option --force applies to a field write (REG.FIELD=VALUE) only"));
        if (Failure failure = resolveRegister(m_map, m_options.args[0], ref))
            return failure;
        if (Failure failure = parseRegisterValue(ref, m_options.args[1], value))
            return failure;
    }
    if (Failure failure = selectAdapter())
        return failure;

    std::optional<quint32> previous;
    if (fieldWrite) {
        quint32 current = 0;
        if (Failure failure = read(ref, current))
            return failure;
        previous = current;
        const quint32 mask = fieldMask(assignment.field);
        value = ((current & ~mask) | (assignment.value << assignment.field.getLowBit())) & lowMask(ref.width());
    }

    PhyConfig& phy = Singleton<PhyConfig>::get();
    bool ok = false;
    if (ref.reg)
        ok = await(phy.writeMapRegister(*ref.reg, value, m_options.verify));
    else if (ref.clause45)
        ok = await(phy.writeRegister45(ref.selector, ref.address, value, m_options.verify));
    else
        ok = await(phy.writeRegister(ref.address, value, m_options.verify));
    if (!ok)
        return deviceFailure();

    json.insert(QStringLiteral("adapter"), adapterJson(m_adapter));
    json.insert(QStringLiteral("register"), registerJson(ref, value));
    json.insert(QStringLiteral("previous"), previous ? QJsonValue(qint64(*previous)) : QJsonValue());
    json.insert(QStringLiteral("verified"), m_options.verify);
    if (fieldWrite) {
        json.insert(QStringLiteral("field"), QJsonObject{{QStringLiteral("name"), assignment.field.getName()},
                                                         {QStringLiteral("high"), assignment.field.getHighBit()},
                                                         {QStringLiteral("low"), assignment.field.getLowBit()},
                                                         {QStringLiteral("value"), qint64(assignment.value)}});
    }

    QString head = QStringLiteral("Wrote %1 to %2").arg(hexText(value, ref.width()), ref.label());
    if (fieldWrite)
        head =
            QStringLiteral("Wrote %1.%2 = %3: %4 -> %5")
                .arg(ref.label(), assignment.field.getName(), hexText(assignment.value, assignment.field.getLength()),
                     hexText(*previous, ref.width()), hexText(value, ref.width()));
    if (m_options.verify)
        head += QStringLiteral(" (verified)");
    text = head + QLatin1Char('\n') + registerText(ref, value);
    return Failure::none();
}

}  // namespace cli
