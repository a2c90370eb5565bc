// tarvik-bench-groups: the map reader's group lookup stays constant-time. A map of 20,000 groups (one register
// each) against one of 200: reading it and listing its groups (RegisterLoader::getGroups) take the same time
// per group in both, within the target (writing is left out: its fixed cost, the atomic save, would hide the
// small map's lookups); a lookup that walks the groups read so far would
// make each group of the large map some hundred times as dear. The repeats of the two sides are interleaved
// and the process is pinned to one processor; the figure is the median of the repeats' ratios of the time
// per group, with their spread.

#include "base/singleton.h"
#include "benchsupport.h"
#include "registers/register.h"
#include "registers/registerloader.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kSmall = 200;
constexpr int kLarge = 20000;
constexpr int kRepeats = 9;
constexpr double kTargetRatio = 2.0;  // time per group, large map against small map

QTemporaryDir* g_dir = nullptr;

QString mapPath(int groups)
{
    return g_dir->filePath(QStringLiteral("groups-%1.dev").arg(groups));
}

// `count` groups with one register each.
bool writeMap(int count)
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<device>\n";
    text.reserve(count * 80);
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += "<group name=\"g" + n + "\"><register access=\"c22\" id=\"{" + n + "}\" width=\"1\"/></group>\n";
    }
    text += "</device>\n";
    QFile file(mapPath(count));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// One read and group list of the map of `count` groups.
void readListWrite(benchmark::State& state, int count)
{
    RegisterLoader& loader = Singleton<RegisterLoader>::get();
    const QString path = mapPath(count);
    bench::InstructionCount instructions(count == kLarge ? "groupsLarge" : "groupsSmall");
    for (auto _ : state) {
        QList<QString> groups;
        QList<QSharedPointer<Register>> registers;
        const bool ok = loader.load(path, groups, registers, true) && registers.size() == count &&
                        loader.getGroups(registers).size() == count;
        if (!ok) {
            state.SkipWithError("the map was not read whole");
            break;
        }
        benchmark::DoNotOptimize(groups);
    }
    instructions.stop(state);
    state.counters["groups"] = count;
}

void groupsSmall(benchmark::State& state)
{
    readListWrite(state, kSmall);
}

void groupsLarge(benchmark::State& state)
{
    readListWrite(state, kLarge);
}

// The spread of a time per map as time per group, in microseconds.
bench::Spread perGroup(bench::Spread s, int groups)
{
    for (double* value : {&s.median, &s.low, &s.high, &s.q1, &s.q3})
        *value = *value * 1000.0 / groups;
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::pinToOneProcessor();  // before any thread starts
    QCoreApplication app(argc, argv);
    // The reader's log line for every map read and written would time the terminal.
    QLoggingCategory::setFilterRules(QStringLiteral("tarvik.*=false"));
    QTemporaryDir dir;
    g_dir = &dir;
    if (!dir.isValid() || !writeMap(kSmall) || !writeMap(kLarge)) {
        std::fprintf(stderr, "could not write the maps\n");
        return 1;
    }
    bench::registerInterleaved(
        {{"groupsSmall", groupsSmall}, {"groupsLarge", groupsLarge}}, kRepeats,
        [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->MinTime(0.5); });
    benchmark::Initialize(&argc, argv);

    bench::RepeatReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The ratio of the times per group: the ratio of the maps' times over the ratio of their sizes.
    bench::Spread ratio = reporter.ratio("groupsLarge", "groupsSmall");
    for (double* value : {&ratio.median, &ratio.low, &ratio.high, &ratio.q1, &ratio.q3})
        *value = *value * kSmall / kLarge;
    std::printf("\nRegister map of %d groups against one of %d (read, group list), time per group; medians "
                "of %d interleaved repeats [smallest-largest]\n",
                kLarge, kSmall, kRepeats);
    bench::printFigure("group lookup: time per group", perGroup(reporter.time("groupsLarge"), kLarge),
                       perGroup(reporter.time("groupsSmall"), kSmall), ratio, "us", kTargetRatio);
    return ratio.count > 0 ? 0 : 1;
}
