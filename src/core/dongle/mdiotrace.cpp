/*
 * Keeps the recorded exchanges in one process-wide list behind a mutex. Callers hand in the steps
 * of a PHY access or the outcome of another driver call; both become an Access and end in
 * record(), and takeNew() hands the list over and leaves it empty. The on/off flag is separate:
 * the recording functions do not look at it, so callers test isOn() first.
 */
#include "dongle/mdiotrace.h"

#include "base/numbertext.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <atomic>

namespace mdiotrace {

namespace {

std::atomic<bool> g_on{false};

struct Store
{
    QMutex mutex;
    QList<Access> fresh;
};

Store& store()
{
    // Built at the first call; the language makes that construction happen once even when two
    // threads arrive together.
    static Store s;
    return s;
}

constexpr unsigned kMmdControl = 13;
constexpr unsigned kMmdAddressData = 14;
constexpr unsigned kDataNoIncrement = 0x4000;

}  // namespace

bool isOn()
{
    // Relaxed order is enough because the flag guards no other data: the list has its own mutex.
    // Another thread may just notice a switch a little later.
    return g_on.load(std::memory_order_relaxed);
}

void setOn(bool on)
{
    g_on.store(on, std::memory_order_relaxed);
}

void record(const Access& access)
{
    Store& s = store();
    const QMutexLocker lock(&s.mutex);
    s.fresh.append(access);
    // Trims from the front, so the oldest go first: the 20001st entry pushes out one.
    if (s.fresh.size() > kMaxKept)
        s.fresh.remove(0, s.fresh.size() - kMaxKept);
}

QList<Access> takeNew()
{
    Store& s = store();
    const QMutexLocker lock(&s.mutex);
    QList<Access> out;
    // Swapping with an empty list copies no entry, so a recording thread waits for the lock only
    // briefly.
    out.swap(s.fresh);
    return out;
}

void clear()
{
    takeNew();
}

Access fromSteps(const QList<Step>& steps)
{
    Access access;
    access.kind = kPhy;
    access.steps = steps;
    for (const Step& step : steps)
        access.ok = access.ok && step.ok;
    // For MMD 31 and address 0xCA02 the steps are 13 <- 0x001F, 14 <- 0xCA02, 13 <- 0x401F. The
    // size is tested first because the three indexings rely on it.
    const bool selection = steps.size() >= 3 && steps[0].write && steps[0].reg == kMmdControl && steps[1].write &&
                           steps[1].reg == kMmdAddressData && steps[2].write && steps[2].reg == kMmdControl &&
                           steps[2].value == (steps[0].value | kDataNoIncrement);
    if (selection) {
        access.clause45 = true;
        access.mmd = int(steps[0].value);
        access.reg = steps[1].value;
    }
    if (!steps.isEmpty()) {
        const Step& last = steps.last();
        if (!access.clause45)
            access.reg = last.reg;
        access.value = last.value;
        // The selection steps are writes themselves, so they are skipped; otherwise a Clause 45
        // read (three selection writes, then a read of 14) would be marked as a write.
        access.write = std::any_of(steps.cbegin() + (selection ? 3 : 0), steps.cend(),
                                   [](const Step& step) { return step.write; });
    }
    return access;
}

void recordSteps(int adapter, const QDateTime& start, qint64 durationUs, const QList<Step>& steps, const QString& error)
{
    Access access = fromSteps(steps);
    access.adapter = adapter;
    access.time = start;
    access.durationUs = durationUs;
    access.error = error;
    record(access);
}

void recordCall(int adapter, const QString& kind, const QString& call, bool write, const QDateTime& start,
                qint64 durationUs, bool ok, const QString& data, const QString& error)
{
    Access access;
    access.kind = kind;
    access.adapter = adapter;
    access.time = start;
    access.durationUs = durationUs;
    access.write = write;
    access.ok = ok;
    access.error = error;
    access.call = call;
    access.data = data;
    record(access);
}

QString text(const Access& access)
{
    const QString rw = access.write ? QStringLiteral("W") : QStringLiteral("R");
    const QString result = access.ok ? QStringLiteral("ok") : QStringLiteral("failed: ") + access.error;
    if (!access.isPhy()) {
        QStringList cells{access.time.toString(QStringLiteral("HH:mm:ss.zzz")), access.kind, rw, access.call};
        if (!access.data.isEmpty())
            cells << access.data;
        cells << result << QStringLiteral("%1 us").arg(access.durationUs);
        return cells.join(QStringLiteral("  "));
    }
    // Carries two columns, MMD and register; a Clause 22 access puts "-" in the first, so both
    // clauses give lines with the same number of columns.
    const QString where = access.clause45
                              ? QStringLiteral("%1  %2").arg(access.mmd).arg(numbertext::hexValue(access.reg))
                              : QStringLiteral("-  %1").arg(access.reg);
    return QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8 us")
        .arg(access.time.toString(QStringLiteral("HH:mm:ss.zzz")), kPhy, rw,
             access.clause45 ? QStringLiteral("c45") : QStringLiteral("c22"), where, numbertext::hexValue(access.value),
             result)
        .arg(access.durationUs);
}

}  // namespace mdiotrace
