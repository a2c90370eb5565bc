// "Load All" of the device register editor: every register of the built-in map read through
// readRegisters (PhyConfig, Adapter, the driver worker, one await per register) against the emulator,
// compared with the same device exchanges sent back to back on one thread over raw sockets.
// While Load All runs, a 10 ms timer ticks on the user-interface thread; the largest gap between
// two ticks is how long the window could not repaint.
// The two sides are interleaved (raw, Load All, raw, Load All, ...) and the process, with the emulator it
// starts, is pinned to one processor. Prints the ratio and the largest gap beside their targets.

#include "benchsupport.h"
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

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double kTargetRatio = 1.2;
constexpr int kRepeats = 9;  // repeats of each side, interleaved
constexpr double kTargetGapMs = 50.0;
constexpr int kTickMs = 10;

QList<QSharedPointer<Register>> g_registers;
std::vector<bench::Exchange> g_exchanges;
double g_largestGapMs = 0;

// The largest gap between two ticks of a 10 ms timer on this thread while it lives: how long the window
// could not repaint.
class TickGaps
{
public:
    TickGaps()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(kTickMs);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_largestGap = std::max(m_largestGap, now - m_lastTick);
            m_lastTick = now;
        });
        m_clock.start();
        m_ticker.start();
    }

    // The largest gap so far; the time since the last tick counts as a gap too.
    double largestMs() const { return double(std::max(m_largestGap, m_clock.nsecsElapsed() - m_lastTick)) / 1e6; }

private:
    QElapsedTimer m_clock;
    QTimer m_ticker;
    qint64 m_lastTick = 0;
    qint64 m_largestGap = 0;
};

void rawLoadAll(benchmark::State& state)
{
    const std::string path = lan9500::device::deviceSocketPath();
    unsigned char answer[bench::kAnswerSize];
    bench::InstructionCount count(__func__);
    for (auto _ : state) {
        for (const bench::Exchange& exchange : g_exchanges) {
            if (!bench::rawExchange(path, exchange, answer)) {
                state.SkipWithError("raw exchange failed");
                return;
            }
        }
        benchmark::DoNotOptimize(answer);
    }
    count.stop(state);
    state.counters["exchanges"] = double(g_exchanges.size());
}

void loadAll(benchmark::State& state)
{
    // The timer runs across all iterations: between them only the benchmark's own bookkeeping runs.
    const TickGaps gaps;
    int progressCalls = 0;
    bench::InstructionCount count(__func__);
    for (auto _ : state) {
        if (!readRegisters(g_registers, [&](int, int, const QString&) { ++progressCalls; })) {
            state.SkipWithError(Adapter::get().getErrorMessage().toUtf8().constData());
            break;
        }
    }
    count.stop(state);
    g_largestGapMs = std::max(g_largestGapMs, gaps.largestMs());
    state.counters["registers"] = double(g_registers.size());
    benchmark::DoNotOptimize(progressCalls);
}

// The same timer in an idle event loop: the gaps that the machine's scheduling alone causes.
double idleLargestGapMs(int durationMs)
{
    QEventLoop loop;
    QTimer::singleShot(durationMs, &loop, &QEventLoop::quit);
    const TickGaps gaps;
    loop.exec();
    return gaps.largestMs();
}

}  // namespace

int main(int argc, char** argv)
{
    bench::pinToOneProcessor();  // before any thread or child process starts
    QCoreApplication app(argc, argv);
    bench::registerInterleaved(
        {{"rawLoadAll", rawLoadAll}, {"loadAll", loadAll}}, kRepeats,
        [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->MinTime(0.3); });
    benchmark::Initialize(&argc, argv);

    testsupport::EmulatorProcess emulator;
    if (!bench::startEmulator(emulator))
        return 1;

    QList<QString> groups;
    Singleton<RegisterLoader>::get().loadForEdition(Configuration::get().registerMapPath(), groups, g_registers);
    bench::selectFirstDongle();

    // One Load All, to learn its exchanges.
    emulator.control(QStringLiteral("trace clear"));
    if (g_registers.isEmpty() || !readRegisters(g_registers, {})) {
        std::fprintf(stderr, "Load All failed: %s\n", qPrintable(Adapter::get().getErrorMessage()));
        return 1;
    }
    const bool traced = bench::parseTrace(emulator.control(QStringLiteral("trace")), g_exchanges);
    emulator.control(QStringLiteral("trace clear"));
    if (!traced || g_exchanges.empty()) {
        std::fprintf(stderr, "no exchanges in the trace\n");
        return 1;
    }

    const double idleGapMs = idleLargestGapMs(2000);

    bench::RepeatReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nLoad All of the built-in map: %lld registers, %zu device exchanges; medians of %d interleaved "
                "repeats [smallest-largest]\n",
                static_cast<long long>(g_registers.size()), g_exchanges.size(), kRepeats);
    bench::printFigure("Load All against raw back to back", reporter.time("loadAll"), reporter.time("rawLoadAll"),
                       reporter.ratio("loadAll", "rawLoadAll"), "ms", kTargetRatio);
    std::printf("  largest gap of a %d ms timer %7.1f ms   (target: at most %.0f ms)  %s\n", kTickMs, g_largestGapMs,
                kTargetGapMs, g_largestGapMs <= kTargetGapMs ? "met" : "MISSED");
    std::printf("  (the same timer in an idle event loop for 2 s: largest gap %.1f ms)\n", idleGapMs);
    Adapter::get().deselectDevice();
    emulator.stop();
    return reporter.ratio("loadAll", "rawLoadAll").count > 0 ? 0 : 1;
}
