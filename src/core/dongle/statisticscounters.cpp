/*
 * Gives the dongle's statistics counters their names and finds a counter again by name. One
 * constant table holds a key and a label per counter, and a row's position is the counter's index:
 * key() and label() read by index, indexOf() searches the keys and returns the position.
 */
#include "dongle/statisticscounters.h"

#include "dongle/adapter.h"

#include <array>

namespace statisticscounters {

namespace {

struct Counter
{
    const char* key;
    const char* label;
};

// Row order is the index, so "rxGoodFrames" is counter 10; moving a row renames counters. More
// rows than kCounterCount do not compile, but fewer do, leaving null pointers at the end.
constexpr std::array<Counter, Adapter::Statistics::kCounterCount> kCounters{{
    {"txGoodFrames", "TX good frames"},
    {"txPauseFrames", "TX pause frames"},
    {"txSingleCollisions", "TX single collisions"},
    {"txMultipleCollisions", "TX multiple collisions"},
    {"txExcessiveCollisionErrors", "TX excessive collision errors"},
    {"txLateCollisionErrors", "TX late collision errors"},
    {"txBufferUnderrunErrors", "TX buffer underrun errors"},
    {"txExcessiveDeferralErrors", "TX excessive deferral errors"},
    {"txCarrierErrors", "TX carrier errors"},
    {"txBadFrames", "TX bad frames"},
    {"rxGoodFrames", "RX good frames"},
    {"rxCrcErrors", "RX CRC errors"},
    {"rxRuntFrameErrors", "RX runt frame errors"},
    {"rxAlignmentErrors", "RX alignment errors"},
    {"rxFrameTooLongErrors", "RX frame too long errors"},
    {"rxLaterCollisionErrors", "RX late collision errors"},
    {"rxBadFrames", "RX bad frames"},
    {"rxFifoDroppedFrames", "RX FIFO dropped frames"},
}};

}  // namespace

QString key(int index)
{
    // Checked while still signed, since -1 cast to size_t would be a huge index; outside the table
    // the result is a null QString.
    return index >= 0 && index < int(kCounters.size()) ? QString::fromLatin1(kCounters[size_t(index)].key) : QString();
}

QString label(int index)
{
    return index >= 0 && index < int(kCounters.size()) ? QString::fromLatin1(kCounters[size_t(index)].label)
                                                       : QString();
}

std::optional<int> indexOf(QStringView wanted)
{
    for (size_t i = 0; i < kCounters.size(); ++i) {
        // The whole key must match, in any case: "RXCRCERRORS" gives 11, "rxCrc" gives nothing.
        if (wanted.compare(QLatin1String(kCounters[i].key), Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return std::nullopt;
}

}  // namespace statisticscounters
