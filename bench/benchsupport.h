#pragma once

// What the benchmarks share: the emulator they run against, the device exchange done raw on its socket (the
// yardstick of every layer above it), the exchanges of the emulator's trace, the pinning to one processor, the
// interleaved repeats and the figures they report.

#include "emulatorprocess.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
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

// Pins this process to one processor: the threads it has, and so the threads and child processes it starts
// later (the emulator, the programs it times), which inherit the mask. Both sides of a ratio then run on the
// same core, and a parallel build slows them alike instead of one side more than the other. The processor
// is TARVIK_BENCH_CPU when set (a number, or "off" for no pinning), otherwise the last one this process may
// use. Returns the processor, or -1 when not pinned; says which on standard output. Call it first in main().
int pinToOneProcessor();

// The median of a set of repeats, with their spread.
struct Spread
{
    double median = 0;
    double low = 0;  // smallest and largest
    double high = 0;
    double q1 = 0;  // interquartile range
    double q3 = 0;
    int count = 0;  // 0: nothing measured
};
Spread spreadOf(std::vector<double> values);

// Registers `repeats` repeats of each benchmark of `sides` interleaved: repeat 1 of every side in the given
// order, then repeat 2 of every side, and so on (A, B, A, B, ...), each named "NAME#R". A change of machine
// load then falls on both sides of a ratio instead of on the repeats of one of them. `configure` sets the
// unit, the iterations or the minimum time of each.
using Configure = std::function<void(benchmark::internal::Benchmark*)>;
void registerInterleaved(const std::vector<std::pair<std::string, void (*)(benchmark::State&)>>& sides, int repeats,
                         const Configure& configure);

// Prints as the console reporter does and keeps every repeat of each benchmark registered by
// registerInterleaved (failed runs left out).
class RepeatReporter : public benchmark::ConsoleReporter
{
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& runs) override;

    // Real time per iteration, in the benchmark's unit, over the repeats of `name`.
    Spread time(const std::string& name) const;
    // A counter over the repeats of `name`.
    Spread counter(const std::string& name, const std::string& counter) const;
    // The ratio a / b of each repeat in which both ran, over the repeats: the two sides of one repeat ran
    // next to each other, under the same load.
    Spread ratio(const std::string& a, const std::string& b) const;
    Spread counterRatio(const std::string& a, const std::string& b, const std::string& counter) const;

private:
    struct Sample
    {
        double time = 0;
        std::map<std::string, double> counters;
    };
    std::vector<double> values(const std::string& name, const std::string& counter) const;
    Spread ratioOf(const std::string& a, const std::string& b, const std::string& counter) const;

    std::map<std::string, std::map<int, Sample>> m_samples;  // name, repeat
};

// Counts the instructions this process executes, in all its threads, from construction to stop(), when the
// benchmark runs under callgrind with --instr-atstart=no (scripts/bench-instructions.sh); outside callgrind it
// does nothing. stop() writes a callgrind dump named "NAME iterations=N", N being the iterations of `state`,
// so that the instructions of one iteration are the dump's total divided by N.
class InstructionCount
{
public:
    explicit InstructionCount(std::string name);
    ~InstructionCount();
    InstructionCount(const InstructionCount&) = delete;
    InstructionCount& operator=(const InstructionCount&) = delete;

    void stop(const benchmark::State& state);

private:
    std::string m_name;
    bool m_running = true;
};

// One figure beside its target, on one line:
//   "  WHAT   A UNIT [low-high] against B UNIT [low-high]  R.RRx [low-high] n=N  (target: at most T.Tx)  met"
// A and B are the medians of each side, the ratio is the median of the ratios of the repeats, brackets hold
// the smallest and largest repeat. "not measured" when a side is missing.
void printFigure(const char* what, const Spread& a, const Spread& b, const Spread& ratio, const char* unit,
                 double target);

}  // namespace bench
