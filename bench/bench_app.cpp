// tarvik-bench-app: the whole program against bare Qt, each figure a ratio of two sides measured in the
// same run. The repeats of the two sides are interleaved (bare, app, bare, app, ...) so that a change of
// machine load hits both sides alike, and the process is pinned to one processor with every program it
// starts, so that both sides get the same core. Each figure: the medians of the repeats with their spread,
// and the median of the repeats' ratios.
//   startup  - from process start until the main window has been exposed, and so painted, for the first
//              time: the tarvik executable (TARVIK_EXIT_WHEN_SHOWN) against bench-bare-window, an empty
//              QMainWindow of the same size. Both are copied into private folders (the program writes its
//              log and configuration next to itself), run offscreen against the benchmark's emulator, and
//              timed until their "Main window exposed" line arrives on the pipe.
//   memory   - resident memory (VmRSS): bench-app-host, the program's main window after its device
//              register editor has read the whole map (Load All), against bench-bare-window with its window
//              shown.
//   Both are also printed against the bare window showing one line of text ("--text"), for comparison only:
//   the bare window loads no font at all, and any program that shows text must.
//   macro    - a macro of 20 Clause 45 writes run through MacroRunner, against the same device exchanges
//              (taken from the emulator's trace of a run) done back to back on one thread on the socket;
//              the same writes as driver calls on the calling thread show the driver's share.

#include "benchsupport.h"
#include "dongle/adapter.h"
#include "emulatorprocess.h"
#include "base/await.h"
#include "lan9500/emulated/devicefile_emulated.h"
#include "lan9500/lan9500driver.h"
#include "macros/macro.h"
#include "macros/macrorunner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kStartups = 15;  // repetitions of each start-up measurement
constexpr int kMemoryRuns = 7;
constexpr int kMacroRuns = 9;
constexpr int kMacroWrites = 20;
const QByteArray kShown("Main window exposed");
const QByteArray kResident("\nVmRSS:");  // the line the memory figure is taken from

// ---------------------------------------------------------------------------------------------------
// Whole processes

struct Setup
{
    QString appProgram;  // private copy of the program
    QString appDir;
    QString bareProgram;  // private copy of the bare program
    QString bareDir;
    QString hostProgram;
    QString hostDir;       // working folder of the Load All host
    QStringList bareArgs;  // the window size of the program
    QProcessEnvironment environment;
};
Setup setup;

struct ProcessRun
{
    bool ok = false;
    double ms = 0;     // start until the marker line arrived
    double cpuMs = 0;  // user and system time of the process from its start to its exit; 0 when not known
    QByteArray output;
    QString error;
};

ProcessRun runUntil(const QString& program, const QStringList& args, const QString& workDir, const QByteArray& marker)
{
    ProcessRun run;
    rusage before{};
    ::getrusage(RUSAGE_CHILDREN, &before);
    QProcess process;
    process.setProcessEnvironment(setup.environment);
    process.setWorkingDirectory(workDir);
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    QDeadlineTimer deadline(30000);
    while (!run.output.contains(marker)) {
        if (process.state() == QProcess::NotRunning) {
            run.output += process.readAllStandardOutput();
            if (run.output.contains(marker))
                break;
            run.error = QStringLiteral("%1 ended without \"%2\"").arg(QFileInfo(program).fileName(), marker);
            return run;
        }
        if (deadline.hasExpired()) {
            run.error =
                QStringLiteral("%1 did not print \"%2\" within 30 s").arg(QFileInfo(program).fileName(), marker);
            process.kill();
            process.waitForFinished(5000);
            return run;
        }
        process.waitForReadyRead(100);
        run.output += process.readAllStandardOutput();
    }
    run.ms = double(timer.nsecsElapsed()) / 1e6;
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    } else {
        // The children reaped since `before`: this process alone (the emulator lives on).
        rusage after{};
        ::getrusage(RUSAGE_CHILDREN, &after);
        const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
        run.cpuMs = ms(after.ru_utime) - ms(before.ru_utime) + ms(after.ru_stime) - ms(before.ru_stime);
    }
    run.output += process.readAllStandardOutput();
    run.ok = true;
    return run;
}

// The line "VmRSS: 12345 kB" in the output, in KiB; 0 when missing.
double residentKiB(const QByteArray& output)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral(R"(^VmRSS:\s*(\d+) kB)"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(output));
    return match.hasMatch() ? match.captured(1).toDouble() : 0;
}

void reportFailure(benchmark::State& state, const QString& error)
{
    state.SkipWithError(error.toUtf8().constData());
}

// Each repeat: the time from the program's start until its window was first shown, and its processor time.
void timeStartup(benchmark::State& state, const QString& program, const QStringList& args, const QString& dir)
{
    for (auto _ : state) {
        const ProcessRun run = runUntil(program, args, dir, kShown);
        if (!run.ok) {
            reportFailure(state, run.error);
            break;
        }
        state.SetIterationTime(run.ms / 1000.0);
        state.counters["cpu_ms"] = run.cpuMs;
    }
}

// Each repeat: the resident memory of the bare window once shown.
void measureBare(benchmark::State& state, const QStringList& args)
{
    for (auto _ : state) {
        const ProcessRun run = runUntil(setup.bareProgram, args, setup.bareDir, kResident);
        const double kib = run.ok ? residentKiB(run.output) : 0;
        if (kib <= 0) {
            reportFailure(state, run.ok ? QStringLiteral("no VmRSS line") : run.error);
            break;
        }
        state.SetIterationTime(run.ms / 1000.0);
        state.counters["rss_KiB"] = kib;
    }
}

// The bare window with one line of text: the same, plus loading and drawing a font.
QStringList withText()
{
    return setup.bareArgs + QStringList{QStringLiteral("--text")};
}

void startupBare(benchmark::State& state)
{
    timeStartup(state, setup.bareProgram, setup.bareArgs, setup.bareDir);
}

void startupBareText(benchmark::State& state)
{
    timeStartup(state, setup.bareProgram, withText(), setup.bareDir);
}

void startupApp(benchmark::State& state)
{
    timeStartup(state, setup.appProgram, {}, setup.appDir);
}

void memoryBare(benchmark::State& state)
{
    measureBare(state, setup.bareArgs);
}

void memoryBareText(benchmark::State& state)
{
    measureBare(state, withText());
}

void memoryAppAfterLoadAll(benchmark::State& state)
{
    for (auto _ : state) {
        const ProcessRun run = runUntil(setup.hostProgram, {}, setup.hostDir, kResident);
        const double kib = run.ok ? residentKiB(run.output) : 0;
        if (kib <= 0 || !run.output.contains("Load All read")) {
            const qsizetype failed = run.output.indexOf("Load All failed");
            reportFailure(state, failed >= 0 ? QString::fromUtf8(run.output.mid(failed).split('\n').first())
                                 : !run.ok   ? run.error
                                             : QStringLiteral("no VmRSS line after Load All"));
            break;
        }
        state.SetIterationTime(run.ms / 1000.0);
        state.counters["rss_KiB"] = kib;
    }
}

// ---------------------------------------------------------------------------------------------------
// The macro and its raw exchanges

Macro twentyWrites()
{
    Macro macro;
    macro.setName(QStringLiteral("Twenty Clause 45 writes"));
    for (int i = 0; i < kMacroWrites; ++i) {
        Macro::Data write;
        write.setType(Macro::Write);
        write.setSelector(31);
        write.setAddress(i % 2 ? 0xCA05 : 0xCA02);  // PLCA burst mode, PLCA control 1: plain 16-bit registers
        write.setValue(quint16(0x0800 + i));
        write.setVerify(false);
        macro.addData(write);
    }
    return macro;
}

std::vector<bench::Exchange> exchanges;

void macroRaw(benchmark::State& state)
{
    const std::string path = lan9500::device::deviceSocketPath();
    unsigned char answer[bench::kAnswerSize];
    bench::InstructionCount count(__func__);
    for (auto _ : state) {
        for (const bench::Exchange& exchange : exchanges)
            if (!bench::rawExchange(path, exchange, answer)) {
                state.SkipWithError("raw exchange failed");
                return;
            }
        benchmark::DoNotOptimize(answer);
    }
    count.stop(state);
}

// The same writes as driver calls on the calling thread: the driver's share of the macro's time, for
// telling it from the share of the layers above it (worker thread, futures, the runner).
bool driverWrites(lan9500::Lan9500Driver& driver, const Macro& macro)
{
    for (const Macro::Data& write : macro.getConstData()) {
        const unsigned selector = unsigned(write.selector());
        if (!driver.writePhy(0, 13, quint16(selector)).ok() || !driver.writePhy(0, 14, write.address()).ok() ||
            !driver.writePhy(0, 13, quint16(0x4000 | selector)).ok() || !driver.writePhy(0, 14, write.value()).ok())
            return false;
    }
    return true;
}

void macroDriver(benchmark::State& state)
{
    const Macro macro = twentyWrites();
    lan9500::Lan9500Driver driver;
    bench::InstructionCount count(__func__);
    for (auto _ : state)
        if (!driverWrites(driver, macro)) {
            state.SkipWithError("driver call failed");
            break;
        }
    count.stop(state);
}

void macroRunner(benchmark::State& state)
{
    const Macro macro = twentyWrites();
    MacroRunner runner;
    bench::InstructionCount count(__func__);
    for (auto _ : state) {
        const MacroRunner::Outcome outcome = runner.run(macro);
        if (!outcome.completed) {
            reportFailure(state, outcome.message);
            break;
        }
        benchmark::DoNotOptimize(outcome.written.size());
    }
    count.stop(state);
}

void registerAll()
{
    const bench::Configure process = [](benchmark::internal::Benchmark* b) {
        b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    };
    bench::registerInterleaved(
        {{"startupBare", startupBare}, {"startupApp", startupApp}, {"startupBareText", startupBareText}}, kStartups,
        process);
    bench::registerInterleaved({{"memoryBare", memoryBare},
                                {"memoryAppAfterLoadAll", memoryAppAfterLoadAll},
                                {"memoryBareText", memoryBareText}},
                               kMemoryRuns, process);
    bench::registerInterleaved(
        {{"macroRaw", macroRaw}, {"macroDriver", macroDriver}, {"macroRunner", macroRunner}}, kMacroRuns,
        [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->MinTime(0.2); });
}

// ---------------------------------------------------------------------------------------------------

// The program against the bare window that shows a line of text, under the figure against the bare window:
// for comparison only, no target. The bare window loads no font at all; any program that shows text must.
void printBesideText(const char* what, const bench::Spread& bareText, const bench::Spread& ratio, const char* unit)
{
    if (bareText.count == 0 || ratio.count == 0)
        return;
    std::printf("    %-36s %.1f %s [%.1f-%.1f]  %.2fx [%.2f-%.2f] n=%d  (the bare window with one line of text: it "
                "loads and draws a font; no target)\n",
                (std::string(what) + " against it with text").c_str(), bareText.median, unit, bareText.low,
                bareText.high, ratio.median, ratio.low, ratio.high, ratio.count);
}

bool copyExecutable(const QString& from, const QString& dir, QString& to)
{
    to = dir + QLatin1Char('/') + QFileInfo(from).fileName();
    return QDir().mkpath(dir) && QFile::copy(from, to);
}

}  // namespace

int main(int argc, char** argv)
{
    bench::pinToOneProcessor();  // before any thread or child process starts: the programs timed inherit it
    QCoreApplication app(argc, argv);
    registerAll();
    benchmark::Initialize(&argc, argv);

    testsupport::EmulatorProcess emulator;
    if (!bench::startEmulator(emulator))
        return 1;

    // The programs of this build, or others of the same layout (a build of an earlier version, for a before
    // and after): TARVIK_BENCH_APP, TARVIK_BENCH_BARE, TARVIK_BENCH_HOST.
    const auto program = [](const char* variable, const char* built) {
        const QString path = qEnvironmentVariable(variable);
        return path.isEmpty() ? QString::fromUtf8(built) : path;
    };
    setup.hostProgram = program("TARVIK_BENCH_HOST", TARVIK_HOST_PATH);
    QTemporaryDir root;
    if (!root.isValid() ||
        !copyExecutable(program("TARVIK_BENCH_APP", TARVIK_APP_PATH), root.filePath("app"), setup.appProgram) ||
        !copyExecutable(program("TARVIK_BENCH_BARE", TARVIK_BARE_PATH), root.filePath("bare"), setup.bareProgram) ||
        !QDir().mkpath(root.filePath("host/config"))) {
        std::fprintf(stderr, "could not prepare the private folders in %s\n", qPrintable(root.path()));
        return 1;
    }
    setup.appDir = root.filePath("app");
    setup.bareDir = root.filePath("bare");
    setup.hostDir = root.filePath("host");
    setup.environment = QProcessEnvironment::systemEnvironment();  // with the emulator's TARVIK_DEVICE_DIR
    setup.environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    setup.environment.insert(QStringLiteral("TARVIK_EXIT_WHEN_SHOWN"), QStringLiteral("1"));
    setup.environment.insert(QStringLiteral("PATH"),
                             emulator.netshDir() + QLatin1Char(':') + setup.environment.value(QStringLiteral("PATH")));

    // A first run of each (it also creates the configuration files and fills the page cache): the host
    // gives the size of the program's window, the trace shows what Load All reads.
    emulator.control(QStringLiteral("trace clear"));
    const ProcessRun host = runUntil(setup.hostProgram, {}, setup.hostDir, kResident);
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral(R"(Main window size (\d+) (\d+))")).match(QString::fromUtf8(host.output));
    const QRegularExpressionMatch loaded =
        QRegularExpression(QStringLiteral(R"(Load All read (\d+) registers)")).match(QString::fromUtf8(host.output));
    std::vector<bench::Exchange> loadAllTrace;
    bench::parseTrace(emulator.control(QStringLiteral("trace")), loadAllTrace);
    std::size_t phyReads = 0;
    for (const bench::Exchange& exchange : loadAllTrace)
        phyReads += exchange.command == 10 ? 1 : 0;
    if (!host.ok || !size.hasMatch() || !loaded.hasMatch()) {
        std::fprintf(stderr, "the Load All host failed: %s\n%s\n", qPrintable(host.error), host.output.constData());
        return 1;
    }
    setup.bareArgs = QStringList{QStringLiteral("--size"), size.captured(1), size.captured(2)};
    QByteArray bareOutput;
    for (const QString& program : {setup.appProgram, setup.bareProgram}) {
        const ProcessRun first = runUntil(program, program == setup.bareProgram ? setup.bareArgs : QStringList(),
                                          QFileInfo(program).absolutePath(), kShown);
        if (!first.ok) {
            std::fprintf(stderr, "%s\n", qPrintable(first.error));
            return 1;
        }
        bareOutput = first.output;
    }

    // The macro's exchanges, from one run of it; the raw side is checked to send the same.
    bench::selectFirstDongle();
    emulator.control(QStringLiteral("trace clear"));
    const MacroRunner::Outcome outcome = MacroRunner().run(twentyWrites());
    const QString macroTrace = emulator.control(QStringLiteral("trace"));
    if (!outcome.completed || !bench::parseTrace(macroTrace, exchanges) || exchanges.empty()) {
        std::fprintf(stderr, "the macro failed: %s (%s)\n", qPrintable(outcome.message), qPrintable(macroTrace));
        return 1;
    }
    emulator.control(QStringLiteral("trace clear"));
    unsigned char answer[bench::kAnswerSize];
    for (const bench::Exchange& exchange : exchanges)
        bench::rawExchange(lan9500::device::deviceSocketPath(), exchange, answer);
    if (emulator.control(QStringLiteral("trace")) != macroTrace) {
        std::fprintf(stderr, "the raw exchanges differ from the macro's\n");
        return 1;
    }
    emulator.control(QStringLiteral("trace clear"));
    lan9500::Lan9500Driver driver;
    if (!driverWrites(driver, twentyWrites()) || emulator.control(QStringLiteral("trace")) != macroTrace) {
        std::fprintf(stderr, "the driver calls differ from the macro's exchanges\n");
        return 1;
    }

    bench::RepeatReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                         : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    emulator.stop();

    const auto rssMiB = [&reporter](const char* name) {
        bench::Spread spread = reporter.counter(name, "rss_KiB");
        for (double* value : {&spread.median, &spread.low, &spread.high, &spread.q1, &spread.q3})
            *value /= 1024.0;
        return spread;
    };
    std::printf("\nThe whole program against bare Qt (app against bare: medians of the interleaved repeats "
                "[smallest-largest], the median of the repeats' ratios):\n");
    bench::printFigure("start-up to the main window shown", reporter.time("startupApp"), reporter.time("startupBare"),
                       reporter.ratio("startupApp", "startupBare"), "ms", 2.0);
    const bench::Spread appCpu = reporter.counter("startupApp", "cpu_ms");
    const bench::Spread bareCpu = reporter.counter("startupBare", "cpu_ms");
    const bench::Spread cpuRatio = reporter.counterRatio("startupApp", "startupBare", "cpu_ms");
    if (appCpu.count > 0 && bareCpu.count > 0 && cpuRatio.count > 0)
        std::printf(
            "  %-38s %.1f ms [%.1f-%.1f] against %.1f ms [%.1f-%.1f]  %.2fx [%.2f-%.2f] n=%d  (processor time of "
            "the same runs, start to exit: what a parallel build does not stretch; no target)\n",
            "  its user and system time", appCpu.median, appCpu.low, appCpu.high, bareCpu.median, bareCpu.low,
            bareCpu.high, cpuRatio.median, cpuRatio.low, cpuRatio.high, cpuRatio.count);
    printBesideText("start-up", reporter.time("startupBareText"), reporter.ratio("startupApp", "startupBareText"),
                    "ms");
    bench::printFigure("resident memory after Load All", rssMiB("memoryAppAfterLoadAll"), rssMiB("memoryBare"),
                       reporter.counterRatio("memoryAppAfterLoadAll", "memoryBare", "rss_KiB"), "MiB", 1.4);
    printBesideText("memory", rssMiB("memoryBareText"),
                    reporter.counterRatio("memoryAppAfterLoadAll", "memoryBareText", "rss_KiB"), "MiB");
    bench::printFigure("macro of 20 Clause 45 writes", reporter.time("macroRunner"), reporter.time("macroRaw"),
                       reporter.ratio("macroRunner", "macroRaw"), "ms", 1.2);
    const double macroRaw = reporter.time("macroRaw").median;
    const double macroDriver = reporter.time("macroDriver").median;
    const double macroRunner = reporter.time("macroRunner").median;
    if (macroDriver > 0 && macroRaw > 0 && macroRunner > 0)
        std::printf("  %-34s %.1f ms  (%.2fx the raw exchanges; the layers above the driver add %.0f%% of them)\n",
                    "  the same as driver calls alone", macroDriver, reporter.ratio("macroDriver", "macroRaw").median,
                    (macroRunner - macroDriver) / macroRaw * 100.0);
    std::printf("  (Load All read %s registers; the host's run had %zu PHY reads in all; the macro is %zu device "
                "exchanges; window %sx%s)\n",
                qPrintable(loaded.captured(1)), phyReads, exchanges.size(), qPrintable(size.captured(1)),
                qPrintable(size.captured(2)));
    const auto memoryLine = [](const QByteArray& output, const QString& prefix) {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^%1.*$").arg(prefix), QRegularExpression::MultilineOption)
                .match(QString::fromUtf8(output));
        return match.captured(0).simplified();
    };
    std::printf("  (memory of the first runs: program %s; %s; bare: %s %s)\n",
                qPrintable(memoryLine(host.output, QStringLiteral("At the first expose"))),
                qPrintable(memoryLine(host.output, QStringLiteral("After Load All"))),
                qPrintable(memoryLine(bareOutput, QStringLiteral("RssAnon"))),
                qPrintable(memoryLine(bareOutput, QStringLiteral("RssFile"))));
    return 0;
}
