// One PHY register read, timed at each layer of the dongle access against the emulator:
//   raw     - the socket exchange alone (connect, 4096-byte request, 4096-byte answer)
//   driver  - Lan9500Driver::readPhy on the calling thread
//   adapter - Adapter::readRegister: worker thread, queued completion, continuation, await
// and one Clause 45 read through PhyConfig against its seven raw exchanges (three writes, each
// with its read-back, and the read of register 14).
// Prints the time per read of each layer and its ratio to the raw exchanges.

#include "dongle/adapter.h"
#include "dongle/phyconfig.h"
#include "emulatorprocess.h"
#include "base/await.h"
#include "lan9500/emulated/devicefile_emulated.h"
#include "lan9500/driverworker.h"
#include "lan9500/lan9500driver.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr unsigned kRegister = 2;  // PHY identifier 1
constexpr unsigned kMmd = 31;      // Clause 45 read: PLCA map identifier, 31.0xCA00
constexpr unsigned kMmdRegister = 0xCA00;

// One raw exchange: command 10 (read) of `reg`, or command 11 (write) of `reg` with `value`.
bool rawExchange(const std::string& path, unsigned char* buffer, unsigned command, unsigned reg,
                 std::uint16_t value = 0)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    unsigned char frame[12 + 4096] = {};
    const bool write = command == 11;
    const std::uint32_t inputSize = write ? 18 : 4096;
    const std::uint32_t header[3] = {0x00122400, inputSize, 4096};  // little-endian host
    std::memcpy(frame, header, sizeof header);
    const std::uint32_t request[4] = {0x00020001, command, 0, reg};
    std::memcpy(frame + 12, request, sizeof request);
    std::memcpy(frame + 12 + 16, &value, sizeof value);
    const std::size_t frameSize = 12 + inputSize;
    std::size_t sent = 0;
    while (ok && sent < frameSize) {
        const ssize_t n = ::send(fd, frame + sent, frameSize - sent, MSG_NOSIGNAL);
        ok = n > 0;
        sent += ok ? std::size_t(n) : 0;
    }
    std::size_t got = 0;
    while (ok && got < 8 + 4096) {
        const ssize_t n = ::recv(fd, buffer + got, 8 + 4096 - got, 0);
        ok = n > 0;
        got += ok ? std::size_t(n) : 0;
    }
    ::close(fd);
    return ok;
}

bool rawRead(const std::string& path, unsigned char* buffer)
{
    return rawExchange(path, buffer, 10, kRegister);
}

void rawExchange(benchmark::State& state)
{
    const std::string path = lan9500::device::deviceSocketPath();
    unsigned char buffer[8 + 4096];
    for (auto _ : state) {
        if (!rawRead(path, buffer)) {
            state.SkipWithError("raw exchange failed");
            break;
        }
        benchmark::DoNotOptimize(buffer);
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
    Adapter::get().selectDevice(0);
    await(Adapter::get().getDevices());  // let the selection's driver details pass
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
    unsigned char buffer[8 + 4096];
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
    Adapter::get().selectDevice(0);
    await(Adapter::get().getDevices());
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

class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
                microseconds[run.benchmark_name().substr(0, run.benchmark_name().find('/'))] =
                    run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> microseconds;
};

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    testsupport::EmulatorProcess emulator;
    if (!emulator.start()) {
        std::fprintf(stderr, "could not start the emulator\n");
        return 1;
    }
    // The info line of every read would otherwise time the terminal, not the layers.
    qInstallMessageHandler(quiet);

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto raw = reporter.microseconds.find("rawExchange");
    if (raw == reporter.microseconds.end() || raw->second <= 0)
        return 1;
    std::printf("\nPHY register read, median time per read and ratio to the raw exchange:\n");
    for (const char* name :
         {"rawExchange", "driverReadPhy", "workerReadPhy", "adapterReadRegister", "workerRoundTrip"}) {
        const auto it = reporter.microseconds.find(name);
        if (it == reporter.microseconds.end())
            continue;
        std::printf("  %-20s %9.1f us  %5.2fx\n", name, it->second, it->second / raw->second);
    }
    const auto driver = reporter.microseconds.find("driverReadPhy");
    const auto adapter = reporter.microseconds.find("adapterReadRegister");
    if (adapter != reporter.microseconds.end())
        std::printf("Adapter::readRegister / raw exchange: %.2fx (target: at most 1.5x)\n",
                    adapter->second / raw->second);
    if (driver != reporter.microseconds.end() && adapter != reporter.microseconds.end())
        std::printf("Worker and future layers (adapter - driver) add %.0f%% of the raw exchange "
                    "(target: at most 50%%)\n",
                    (adapter->second - driver->second) / raw->second * 100.0);
    const auto raw45 = reporter.microseconds.find("rawClause45Read");
    const auto phy45 = reporter.microseconds.find("phyConfigClause45Read");
    if (raw45 != reporter.microseconds.end() && phy45 != reporter.microseconds.end() && raw45->second > 0)
        std::printf("Clause 45 read: PhyConfig %.1f us, its seven raw exchanges %.1f us: %.2fx (target: at most "
                    "1.2x)\n",
                    phy45->second, raw45->second, phy45->second / raw45->second);
    emulator.stop();
    return 0;
}
