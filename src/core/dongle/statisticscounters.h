#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The names of the dongle's statistics counters (Adapter::Statistics::counter(i), i from 0 to 17), for the
// command line's output and for watching them.
namespace statisticscounters {

// "txGoodFrames", ..., "rxFifoDroppedFrames": a key of the JSON output and of a watch ("stats.KEY").
QString key(int index);
// "TX good frames", ...
QString label(int index);
// The counter of a key (ignoring case); none for an unknown key.
std::optional<int> indexOf(QStringView key);

}  // namespace statisticscounters
