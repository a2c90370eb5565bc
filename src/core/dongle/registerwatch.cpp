/*
 * Reads the watched items round by round and signals the values that changed. start() checks the
 * request, takes the dongle's lock, reduces the items to distinct reads and queues the first
 * round. readNext() then goes from one answer to the next, record() compares each value with the
 * last one, and finishRound() arms the timer again or ends the watch. A running watch that stops
 * goes through end(), which raises the generation so that late answers are ignored. A set of
 * indices keeps one watch per dongle inside the process, the lock does so between programs.
 */
#include "dongle/registerwatch.h"

#include "dongle/adapter.h"
#include "dongle/phyconfig.h"
#include "dongle/statisticscounters.h"
#include "base/singleton.h"
#include "lan9500/devicefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

// Driver indices of the dongles watched now.
QSet<int>& watched()
{
    // Shared by all watches of the process and not guarded by a mutex, so watches must be started,
    // ended and destroyed on one thread.
    static QSet<int> indices;
    return indices;
}

// Cuts a field out of a register value: low bit 8 and length 3 of 0x0AFF give 0x0A & 7 = 2.
// Shifting a 32-bit value by 32 or more is undefined in C++, hence the two tests against 32.
quint32 fieldBits(const RegisterSegment& field, quint32 value)
{
    const int length = field.getLength();
    const quint32 mask = length >= 32 ? 0xFFFFFFFFu : (quint32(1) << length) - 1;
    return field.getLowBit() >= 32 ? 0 : (value >> field.getLowBit()) & mask;
}

// The holder's process id as the lock file tells it, empty when it tells none.
QString holderOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    bool ok = false;
    // The number is written with a line end, which trimmed() removes. An empty file or other text
    // fails the conversion and gives no id.
    const qint64 pid = file.read(32).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? QString::number(pid) : QString();
}

}  // namespace

// The watch lock of one dongle, held from construction to destruction. The system drops it when the process
// ends, however it ends. Where it is a file, the holder leaves its process id in it.
class RegisterWatch::Lock
{
public:
    // Takes the lock of the dongle; null with the reason in `error` when another program holds it or it cannot
    // be had.
    static std::unique_ptr<Lock> take(int adapter, QString& error)
    {
        const QString path = lockPath(adapter);
        // The folder has to exist before the lock is opened, as a file cannot be created in a
        // missing one.
        if (!path.isEmpty())
            QDir().mkpath(QFileInfo(path).absolutePath());
        // The constructor is private, which std::make_unique could not call.
        auto lock = std::unique_ptr<Lock>(new Lock);
        std::uint32_t code = 0;
        lock->held = lan9500::device::openWatchLock(adapter, code);
        // A lock that could not be opened counts as Failed, so it shares the error path below,
        // with the code that openWatchLock() left.
        const auto outcome = lock->held ? lock->held->acquire(0, code) : lan9500::device::AdapterLock::Outcome::Failed;
        if (outcome == lan9500::device::AdapterLock::Outcome::Busy) {
            error = busyText(adapter, path.isEmpty() ? QString() : holderOf(path));
            return nullptr;
        }
        if (outcome != lan9500::device::AdapterLock::Outcome::Taken) {
            const QString reason = QString::fromStdU16String(lan9500::device::systemMessageText(code)).trimmed();
            error = QStringLiteral("The watch lock of the dongle %1 cannot be taken: %2")
                        .arg(QString::number(adapter), reason.isEmpty() ? QString::number(code) : reason);
            return nullptr;
        }
        // Who holds it, for the message of the next one who asks (the lock itself is the system's).
        if (!path.isEmpty()) {
            // Written only once the lock is taken, so a program that was refused never overwrites
            // the holder's id. A file that cannot be opened is no failure: only the process number
            // is missing from the busy message.
            QFile pidFile(path);
            if (pidFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
                pidFile.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
        }
        return lock;
    }

private:
    Lock() = default;

    static QString busyText(int adapter, const QString& pid)
    {
        const QString program =
            pid.isEmpty() ? QStringLiteral("another program") : QStringLiteral("another program (process %1)").arg(pid);
        return QStringLiteral("The dongle %1 is watched by %2 already; one watch per dongle").arg(adapter).arg(program);
    }

    // Destroying the Lock destroys this too, also on the early returns of take().
    std::unique_ptr<lan9500::device::AdapterLock> held;
};

QString RegisterWatch::lockPath(int adapterIndex)
{
    return QString::fromStdString(lan9500::device::watchLockPath(adapterIndex));
}

WatchItem WatchItem::ofRegister(const QString& name, const RegisterAddress& address,
                                const QSharedPointer<Register>& reg)
{
    WatchItem item;
    item.kind = Kind::Register;
    item.name = name;
    item.address = address;
    item.reg = reg;
    return item;
}

WatchItem WatchItem::ofField(const QString& name, const RegisterAddress& address, const QSharedPointer<Register>& reg,
                             const RegisterSegment& field)
{
    // The field keeps the address of its register, by which readNext() finds it when that
    // register's answer arrives.
    WatchItem item = ofRegister(name, address, reg);
    item.kind = Kind::Field;
    item.field = field;
    return item;
}

WatchItem WatchItem::ofCounter(int index)
{
    WatchItem item;
    item.kind = Kind::Counter;
    item.counter = index;
    item.name = QStringLiteral("stats.") + statisticscounters::key(index);
    return item;
}

RegisterWatch::RegisterWatch(QObject* parent)
    : QObject(parent)
{
    // Makes the type known to Qt's meta-object system, so that changed() can also pass it through
    // a queued connection; the static does this once.
    static const int typeId = qRegisterMetaType<WatchChange>();
    Q_UNUSED(typeId);
    // Single shot, because finishRound() starts it again: a slow dongle delays the next round
    // instead of having rounds overlap.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &RegisterWatch::startRound);
    connect(&Adapter::get(), &Adapter::deselected, this, [this] {
        if (m_running)
            end(QStringLiteral("The dongle was deselected"));
    });
    connect(&Adapter::get(), &Adapter::selected, this, [this] {
        if (m_running && Adapter::get().getSelectedIndex() != m_adapter)
            end(QStringLiteral("Another dongle was selected"));
    });
}

RegisterWatch::~RegisterWatch()
{
    // No stopped() is emitted here. The index has to leave the set by hand, or the dongle would
    // count as watched until the process ends; the lock goes with m_lock.
    if (m_running)
        watched().remove(m_adapter);
}

bool RegisterWatch::isWatched(int adapterIndex)
{
    return watched().contains(adapterIndex);
}

bool RegisterWatch::start(const QList<WatchItem>& items, int intervalMs, int rounds)
{
    m_error.clear();
    const int adapter = Adapter::get().getSelectedIndex();
    if (m_running)
        m_error = QStringLiteral("This watch runs already");
    else if (items.isEmpty())
        m_error = QStringLiteral("Nothing to watch");
    else if (adapter < 0)
        m_error = QStringLiteral("No dongle is selected");
    else if (watched().contains(adapter))
        m_error = QStringLiteral("The dongle %1 is watched already; one watch per dongle").arg(adapter);
    if (!m_error.isEmpty())
        return false;
    // Taken before the members below are set, so a refused start leaves the items and values of
    // the previous watch readable.
    m_lock = Lock::take(adapter, m_error);
    if (!m_lock)
        return false;

    m_items = items;
    // One empty slot per item, in the same order: record() uses one index for both lists.
    m_values = QList<std::optional<quint32>>(items.size());
    m_reads.clear();
    bool counters = false;
    // Two fields of one register plus two counters make two reads: the register once and the
    // statistics once.
    for (const WatchItem& item : items) {
        if (item.kind == WatchItem::Kind::Counter) {
            if (!counters)
                m_reads.append(Read{true, {}});
            counters = true;
        } else if (std::none_of(m_reads.cbegin(), m_reads.cend(),
                                [&item](const Read& read) { return !read.counters && read.address == item.address; })) {
            m_reads.append(Read{false, item.address});
        }
    }
    m_rounds = std::max(rounds, 0);
    m_round = 0;
    m_adapter = adapter;
    // Tells this selection from a later one, even if the later one has the same driver index.
    m_serial = Adapter::get().selectionSerial();
    m_timer.setInterval(std::max(intervalMs, 1));
    m_running = true;
    watched().insert(adapter);
    // Queued, so start() returns before the first changed() is emitted. After a stop() and a new
    // start() in between, the older shot finds another generation and does nothing.
    QTimer::singleShot(0, this, [this, generation = m_generation] {
        if (m_running && generation == m_generation)
            startRound();
    });
    return true;
}

void RegisterWatch::stop()
{
    if (m_running)
        end(QString());
}

// The state is cleared and the lock released before stopped() is emitted, so a slot of that signal
// may start the next watch.
void RegisterWatch::end(const QString& reason)
{
    m_timer.stop();
    ++m_generation;
    m_running = false;
    watched().remove(m_adapter);
    m_lock.reset();
    m_error = reason;
    emit stopped(reason);
}

void RegisterWatch::startRound()
{
    if (!m_running)
        return;
    // Taken once, so all changes of a round carry the same time.
    m_roundTime = QDateTime::currentDateTime();
    readNext(0);
}

// One read after the other: a register once per round for all its items (a field shares its register's read),
// the statistics once for all counters.
void RegisterWatch::readNext(int step)
{
    // A slot of changed() may have stopped the watch while the previous answer was being recorded.
    if (!m_running)
        return;
    if (step >= m_reads.size()) {
        finishRound();
        return;
    }
    const Read read = m_reads[step];
    const quint64 generation = m_generation;
    // An answer counts only if the watch still runs, has not been restarted since the request, and
    // the selection is the same.
    const auto current = [this, generation] {
        return m_running && generation == m_generation && Adapter::get().selectionSerial() == m_serial;
    };

    if (read.counters) {
        // With `this` as context the continuation runs on this object's thread, and not at all
        // once the object is gone.
        Adapter::get().getStatistics().then(this,
                                            [this, step, current](const std::optional<Adapter::Statistics>& stats) {
                                                if (!current())
                                                    return;
                                                if (!stats) {
                                                    end(Adapter::get().getErrorMessage());
                                                    return;
                                                }
                                                for (int i = 0; i < m_items.size(); ++i) {
                                                    if (m_items[i].kind == WatchItem::Kind::Counter)
                                                        record(i, stats->counter(m_items[i].counter));
                                                }
                                                readNext(step + 1);
                                            });
        return;
    }

    PhyConfig& phy = Singleton<PhyConfig>::get();
    QFuture<std::optional<unsigned int>> future = read.address.clause45
                                                      ? phy.readRegister45(read.address.mmd, read.address.address)
                                                      : phy.readRegister(read.address.address);
    future.then(this, [this, step, address = read.address, current](const std::optional<unsigned int>& value) {
        if (!current())
            return;
        if (!value) {
            end(Adapter::get().getErrorMessage());
            return;
        }
        for (int i = 0; i < m_items.size(); ++i) {
            const WatchItem& item = m_items[i];
            if (item.kind == WatchItem::Kind::Counter || !(item.address == address))
                continue;
            // A whole register is cut to its 16 bits; a field is cut out by its own position and
            // length.
            record(i, item.kind == WatchItem::Kind::Field ? fieldBits(item.field, *value) : quint32(*value & 0xFFFF));
        }
        readNext(step + 1);
    });
}

void RegisterWatch::record(int index, quint32 value)
{
    const std::optional<quint32> previous = m_values[index];
    m_values[index] = value;
    // The value is stored first, so a slot that reads values() sees the new one. finishRound()
    // counts a round only at its end, hence the + 1: the first round reports 1.
    if (!previous || *previous != value)
        emit changed(WatchChange{index, m_roundTime, value, previous, m_round + 1});
}

void RegisterWatch::finishRound()
{
    ++m_round;
    emit roundDone(m_round);
    // A slot of roundDone() may have called stop(); going on would arm the timer of an ended
    // watch.
    if (!m_running)
        return;
    if (m_rounds > 0 && m_round >= m_rounds) {
        end(QString());
        return;
    }
    // The interval counts from the end of a round: at 500 ms, rounds that take 40 ms start about
    // 540 ms apart.
    m_timer.start();
}
