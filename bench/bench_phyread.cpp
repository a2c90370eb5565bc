// One PHY register read, timed at each layer of the dongle access against the emulator:
//   raw     - the socket exchange alone (connect, 4096-byte request, 4096-byte answer)
//   driver  - Lan9500Driver::readPhy on the calling thread
//   adapter - Adapter::readRegister: worker thread, queued completion, continuation, await
// and one Clause 45 read through PhyConfig against its seven raw exchanges (three writes, each
// with its read-back, and the read of register 14).
// Each layer is interleaved with its raw exchange (raw, driver, worker, adapter, raw, driver, ...) and the
// whole process, with the emulator it starts, is pinned to one processor. Prints the median time per read of
// each layer with its spread, and the median of the ratios of each repeat to the raw exchange beside it.

#include "benchsupport.h"
#include "dongle/adapter.h"
#include "dongle/phyconfig.h"
#include "emulatorprocess.h"
#include "base/await.h"
#include "lan9500/emulated/devicefile_emulated.h"
#include "lan9500/driverworker.h"
#include "lan9500/lan9500driver.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

constexpr unsigned kRegister = 2;  // PHY identifier 1
constexpr unsigned kMmd = 31;      // Clause 45 read: PLCA map identifier, 31.0xCA00
constexpr unsigned kMmdRegister = 0xCA00;

// One raw exchange on adapter 0: command 10 (read) of `reg`, or command 11 (write) of `reg` with `value`.
bool rawExchange(const std::string& path, unsigned char* answer, unsigned command, unsigned reg,
                 std::uint16_t value = 0)
{
    return bench::rawExchange(path, {command, 0, reg, value}, answer);
}

void rawExchange(benchmark::State& state)
{
    const std::string path = lan9500::device::deviceSocketPath();
    unsigned char answer[bench::kAnswerSize];
    bench::InstructionCount count(__func__);
    for (auto _ : state) {
        if (!rawExchange(path, answer, 10, kRegister)) {
            state.SkipWithError("raw exchange failed");
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
    count.stop(state);
}

void driverReadPhy(benchmark::State& state)
{
    lan9500::Lan9500Driver driver;
    bench::InstructionCount count(__func__);
    for (auto _ : state) {
        const auto result = driver.readPhy(0, kRegister);
        if (!result.ok()) {
            state.SkipWithError(result.error.toUtf8().constData());
            break;
        }
        benchmark::DoNotOptimize(result.value);
    }
    count.stop(state);
}

void workerReadPhy(benchmark::State& state)
{
    lan9500::Lan9500Driver driver;
    lan9500::DriverWorker worker;
    lan9500::Lan9500Driver* d = &driver;
    bench::InstructionCount count(__func__);
    for (auto _ : state) {
        const auto result = await(worker.submit([d] { return d->readPhy(0, kRegister); }));
        if (!result.ok()) {
            state.SkipWithError(result.error.toUtf8().constData());
            break;
        }
        benchmark::DoNotOptimize(result.value);
    }
    count.stop(state);
}

void adapterReadRegister(benchmark::State& state)
{
    bench::selectFirstDongle();
    bench::InstructionCount count(__func__);
    for (auto _ : state) {
        const auto value = await(Adapter::get().readRegister(kRegister));
        if (!value) {
            state.SkipWithError(Adapter::get().getErrorMessage().toUtf8().constData());
            break;
        }
        benchmark::DoNotOptimize(*value);
    }
    count.stop(state);
}

// The seven exchanges of a Clause 45 read, sent raw: write 13, read back 13, write 14, read back
// 14, write 13, read back 13, read 14.
void rawClause45Read(benchmark::State& state)
{
    const std::string path = lan9500::device::deviceSocketPath();
    unsigned char buffer[bench::kAnswerSize];
    bench::InstructionCount count(__func__);
    for (auto _ : state) {
        const bool ok = rawExchange(path, buffer, 11, 13, kMmd) && rawExchange(path, buffer, 10, 13) &&
                        rawExchange(path, buffer, 11, 14, kMmdRegister) && rawExchange(path, buffer, 10, 14) &&
                        rawExchange(path, buffer, 11, 13, kMmd | 0x4000) && rawExchange(path, buffer, 10, 13) &&
                        rawExchange(path, buffer, 10, 14);
        if (!ok) {
            state.SkipWithError("raw exchange failed");
            break;
        }
        benchmark::DoNotOptimize(buffer);
    }
    count.stop(state);
}

void phyConfigClause45Read(benchmark::State& state)
{
    bench::selectFirstDongle();
    PhyConfig& phy = Singleton<PhyConfig>::get();
    bench::InstructionCount count(__func__);
    for (auto _ : state) {
        const auto value = await(phy.readRegister45(kMmd, kMmdRegister));
        if (!value) {
            state.SkipWithError(Adapter::get().getErrorMessage().toUtf8().constData());
            break;
        }
        benchmark::DoNotOptimize(*value);
    }
    count.stop(state);
}

void workerRoundTrip(benchmark::State& state)
{
    lan9500::DriverWorker worker;
    bench::InstructionCount count(__func__);
    for (auto _ : state) {
        const auto result = await(worker.submit([] { return lan9500::Result<int>::success(1); }));
        benchmark::DoNotOptimize(result.value);
    }
    count.stop(state);
}

constexpr int kRepeats = 9;  // repeats of each side, interleaved

void registerAll()
{
    const bench::Configure micro = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMicrosecond)->MinTime(0.2);
    };
    // Each layer next to the raw exchange it is compared with.
    bench::registerInterleaved({{"rawExchange", rawExchange},
                                {"driverReadPhy", driverReadPhy},
                                {"workerReadPhy", workerReadPhy},
                                {"adapterReadRegister", adapterReadRegister}},
                               kRepeats, micro);
    bench::registerInterleaved({{"rawClause45Read", rawClause45Read}, {"phyConfigClause45Read", phyConfigClause45Read}},
                               kRepeats, micro);
    bench::registerInterleaved({{"workerRoundTrip", workerRoundTrip}}, kRepeats, micro);
}

}  // namespace

int main(int argc, char** argv)
{
    bench::pinToOneProcessor();  // before any thread or child process starts
    QCoreApplication app(argc, argv);
    registerAll();
    benchmark::Initialize(&argc, argv);

    testsupport::EmulatorProcess emulator;
    if (!bench::startEmulator(emulator))
        return 1;

    bench::RepeatReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const bench::Spread raw = reporter.time("rawExchange");
    std::printf("\nPHY register read, median time per read of %d interleaved repeats [smallest-largest], and the "
                "median ratio of each repeat to the raw exchange beside it:\n",
                kRepeats);
    for (const char* name : {"rawExchange", "driverReadPhy", "workerReadPhy", "adapterReadRegister"}) {
        const bench::Spread time = reporter.time(name);
        const bench::Spread ratio = reporter.ratio(name, "rawExchange");
        if (time.count > 0 && ratio.count > 0)
            std::printf("  %-20s %9.1f us [%.1f-%.1f]  %5.2fx [%.2f-%.2f] n=%d\n", name, time.median, time.low,
                        time.high, ratio.median, ratio.low, ratio.high, ratio.count);
    }
    const bench::Spread roundTrip = reporter.time("workerRoundTrip");
    if (roundTrip.count > 0)
        std::printf("  %-20s %9.1f us [%.1f-%.1f] n=%d (no exchange)\n", "workerRoundTrip", roundTrip.median,
                    roundTrip.low, roundTrip.high, roundTrip.count);
    std::printf("\n");
    bench::printFigure("Adapter::readRegister / raw exchange", reporter.time("adapterReadRegister"), raw,
                       reporter.ratio("adapterReadRegister", "rawExchange"), "us", 1.3);
    bench::printFigure("Clause 45 read: PhyConfig / 7 raw", reporter.time("phyConfigClause45Read"),
                       reporter.time("rawClause45Read"), reporter.ratio("phyConfigClause45Read", "rawClause45Read"),
                       "us", 1.1);
    const double driver = reporter.time("driverReadPhy").median;
    const double adapter = reporter.time("adapterReadRegister").median;
    if (raw.count > 0 && driver > 0 && adapter > 0)
        std::printf("  (the worker and future layers, adapter - driver, add %.0f%% of the raw exchange)\n",
                    (adapter - driver) / raw.median * 100.0);
    emulator.stop();
    return 0;
}
