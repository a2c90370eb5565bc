#pragma once

#include "registers/register.h"
#include "registers/registeraddress.h"
#include "registers/registersegment.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

// What a watch follows: a PHY register (by map entry or number), one field of it, or a statistics counter.
struct WatchItem
{
    enum class Kind { Register, Field, Counter };

    Kind kind = Kind::Register;
    QString name;                  // as shown: "PLCA Control 1", "PLCA Control 1.LOCAL_NODE_ID", "stats.rxGoodFrames"
    RegisterAddress address;       // Register and Field
    QSharedPointer<Register> reg;  // the map register, if the map has one
    RegisterSegment field;         // Field
    int counter = -1;              // Counter: its index (Adapter::Statistics::counter)

    static WatchItem ofRegister(const QString& name, const RegisterAddress& address,
                                const QSharedPointer<Register>& reg = {});
    static WatchItem ofField(const QString& name, const RegisterAddress& address, const QSharedPointer<Register>& reg,
                             const RegisterSegment& field);
    static WatchItem ofCounter(int index);  // named "stats.KEY"
};

// A value that changed (or the first value of an item).
struct WatchChange
{
    int item = 0;  // index into the watch's items
    QDateTime time;
    quint32 value = 0;
    std::optional<quint32> previous;  // none for the first value
    int round = 0;                    // 1 for the first round of reads
};

// Reads a set of items at an interval and reports the values that changed. Its reads are ordinary accesses of
// the Adapter (PhyConfig, Adapter::getStatistics): the same driver worker and the same lock of the dongle as
// every other access; nothing waits in an event loop, so the thread that runs it (the user interface) never
// blocks. A round starts only after the previous one ended, at most every `interval`; the first starts at
// once. At most one watch runs per dongle, among all programs of the machine: a watch holds the dongle's watch
// lock (lockPath()) while it runs, which its stop, its end or the end of its process releases. It stops by itself when
// a read fails (the dongle went away, the driver failed) or another dongle is selected, with the reason.
class RegisterWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDefaultIntervalMs = 500;

    explicit RegisterWatch(QObject* parent = nullptr);
    ~RegisterWatch() override;

    // Starts watching the selected dongle; `rounds` 0: until stop(). False (with the reason in error()) when
    // there is nothing to watch, no dongle is selected, or a watch of this dongle runs already (in this program
    // or another one).
    bool start(const QList<WatchItem>& items, int intervalMs = kDefaultIntervalMs, int rounds = 0);
    // Stops after the access under way (its result is dropped). Emits stopped() with an empty reason.
    void stop();

    bool isRunning() const { return m_running; }
    const QList<WatchItem>& items() const { return m_items; }
    // The last value of each item, none before its first read.
    const QList<std::optional<quint32>>& values() const { return m_values; }
    int roundsDone() const { return m_round; }
    const QString& error() const { return m_error; }

    // Whether a watch of the dongle with this driver index runs (in this process).
    static bool isWatched(int adapterIndex);
    // The file whose lock a watch of the dongle holds: beside the dongle's own lock in the device folder; empty on
    // Windows, where the lock is a named mutex. It holds the process id of the holder.
    static QString lockPath(int adapterIndex);

signals:
    void changed(const WatchChange& change);
    void roundDone(int round);
    // The watch ended: `reason` is empty after stop() or the rounds asked for, else why it stopped by itself.
    void stopped(const QString& reason);

private:
    class Lock;

    void startRound();
    void readNext(int step);
    void finishRound();
    void record(int index, quint32 value);
    void end(const QString& reason);

    // One read of a round: a register (for all its items) or the statistics (for all counters).
    struct Read
    {
        bool counters = false;
        RegisterAddress address;
    };

    QList<WatchItem> m_items;
    QList<Read> m_reads;
    QList<std::optional<quint32>> m_values;
    QTimer m_timer;
    int m_rounds = 0;
    int m_round = 0;
    int m_adapter = -1;
    quint64 m_serial = 0;
    quint64 m_generation = 0;  // bumped by stop(): results of older reads are dropped
    bool m_running = false;
    QString m_error;
    QDateTime m_roundTime;
    std::unique_ptr<Lock> m_lock;  // held while it runs
};

Q_DECLARE_METATYPE(WatchChange)
