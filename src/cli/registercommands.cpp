// The commands "read" and "write".
#include "cli/session.h"

#include "base/await.h"
#include "base/singleton.h"
#include "cli/textformat.h"
#include "dongle/phyconfig.h"

#include <optional>

namespace cli {

namespace {

// The read-only fields of a map register, by name or bits; reserved bits ("-") are not fields.
QStringList readOnlyFields(const RegisterRef& ref)
{
    QStringList fields;
    // A register that is not in the map has no known fields, so the list stays empty and writing
    // it does not need --force.
    if (!ref.reg)
        return fields;
    for (const RegisterSegment& field : ref.reg->getSegments()) {
        if (isWritable(field) || field.getName() == RegisterSegment::default_name)
            continue;
        // An unnamed field is listed by its bits, so that the message about --force can still
        // point to it.
        fields << (isNamed(field) ? field.getName() : QStringLiteral("bits ") + bitsText(field));
    }
    return fields;
}

}  // namespace

// Resolves all arguments before it selects an adapter and reads, so a mistake in the last one ends
// the command before a register is read. This matters for registers that a read clears.
Failure Session::readCommand()
{
    if (Failure failure = loadMap())
        return failure;
    QList<RegisterRef> refs;
    for (const QString& spec : m_options.args) {
        if (Failure failure = resolveRegisters(m_map, spec, refs))
            return failure;
    }
    if (Failure failure = selectAdapter())
        return failure;

    return readRegisters(refs);
}

// One argument is a field assignment, otherwise the first two are a register and its value. Both
// forms are parsed and checked for read-only fields before an adapter is selected, so a refused
// command writes nothing. They then share the read back and the report.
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
        if (Failure failure = resolveRegister(m_map, m_options.args[0], ref))
            return failure;
        if (Failure failure = parseRegisterValue(ref, m_options.args[1], value))
            return failure;
        // A whole register writes each of its fields: read-only ones only with --force, as for a field write.
        const QStringList readOnly = readOnlyFields(ref);
        if (!readOnly.isEmpty() && !m_options.force)
            return usage(QStringLiteral("Register \"%1\" has read-only fields (%2); use --force to write it anyway")
                             .arg(ref.label(), readOnly.join(QStringLiteral(", "))));
    }
    if (Failure failure = selectAdapter())
        return failure;

    // Written without the access layer's comparison and read back here, as a macro's verify does: a value that
    // did not stick (status 1) is then told apart from a failed access (status 3), and what is shown is what
    // the register holds after the write, not what was sent.
    std::optional<quint32> previous;
    PhyConfig& phy = Singleton<PhyConfig>::get();
    bool ok = false;
    if (fieldWrite) {
        // Read and write as one sequence of the dongle: no other program's write comes between them.
        const std::optional<Adapter::Modification> modified =
            await(Adapter::get().modifyRegister(ref.accessSelector(), ref.address, fieldMask(assignment.field),
                                                assignment.value << assignment.field.getLowBit(), false));
        if (!modified)
            return accessFailure(deviceFailure());
        previous = modified->before & lowMask(ref.width());
        // From here on `value` is the whole register after the change, not just the field, as it
        // is for a register write. The comparison and the report below rely on that.
        value = modified->after & lowMask(ref.width());
        ok = true;
    } else if (ref.reg)
        ok = await(phy.writeMapRegister(*ref.reg, value, false));
    else if (ref.clause45)
        ok = await(phy.writeRegister45(ref.selector, ref.address, value, false));
    else
        ok = await(phy.writeRegister(ref.address, value, false));
    if (!ok)
        return accessFailure(deviceFailure());
    // Read back with or without --verify, because the report shows what the register holds now.
    // For a register that a read clears, this read has that effect too.
    quint32 readBack = 0;
    if (Failure failure = read(ref, readBack))
        return failure;
    // Compares the whole register, also after a field write, so a bit that the device changes by
    // itself, such as a self-clearing one, counts as a difference.
    const bool stuck = readBack == value;

    json.insert(QStringLiteral("adapter"), adapterJson(m_adapter));
    json.insert(QStringLiteral("register"), registerJson(ref, readBack));
    json.insert(QStringLiteral("written"), qint64(value));
    // Null for a write of a whole register, since only the field write reads the old value first.
    json.insert(QStringLiteral("previous"), previous ? QJsonValue(qint64(*previous)) : QJsonValue());
    // Tells whether --verify was given, not how the comparison ended; that shows from "written"
    // against the value in "register".
    json.insert(QStringLiteral("verified"), m_options.verify);
    if (fieldWrite) {
        json.insert(QStringLiteral("field"), QJsonObject{{QStringLiteral("name"), assignment.field.getName()},
                                                         {QStringLiteral("high"), assignment.field.getHighBit()},
                                                         {QStringLiteral("low"), assignment.field.getLowBit()},
                                                         {QStringLiteral("value"), qint64(assignment.value)}});
    }

    QString head = QStringLiteral("Wrote %1 to %2").arg(hexText(value, ref.width()), ref.label());
    // Dereferencing `previous` needs no check here: a field write has either set it or returned
    // with the access failure.
    if (fieldWrite)
        head =
            QStringLiteral("Wrote %1.%2 = %3: %4 -> %5")
                .arg(ref.label(), assignment.field.getName(), hexText(assignment.value, assignment.field.getLength()),
                     hexText(*previous, ref.width()), hexText(value, ref.width()));
    return writeResult(ref, head, readBack, !stuck, stuck, hexText(value, ref.width()));
}

// Builds the text of a write and decides its status. A difference is shown in the text in any
// case, but becomes a failure only with --verify. `sent` is the formatted value for that failure's
// message.
Failure Session::writeResult(const RegisterRef& ref, QString head, quint32 readBack, bool differs, bool stuck,
                             const QString& sent)
{
    if (differs)
        head += QStringLiteral(", read back %1").arg(hexText(readBack, ref.width()));
    else if (m_options.verify)
        head += QStringLiteral(" (verified)");
    // With --value the heading is dropped and the text holds only the value read back. It is set
    // before the check below, so a failed verification has its text as well.
    text = m_options.valueOnly ? valueLines({ref}, {readBack}) : head + QLatin1Char('\n') + registerText(ref, readBack);
    if (m_options.verify && !stuck)
        return {kDifferent, QStringLiteral("The value did not stick: wrote %1 to %2, read back %3")
                                .arg(sent, ref.label(), hexText(readBack, ref.width()))};
    return Failure::none();
}

}  // namespace cli
