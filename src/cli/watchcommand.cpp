// The command "watch": registers, fields and statistics counters read at an interval, a line per change.
#include "cli/session.h"

#include "cli/textformat.h"
#include "dongle/adapter.h"
#include "dongle/registerwatch.h"
#include "dongle/statisticscounters.h"
#include "registers/fieldvalues.h"

#include <QEventLoop>
#include <QJsonDocument>

namespace cli {

namespace {

RegisterAddress addressOf(const RegisterRef& ref)
{
    return RegisterAddress{ref.clause45, ref.clause45 ? ref.selector : quint16(0), ref.address};
}

QStringList counterKeys()
{
    QStringList keys;
    for (int i = 0; i < Adapter::Statistics::kCounterCount; ++i)
        keys << statisticscounters::key(i);
    return keys;
}

const QString kStatsPrefix = QStringLiteral("stats.");

}  // namespace

// "stats.KEY", "REG.FIELD" or "REG" (a register name may hold dots: the whole name is tried first).
Failure Session::resolveWatchItem(const QString& spec, WatchItem& out)
{
    // The prefix wins over the map: anything that starts with "stats." in any letter case is taken
    // as a counter, and a register of such a name is not looked up.
    if (spec.startsWith(kStatsPrefix, Qt::CaseInsensitive)) {
        const std::optional<int> index = statisticscounters::indexOf(QStringView(spec).mid(kStatsPrefix.size()));
        if (!index)
            return usage(QStringLiteral("Unknown statistics counter \"%1\"; the counters: %2")
                             .arg(spec, counterKeys().join(QStringLiteral(", "))));
        out = WatchItem::ofCounter(*index);
        return Failure::none();
    }
    RegisterRef ref;
    // A Failure tests true when something went wrong, so the negation below means the whole text
    // named a register. The failure is kept for the last return.
    const Failure asRegister = resolveRegister(m_map, spec, ref);
    if (!asRegister) {
        out = WatchItem::ofRegister(ref.label(), addressOf(ref), ref.reg);
        return Failure::none();
    }
    Failure firstFieldFailure;
    // Splits from the right: "A.B.C" is tried as register "A.B" with field "C", then as "A" with
    // field "B.C". The loop must end at a dot at index 0, because lastIndexOf takes a start of -1
    // as the last character and would search from the end again.
    for (qsizetype dot = spec.lastIndexOf(QLatin1Char('.')); dot > 0;
         dot = spec.lastIndexOf(QLatin1Char('.'), dot - 1)) {
        if (resolveRegister(m_map, spec.left(dot), ref))
            continue;
        if (!ref.reg)
            return usage(QStringLiteral("Register %1 is not in the register map, so it has no named fields")
                             .arg(ref.location()));
        RegisterSegment field;
        if (Failure failure = resolveField(*ref.reg, spec.mid(dot + 1), field)) {
            // The first field failure comes from the longest register name that resolved; failures
            // of shorter names do not replace it.
            if (!firstFieldFailure)
                firstFieldFailure = failure;
            continue;
        }
        out = WatchItem::ofField(ref.label() + QLatin1Char('.') + field.getName(), addressOf(ref), ref.reg, field);
        return Failure::none();
    }
    // Without any register in front of a dot, the message is the one about the whole text.
    return firstFieldFailure ? firstFieldFailure : asRegister;
}

Failure Session::watchCommand()
{
    if (Failure failure = loadMap())
        return failure;
    QList<WatchItem> items;
    // All items are resolved before an adapter is selected, so a mistyped name ends the command
    // early.
    for (const QString& spec : m_options.args) {
        WatchItem item;
        if (Failure failure = resolveWatchItem(spec, item))
            return failure;
        items << item;
    }
    if (Failure failure = selectAdapter())
        return failure;

    RegisterWatch watch;
    QEventLoop loop;
    // Records a stop that comes while start() is still running. Calling quit() on a loop that is
    // not yet running has no effect, so exec() would then wait for a signal that has already
    // passed.
    bool ended = false;
    std::optional<QString> outputLost;
    QObject::connect(&watch, &RegisterWatch::changed, &loop, [&](const WatchChange& change) {
        // Once a write has failed, further changes are dropped, which keeps the first error text
        // for the final message.
        if (outputLost)
            return;
        const WatchItem& item = watch.items().at(change.item);
        const bool counter = item.kind == WatchItem::Kind::Counter;
        // The width matters only for hexadecimal output: a field uses its own length and a whole
        // register kPhyWidth. Counters are shown in decimal and do not use it.
        const int bits = item.kind == WatchItem::Kind::Field ? item.field.getLength() : kPhyWidth;
        const QString name = item.kind == WatchItem::Kind::Field ? valueName(item.field, change.value) : QString();
        const auto shown = [&](quint32 value) { return counter ? QString::number(value) : hexText(value, bits); };
        QByteArray line;
        if (m_options.json) {
            // The time is converted to UTC here, while the text form prints it unconverted. A
            // change without an earlier value carries a null "previous", so the key is present in
            // either case.
            QJsonObject object{
                {QStringLiteral("time"), change.time.toUTC().toString(Qt::ISODateWithMs)},
                {QStringLiteral("round"), change.round},
                {QStringLiteral("name"), item.name},
                {QStringLiteral("kind"), counter                               ? QStringLiteral("counter")
                                         : item.kind == WatchItem::Kind::Field ? QStringLiteral("field")
                                                                               : QStringLiteral("register")},
                {QStringLiteral("value"), qint64(change.value)},
                {QStringLiteral("previous"), change.previous ? QJsonValue(qint64(*change.previous)) : QJsonValue()}};
            if (!counter)
                object.insert(QStringLiteral("hex"), hexText(change.value, bits));
            if (!name.isEmpty())
                object.insert(QStringLiteral("option"), name);
            // Compact form keeps each object on one line, so a reader can parse the output line by
            // line as it arrives.
            line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
        } else {
            // A change from 5 to 7 in a counter reads "5 -> 7"; without an earlier value only the
            // current one is shown. An option name is added for the new value only.
            QString value = change.previous ? shown(*change.previous) + QStringLiteral(" -> ") + shown(change.value)
                                            : shown(change.value);
            if (!name.isEmpty())
                value += QStringLiteral(" (") + name + QLatin1Char(')');
            line = (change.time.toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral("  ") + item.name +
                    QStringLiteral("  ") + value + QLatin1Char('\n'))
                       .toUtf8();
        }
        // The result holds an error text when the write failed. Stopping the watch then leads to
        // the stopped handler, which ends the loop.
        outputLost = stream(line);
        if (outputLost)
            watch.stop();
    });
    QObject::connect(&watch, &RegisterWatch::stopped, &loop, [&] {
        ended = true;
        loop.quit();
    });
    // Both signals are connected before this call, so changes and a stop that occur during start()
    // are not missed.
    if (!watch.start(items, m_options.intervalMs, m_options.count))
        return {kDevice, kErrorTitle + QStringLiteral(": ") + watch.error()};
    if (!ended)
        loop.exec();

    // Filled in before the error checks, so the number of completed rounds is recorded even when
    // the watch ended with a failure.
    json.insert(QStringLiteral("adapter"), adapterJson(m_adapter));
    json.insert(QStringLiteral("rounds"), watch.roundsDone());
    // Lost output is reported ahead of a device error if both occurred.
    if (outputLost)
        return {kFile, QStringLiteral("Unable to write standard output: %1").arg(*outputLost)};
    if (!watch.error().isEmpty())
        return accessFailure(deviceFailure());
    return Failure::none();
}

}  // namespace cli
