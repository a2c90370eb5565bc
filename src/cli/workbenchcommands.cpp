// The commands "stats" and "link", the masked write of a raw address ("write c22:20=0x0040/0x00C0") and the
// dump of an address range ("dump --range c45:31:0xca00-0xca05").
#include "cli/session.h"

#include "base/await.h"
#include "cli/textformat.h"
#include "dongle/adapter.h"
#include "dongle/statisticscounters.h"
#include "registers/registeraddress.h"

#include <QJsonArray>

namespace cli {

namespace {

// The named fields of a map register that the mask touches and the user may not change.
QStringList readOnlyFieldsUnder(const RegisterRef& ref, quint32 mask)
{
    QStringList fields;
    // Without a map entry nothing is known about read-only bits, so the list is empty and
    // maskedWrite does not ask for --force.
    if (!ref.reg)
        return fields;
    for (const RegisterSegment& field : ref.reg->getSegments()) {
        // Touching one bit of a field is enough: a field over bits 7 to 4 has the mask 0xF0 and is
        // listed for a write mask of 0x10. Unnamed read-only fields are passed over and so do not
        // block the write.
        if ((fieldMask(field) & mask) != 0 && isNamed(field) && !isWritable(field))
            fields << field.getName();
    }
    return fields;
}

}  // namespace

QString Session::valueLines(const QList<RegisterRef>& refs, const QList<quint32>& values)
{
    QString text;
    // Stops at the end of the shorter list, so a register without a value gets no line.
    for (qsizetype i = 0; i < refs.size() && i < values.size(); ++i)
        text += hexText(values[i], refs[i].width()) + QLatin1Char('\n');
    return text;
}

Failure Session::statsCommand()
{
    if (Failure failure = selectAdapter())
        return failure;
    const std::optional<Adapter::Statistics> stats = await(Adapter::get().getStatistics());
    if (!stats)
        return accessFailure(deviceFailure());

    QJsonObject counters;
    QJsonArray hidden;
    QList<QStringList> rows;
    for (int i = 0; i < Adapter::Statistics::kCounterCount; ++i) {
        const QString key = statisticscounters::key(i);
        counters.insert(key, qint64(stats->counter(i)));
        // Bit i of the mask hides counter i: a mask of 0x5 hides counters 0 and 2. A hidden
        // counter is missing from the text only; the JSON keeps its value and also lists its key
        // under "hidden".
        if (stats->hiddenMask & (1u << i))
            hidden.append(key);
        else
            rows << QStringList{key, QString::number(stats->counter(i))};
    }
    json.insert(QStringLiteral("adapter"), adapterJson(m_adapter));
    json.insert(QStringLiteral("counters"), counters);
    json.insert(QStringLiteral("hidden"), hidden);
    text = alignRows(rows, 0);
    return Failure::none();
}

Failure Session::linkCommand()
{
    // Needs at least one argument. Any text other than exactly "up" is taken as down here.
    const bool up = m_options.args[0] == QLatin1String("up");
    if (Failure failure = selectAdapter())
        return failure;
    if (!await(Adapter::get().setLinkState(up)))
        return accessFailure(deviceFailure());
    json.insert(QStringLiteral("adapter"), adapterJson(m_adapter));
    json.insert(QStringLiteral("link"), up ? QStringLiteral("up") : QStringLiteral("down"));
    text = up ? QStringLiteral("Link set up\n") : QStringLiteral("Link set down\n");
    return Failure::none();
}

Failure Session::maskedWrite()
{
    if (Failure failure = loadMap())
        return failure;
    const QString& spec = m_options.args[0];
    QString error;
    const std::optional<MaskedWrite> write = registeraddress::parseMaskedWrite(spec, &error);
    if (!write)
        return usage(error);
    RegisterRef ref;
    // Only the part before the equals sign names the register: "c22:20=0x0040/0x00C0" is resolved
    // as "c22:20".
    if (Failure failure = resolveRegister(m_map, spec.left(spec.indexOf(QLatin1Char('='))), ref))
        return failure;
    // For a 16-bit register the low mask is 0xFFFF, so a write mask of 0x10000 leaves a bit over
    // and is refused.
    if ((write->mask & ~lowMask(ref.width())) != 0)
        return usage(QStringLiteral("The mask %1 is wider than register %2 (%3 bits)")
                         .arg(hexText(write->mask, kPhyWidth), ref.label())
                         .arg(ref.width()));
    // This check comes before an adapter is selected, so a refused write has sent nothing to the
    // dongle.
    const QStringList readOnly = readOnlyFieldsUnder(ref, write->mask);
    if (!readOnly.isEmpty() && !m_options.force)
        return usage(QStringLiteral("The mask %1 covers read-only fields of register \"%2\" (%3); use --force to "
                                    "write them anyway")
                         .arg(hexText(write->mask, ref.width()), ref.label(), readOnly.join(QStringLiteral(", "))));
    if (Failure failure = selectAdapter())
        return failure;

    // Read, change the bits of the mask, write: one sequence under the dongle's lock.
    const std::optional<Adapter::Modification> modified =
        await(Adapter::get().modifyRegister(ref.accessSelector(), ref.address, write->mask, write->value, false));
    if (!modified)
        return accessFailure(deviceFailure());
    // Both values are cut to the register's width, so the printed change and the comparison with
    // the value read back cover only bits that the register has.
    const quint32 previous = modified->before & lowMask(ref.width());
    const quint32 written = modified->after & lowMask(ref.width());
    quint32 readBack = 0;
    // This read is separate from the locked sequence above, so the register may have changed in
    // between. If it fails, the command reports a failure although the write has already been
    // done.
    if (Failure failure = read(ref, readBack))
        return failure;
    // True when the masked bits read back as requested: 0x1140 with mask 0x00C0 gives 0x0040,
    // which matches the value 0x0040. The value must have no bits outside the mask, since such a
    // bit could never match.
    const bool stuck = (readBack & write->mask) == write->value;

    json.insert(QStringLiteral("adapter"), adapterJson(m_adapter));
    // The register object shows the value read back, whereas "written" holds the value that the
    // modification sent.
    json.insert(QStringLiteral("register"), registerJson(ref, readBack));
    json.insert(QStringLiteral("written"), qint64(written));
    json.insert(QStringLiteral("previous"), qint64(previous));
    json.insert(QStringLiteral("mask"), qint64(write->mask));
    json.insert(QStringLiteral("verified"), m_options.verify);

    const QString sent = hexText(write->value, ref.width()) + QLatin1Char('/') + hexText(write->mask, ref.width());
    const QString head = QStringLiteral("Wrote %1 = %2: %3 -> %4")
                             .arg(ref.label(), sent, hexText(previous, ref.width()), hexText(written, ref.width()));
    // Two results are handed over: whether the whole register differs from what was written, and
    // whether the masked bits took the requested value. They can disagree when bits outside the
    // mask change by themselves.
    return writeResult(ref, head, readBack, readBack != written, stuck, sent);
}

Failure Session::dumpRange()
{
    if (Failure failure = loadMap())
        return failure;
    // Checked ahead of resolveRegisters, so text that is not an address gets a message showing the
    // expected range forms.
    if (!registeraddress::isAddressText(m_options.range))
        return usage(QStringLiteral("Malformed range \"%1\": expected c22:FIRST-LAST or c45:MMD:FIRST-LAST")
                         .arg(m_options.range));
    QList<RegisterRef> refs;
    if (Failure failure = resolveRegisters(m_map, m_options.range, refs))
        return failure;
    if (Failure failure = selectAdapter())
        return failure;

    // Asked for by address: every register of the range is read, also one that a read clears.
    if (Failure failure = readRegisters(refs))
        return failure;
    json.insert(QStringLiteral("map"), m_mapPath);
    json.insert(QStringLiteral("range"), m_options.range);
    // The key is present but empty because nothing is left out of a range, so readers of the JSON
    // need no special case.
    json.insert(QStringLiteral("skipped"), QJsonArray());
    return Failure::none();
}

}  // namespace cli
