#pragma once

// What the benchmarks share: the emulator they run against, the device exchange done raw on its socket (the
// yardstick of every layer above it), the exchanges of the emulator's trace, and the medians they report.

#include "emulatorprocess.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Starts the emulator the benchmark runs against and silences the log, whose line for every access would
// time the terminal instead of the code. False, said on standard error, when the emulator does not start.
bool startEmulator(testsupport::EmulatorProcess& emulator);

// Selects the first dongle and waits until the selection's driver details have passed.
void selectFirstDongle();

// One device exchange as the emulator's trace lists it: "CMD:ADAPTER:ARG[:VALUE]".
struct Exchange
{
    std::uint32_t command = 0;
    std::int32_t adapter = 0;  // negative: a request without adapter
    std::uint32_t argument = 0;
    std::uint32_t value = 0;  // payload word at offset 16, when the entry has one
};

// The exchanges of a "trace" answer of the emulator; false when the answer is not a trace.
bool parseTrace(const QString& reply, std::vector<Exchange>& exchanges);

// Size of an answer on the socket: its header and the whole buffer.
inline constexpr std::size_t kAnswerSize = 8 + 4096;

// The exchange done directly on the device socket of `path`, as the driver's device file does it: one
// connection, the frame header, the request as long as the driver sends it (a PHY write its header and the
// value, any other request the whole buffer), then the whole answer into `answer` (kAnswerSize bytes).
bool rawExchange(const std::string& path, const Exchange& exchange, unsigned char* answer);

// Prints as the console reporter does and keeps the median of each benchmark's repetitions.
class MedianReporter : public benchmark::ConsoleReporter
{
public:
    using ConsoleReporter::ConsoleReporter;

    struct Median
    {
        double time = 0;  // real time, in the benchmark's unit
        std::map<std::string, double> counters;
    };

    void ReportRuns(const std::vector<Run>& runs) override;

    // The median of the benchmark `name` (without its arguments); zeros when it did not run or failed.
    Median median(const std::string& name) const;

private:
    std::map<std::string, Median> m_medians;
};

}  // namespace bench
