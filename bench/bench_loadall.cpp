// "Load All" of the device register editor: every register of the built-in map read through
// readRegisters (PhyConfig, Adapter, the driver worker, one await per register) against the emulator,
// compared with the same device exchanges sent back to back on one thread over raw sockets.
// While Load All runs, a 10 ms timer ticks on the user-interface thread; the largest gap between
// two ticks is how long the window could not repaint.
// Prints the ratio and the largest gap beside their targets.

#include "settings/config.h"
#include "dongle/adapter.h"
#include "emulatorprocess.h"
#include "base/await.h"
#include "lan9500/emulated/devicefile_emulated.h"
#include "regedit/regeditwidget.h"
#include "registers/registerloader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double kTargetRatio = 1.3;
constexpr double kTargetGapMs = 50.0;
constexpr int kTickMs = 10;

// One device exchange as the emulator's trace lists it: command 10 reads, 11 writes a PHY register.
struct Exchange
{
    std::uint32_t command = 0;
    std::uint32_t argument = 0;
    std::uint16_t value = 0;
};

QList<QSharedPointer<Register>> g_registers;
std::vector<Exchange> g_exchanges;
double g_largestGapMs = 0;

bool rawExchange(const std::string& path, const Exchange& exchange)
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
    const std::uint32_t header[3] = {0x00122400, 4096, 4096};  // little-endian host
    std::memcpy(frame, header, sizeof header);
    const std::uint32_t request[4] = {0x00020001, exchange.command, 0, exchange.argument};
    std::memcpy(frame + 12, request, sizeof request);
    if (exchange.command == 11)
        std::memcpy(frame + 12 + 16, &exchange.value, sizeof exchange.value);
    std::size_t sent = 0;
    while (ok && sent < sizeof frame) {
        const ssize_t n = ::send(fd, frame + sent, sizeof frame - sent, MSG_NOSIGNAL);
        ok = n > 0;
        sent += ok ? std::size_t(n) : 0;
    }
    unsigned char answer[8 + 4096];
    std::size_t got = 0;
    while (ok && got < sizeof answer) {
        const ssize_t n = ::recv(fd, answer + got, sizeof answer - got, 0);
        ok = n > 0;
        got += ok ? std::size_t(n) : 0;
    }
    ::close(fd);
    benchmark::DoNotOptimize(answer);
    return ok;
}

// The exchanges of one Load All, from the emulator's trace: "CMD:ADAPTER:ARG[:VALUE]" entries.
std::vector<Exchange> parseTrace(const QString& reply)
{
    std::vector<Exchange> exchanges;
    for (const QString& entry : reply.mid(2).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList fields = entry.split(QLatin1Char(':'));
        if (fields.size() < 3)
            continue;
        Exchange exchange;
        exchange.command = fields[0].toUInt();
        exchange.argument = fields[2].toUInt();
        exchange.value = fields.size() > 3 ? std::uint16_t(fields[3].toUInt()) : 0;
        exchanges.push_back(exchange);
    }
    return exchanges;
}

void rawLoadAll(benchmark::State& state)
{
    const std::string path = lan9500::device::deviceSocketPath();
    for (auto _ : state) {
        for (const Exchange& exchange : g_exchanges) {
            if (!rawExchange(path, exchange)) {
                state.SkipWithError("raw exchange failed");
                return;
            }
        }
    }
    state.counters["exchanges"] = double(g_exchanges.size());
}

void loadAll(benchmark::State& state)
{
    // The timer runs across all iterations: between them only the benchmark's own bookkeeping runs.
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 largestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(kTickMs);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        largestGap = std::max(largestGap, now - lastTick);
        lastTick = now;
    });
    clock.start();
    ticker.start();
    int progressCalls = 0;
    for (auto _ : state) {
        if (!readRegisters(g_registers, [&](int, int, const QString&) { ++progressCalls; })) {
            state.SkipWithError(Adapter::get().getErrorMessage().toUtf8().constData());
            break;
        }
    }
    // The time since the last tick counts as a gap too.
    largestGap = std::max(largestGap, clock.nsecsElapsed() - lastTick);
    ticker.stop();
    g_largestGapMs = std::max(g_largestGapMs, double(largestGap) / 1e6);
    state.counters["registers"] = double(g_registers.size());
    benchmark::DoNotOptimize(progressCalls);
}

BENCHMARK(rawLoadAll)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(loadAll)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);

class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
                milliseconds[run.benchmark_name().substr(0, run.benchmark_name().find('/'))] =
                    run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> milliseconds;
};

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// The same timer in an idle event loop: the gaps that the machine's scheduling alone causes.
double idleLargestGapMs(int durationMs)
{
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 largestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(kTickMs);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        largestGap = std::max(largestGap, now - lastTick);
        lastTick = now;
    });
    QEventLoop loop;
    QTimer::singleShot(durationMs, &loop, &QEventLoop::quit);
    clock.start();
    ticker.start();
    loop.exec();
    return double(largestGap) / 1e6;
}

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
    // The info line of every access would otherwise time the terminal.
    qInstallMessageHandler(quiet);

    QList<QString> groups;
    Singleton<RegisterLoader>::get().loadForEdition(Configuration::get().registerMapPath(), groups, g_registers);
    Adapter::get().selectDevice(0);
    await(Adapter::get().getDevices());  // let the selection's driver details pass

    // One Load All, to learn its exchanges.
    emulator.control(QStringLiteral("trace clear"));
    if (g_registers.isEmpty() || !readRegisters(g_registers, {})) {
        std::fprintf(stderr, "Load All failed: %s\n", qPrintable(Adapter::get().getErrorMessage()));
        return 1;
    }
    g_exchanges = parseTrace(emulator.control(QStringLiteral("trace")));
    emulator.control(QStringLiteral("trace clear"));
    if (g_exchanges.empty()) {
        std::fprintf(stderr, "no exchanges in the trace\n");
        return 1;
    }

    const double idleGapMs = idleLargestGapMs(2000);

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto raw = reporter.milliseconds.find("rawLoadAll");
    const auto load = reporter.milliseconds.find("loadAll");
    if (raw == reporter.milliseconds.end() || load == reporter.milliseconds.end() || raw->second <= 0)
        return 1;
    const double ratio = load->second / raw->second;
    std::printf("\nLoad All of the built-in map: %lld registers, %zu device exchanges\n",
                static_cast<long long>(g_registers.size()), g_exchanges.size());
    std::printf("  raw exchanges back to back  %8.2f ms\n", raw->second);
    std::printf("  Load All (readRegisters)    %8.2f ms\n", load->second);
    std::printf("  ratio                       %8.2fx   (target: at most %.1fx)  %s\n", ratio, kTargetRatio,
                ratio <= kTargetRatio ? "met" : "MISSED");
    std::printf("  largest gap of a %d ms timer %7.1f ms   (target: at most %.0f ms)  %s\n", kTickMs, g_largestGapMs,
                kTargetGapMs, g_largestGapMs <= kTargetGapMs ? "met" : "MISSED");
    std::printf("  (the same timer in an idle event loop for 2 s: largest gap %.1f ms)\n", idleGapMs);
    Adapter::get().deselectDevice();
    emulator.stop();
    return 0;
}
