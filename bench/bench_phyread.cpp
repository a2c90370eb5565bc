// One PHY register read, timed at each layer of the dongle access against the emulator:
//   raw     - the socket exchange alone (connect, 4096-byte request, 4096-byte answer)
//   driver  - Lan9500Driver::readPhy on the calling thread
//   adapter - Adapter::readRegister: worker thread, queued completion, continuation, await
// and one Clause 45 read through PhyConfig against its seven raw exchanges (three writes, each
// with its read-back, and the read of register 14).
// Prints the time per read of each layer and its ratio to the raw exchanges.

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
    for (auto _ : state) {
        if (!rawExchange(path, answer, 10, kRegister)) {
            state.SkipWithError("raw exchange failed");
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
}

void driverReadPhy(benchmark::State& state)
{
    lan9500::Lan9500Driver driver;
    for (auto _ : state) {
        const auto result = driver.readPhy(0, kRegister);
        if (!result.ok()) {
            state.SkipWithError(result.error.toUtf8().constData());
            break;
        }
        benchmark::DoNotOptimize(result.value);
    }
}

void workerReadPhy(benchmark::State& state)
{
    lan9500::Lan9500Driver driver;
    lan9500::DriverWorker worker;
    lan9500::Lan9500Driver* d = &driver;
    for (auto _ : state) {
        const auto result = await(worker.submit([d] { return d->readPhy(0, kRegister); }));
        if (!result.ok()) {
            state.SkipWithError(result.error.toUtf8().constData());
            break;
        }
        benchmark::DoNotOptimize(result.value);
    }
}

void adapterReadRegister(benchmark::State& state)
{
    bench::selectFirstDongle();
    for (auto _ : state) {
        const auto value = await(Adapter::get().readRegister(kRegister));
        if (!value) {
            state.SkipWithError(Adapter::get().getErrorMessage().toUtf8().constData());
            break;
        }
        benchmark::DoNotOptimize(*value);
    }
}

// The seven exchanges of a Clause 45 read, sent raw: write 13, read back 13, write 14, read back
// 14, write 13, read back 13, read 14.
void rawClause45Read(benchmark::State& state)
{
    const std::string path = lan9500::device::deviceSocketPath();
    unsigned char buffer[bench::kAnswerSize];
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
}

void phyConfigClause45Read(benchmark::State& state)
{
    bench::selectFirstDongle();
    PhyConfig& phy = Singleton<PhyConfig>::get();
    for (auto _ : state) {
        const auto value = await(phy.readRegister45(kMmd, kMmdRegister));
        if (!value) {
            state.SkipWithError(Adapter::get().getErrorMessage().toUtf8().constData());
            break;
        }
        benchmark::DoNotOptimize(*value);
    }
}

void workerRoundTrip(benchmark::State& state)
{
    lan9500::DriverWorker worker;
    for (auto _ : state) {
        const auto result = await(worker.submit([] { return lan9500::Result<int>::success(1); }));
        benchmark::DoNotOptimize(result.value);
    }
}

BENCHMARK(workerRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(rawExchange)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(driverReadPhy)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(workerReadPhy)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(adapterReadRegister)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(rawClause45Read)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(phyConfigClause45Read)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    testsupport::EmulatorProcess emulator;
    if (!bench::startEmulator(emulator))
        return 1;

    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto time = [&reporter](const char* name) { return reporter.median(name).time; };
    const double raw = time("rawExchange");
    if (raw <= 0)
        return 1;
    std::printf("\nPHY register read, median time per read and ratio to the raw exchange:\n");
    for (const char* name :
         {"rawExchange", "driverReadPhy", "workerReadPhy", "adapterReadRegister", "workerRoundTrip"}) {
        if (time(name) > 0)
            std::printf("  %-20s %9.1f us  %5.2fx\n", name, time(name), time(name) / raw);
    }
    const double driver = time("driverReadPhy");
    const double adapter = time("adapterReadRegister");
    if (adapter > 0)
        std::printf("Adapter::readRegister / raw exchange: %.2fx (target: at most 1.5x)\n", adapter / raw);
    if (driver > 0 && adapter > 0)
        std::printf("Worker and future layers (adapter - driver) add %.0f%% of the raw exchange "
                    "(target: at most 50%%)\n",
                    (adapter - driver) / raw * 100.0);
    const double raw45 = time("rawClause45Read");
    const double phy45 = time("phyConfigClause45Read");
    if (raw45 > 0 && phy45 > 0)
        std::printf("Clause 45 read: PhyConfig %.1f us, its seven raw exchanges %.1f us: %.2fx (target: at most "
                    "1.2x)\n",
                    phy45, raw45, phy45 / raw45);
    emulator.stop();
    return 0;
}
