/*
 * Measures device exchanges for the benchmark programs and turns the timings into figures.
 * Exchanges parsed from the emulator's trace can be replayed by rawExchange, which needs nothing
 * but the socket path and so shows the cost of the device access alone. Registration and reporting
 * are tied by the benchmark name: registerInterleaved writes NAME#R, and ReportRuns takes it apart
 * again to file each run in m_samples under its name and repeat. The time, counter and ratio
 * queries only read that map, so they come back with a count of 0 until the benchmarks have run.
 */
#include "benchsupport.h"

#include "base/await.h"
#include "dongle/adapter.h"
#include "lan9500/protocol.h"

#include <QDir>
#include <QStringList>
#include <QtEndian>

#include <valgrind/callgrind.h>

#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

namespace {

// Drops messages of every type. A fatal one still ends the process, because Qt aborts after the
// handler returns.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Frame header of a request on the socket: control code, input length, output length.
constexpr std::size_t kFrameHeader = 12;

}  // namespace

bool startEmulator(testsupport::EmulatorProcess& emulator)
{
    if (!emulator.start()) {
        std::fprintf(stderr, "could not start the emulator\n");
        return false;
    }
    // Installed only once the emulator runs, so messages logged while it starts are still shown.
    qInstallMessageHandler(quiet);
    return true;
}

void selectFirstDongle()
{
    Adapter::get().selectDevice(0);
    await(Adapter::get().getDevices());  // let the selection's driver details pass
}

bool parseTrace(const QString& reply, std::vector<Exchange>& exchanges)
{
    // A failure here leaves `exchanges` as it was, while a malformed entry further down leaves the
    // entries parsed before it. A bare "ok" succeeds with an empty list, so callers test for that
    // separately.
    if (!reply.startsWith(QLatin1String("ok")))
        return false;
    exchanges.clear();
    for (const QString& entry : reply.mid(2).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        if (parts.size() < 3)
            return false;
        // The entry "11:0:13:31" becomes command 11, adapter 0, argument 13, value 31; without the
        // fourth field the value is 0.
        Exchange exchange;
        exchange.command = parts[0].toUInt();
        exchange.adapter = parts[1].toInt();
        exchange.argument = parts[2].toUInt();
        exchange.value = parts.size() > 3 ? parts[3].toUInt() : 0;
        exchanges.push_back(exchange);
    }
    return true;
}

// True means that the whole answer arrived; its contents are left to the caller to interpret.
// After a failure `answer` may be partly overwritten.
bool rawExchange(const std::string& path, const Exchange& exchange, unsigned char* answer)
{
    namespace protocol = lan9500::protocol;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero is copied too, so a path that fills sun_path exactly is already too
    // long.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // From here on a failure only clears `ok`: both loops are then skipped and control still
    // reaches the single close, so the descriptor cannot leak.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;

    const bool phyWrite = exchange.command == std::uint32_t(protocol::Command::WritePhy);
    const std::size_t inputSize = phyWrite ? protocol::kHeaderSize + 2 : protocol::kBufferSize;
    // Sized for the longest request and zeroed, so the part of the buffer that no field covers
    // goes out as zeros.
    unsigned char frame[kFrameHeader + protocol::kBufferSize] = {};
    unsigned char* request = frame + kFrameHeader;
    qToLittleEndian<quint32>(protocol::kIoctlMpAccess, frame);
    qToLittleEndian<quint32>(quint32(inputSize), frame + 4);
    qToLittleEndian<quint32>(quint32(protocol::kBufferSize), frame + 8);
    qToLittleEndian<quint32>(exchange.adapter < 0 ? protocol::kKindNoAdapter : protocol::kKindAdapter,
                             request + protocol::kOffsetKind);
    qToLittleEndian<quint32>(exchange.command, request + protocol::kOffsetCommand);
    // A negative adapter is sent as index 0 with the other kind; cast directly, -1 would become
    // 4294967295.
    qToLittleEndian<quint32>(exchange.adapter < 0 ? 0 : quint32(exchange.adapter), request + protocol::kOffsetAdapter);
    qToLittleEndian<quint32>(exchange.argument, request + protocol::kOffsetArgument);
    // Four bytes are stored, but a PHY write sends only the first two. In little-endian order
    // these are the low half: 0xCA00 goes out as 00 CA.
    qToLittleEndian<quint32>(exchange.value, request + protocol::kHeaderSize);  // the payload

    const std::size_t frameSize = kFrameHeader + inputSize;
    std::size_t sent = 0;
    while (ok && sent < frameSize) {
        // A stream socket may take only part of the frame, hence the loop. MSG_NOSIGNAL turns a
        // connection closed by the peer into an error return instead of a SIGPIPE that would kill
        // the benchmark.
        const ssize_t n = ::send(fd, frame + sent, frameSize - sent, MSG_NOSIGNAL);
        ok = n > 0;
        sent += ok ? std::size_t(n) : 0;
    }
    std::size_t got = 0;
    while (ok && got < kAnswerSize) {
        const ssize_t n = ::recv(fd, answer + got, kAnswerSize - got, 0);
        // 0 means the peer closed before the full answer came, which counts as a failure like an
        // error does.
        ok = n > 0;
        got += ok ? std::size_t(n) : 0;
    }
    ::close(fd);
    return ok;
}

int pinToOneProcessor()
{
    const QByteArray wanted = qgetenv("TARVIK_BENCH_CPU").trimmed();
    if (wanted == "off") {
        std::printf("Not pinned to a processor (TARVIK_BENCH_CPU=off)\n");
        return -1;
    }
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        std::printf("Not pinned to a processor: %s\n", std::strerror(errno));
        return -1;
    }
    int cpu = -1;
    if (!wanted.isEmpty()) {
        bool ok = false;
        cpu = wanted.toInt(&ok);
        // A processor outside the current mask is refused, not replaced by another one.
        if (!ok || cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed)) {
            std::printf("Not pinned: TARVIK_BENCH_CPU=%s is not a processor this process may use\n",
                        wanted.constData());
            return -1;
        }
    } else {
        // The last hit wins: a mask of 0, 1 and 5 gives 5.
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &allowed))
                cpu = i;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    // Every thread the process has so far; those it starts later inherit the mask of the one starting them.
    bool pinned = ::sched_setaffinity(0, sizeof one, &one) == 0;
    // Linux sets affinity per thread, and the entries of this directory are named by thread id.
    const QStringList threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& thread : threads)
        pinned = ::sched_setaffinity(pid_t(thread.toInt()), sizeof one, &one) == 0 && pinned;
    // The call stands before `&& pinned` so that it is made for each remaining thread even after
    // one has failed.
    if (!pinned) {
        std::printf("Not pinned to processor %d: %s\n", cpu, std::strerror(errno));
        return -1;
    }
    std::printf("Pinned to processor %d with the emulator and every program it starts (TARVIK_BENCH_CPU)\n", cpu);
    std::fflush(stdout);
    return cpu;
}

Spread spreadOf(std::vector<double> values)
{
    Spread spread;
    if (values.empty())
        return spread;
    std::sort(values.begin(), values.end());
    // Linear interpolation between the closest ranks.
    const auto quantile = [&values](double q) {
        // With 9 values q1 sits at position 0.25 * 8 = 2, exactly the third smallest. With 4
        // values it is 0.75, three quarters of the way from the smallest to the second.
        const double position = q * double(values.size() - 1);
        const std::size_t below = std::size_t(position);
        // Clamped for the top rank, as with a single value, where both indexes are 0.
        const std::size_t above = std::min(below + 1, values.size() - 1);
        return values[below] + (values[above] - values[below]) * (position - double(below));
    };
    spread.median = quantile(0.5);
    spread.q1 = quantile(0.25);
    spread.q3 = quantile(0.75);
    spread.low = values.front();
    spread.high = values.back();
    spread.count = int(values.size());
    return spread;
}

void registerInterleaved(const std::vector<std::pair<std::string, void (*)(benchmark::State&)>>& sides, int repeats,
                         const Configure& configure)
{
    // The repeat loop must stay the outer one: the library runs benchmarks in registration order
    // by default, and that order is the interleaving.
    for (int repeat = 1; repeat <= repeats; ++repeat)
        for (const auto& [name, function] : sides)
            configure(benchmark::RegisterBenchmark((name + '#' + std::to_string(repeat)).c_str(), function));
}

void RepeatReporter::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs) {
        if (run.run_type != Run::RT_Iteration || run.error_occurred)
            continue;
        // The library appends settings to the name: "loadAll#3/min_time:0.300" is cut to
        // "loadAll#3", then filed under "loadAll", repeat 3.
        const std::string name = run.benchmark_name().substr(0, run.benchmark_name().find('/'));
        const std::size_t hash = name.rfind('#');
        if (hash == std::string::npos)
            continue;
        Sample& sample = m_samples[name.substr(0, hash)][std::atoi(name.c_str() + hash + 1)];
        sample.time = run.GetAdjustedRealTime();
        for (const auto& [counter, value] : run.counters)
            sample.counters[counter] = value.value;
    }
    // Gets the full list, so runs skipped above still appear on the console.
    ConsoleReporter::ReportRuns(runs);
}

// An empty `counter` selects the time. Repeats without the counter are left out, and an unknown
// name gives an empty list.
std::vector<double> RepeatReporter::values(const std::string& name, const std::string& counter) const
{
    std::vector<double> values;
    const auto it = m_samples.find(name);
    if (it == m_samples.end())
        return values;
    for (const auto& [repeat, sample] : it->second) {
        if (counter.empty()) {
            values.push_back(sample.time);
        } else {
            const auto value = sample.counters.find(counter);
            if (value != sample.counters.end())
                values.push_back(value->second);
        }
    }
    return values;
}

Spread RepeatReporter::time(const std::string& name) const
{
    return spreadOf(values(name, {}));
}

Spread RepeatReporter::counter(const std::string& name, const std::string& counter) const
{
    return spreadOf(values(name, counter));
}

// Pairs the sides by repeat number before taking the median. Times of 12, 24, 11 against 10, 20,
// 10 give 1.2, 1.2, 1.1 and a median of 1.2: the load that doubled both sides of repeat 2 cancels
// out.
Spread RepeatReporter::ratioOf(const std::string& a, const std::string& b, const std::string& counter) const
{
    const auto as = m_samples.find(a);
    const auto bs = m_samples.find(b);
    if (as == m_samples.end() || bs == m_samples.end())
        return {};
    std::vector<double> ratios;
    for (const auto& [repeat, sample] : as->second) {
        const auto other = bs->second.find(repeat);
        if (other == bs->second.end())
            continue;
        const auto value = [&counter](const Sample& s) {
            if (counter.empty())
                return s.time;
            const auto it = s.counters.find(counter);
            return it == s.counters.end() ? 0.0 : it->second;
        };
        // Also drops repeats whose counter is missing, which reads as 0, and keeps the divisor
        // from being zero.
        if (value(sample) > 0 && value(other->second) > 0)
            ratios.push_back(value(sample) / value(other->second));
    }
    return spreadOf(ratios);
}

Spread RepeatReporter::ratio(const std::string& a, const std::string& b) const
{
    return ratioOf(a, b, {});
}

Spread RepeatReporter::counterRatio(const std::string& a, const std::string& b, const std::string& counter) const
{
    return ratioOf(a, b, counter);
}

InstructionCount::InstructionCount(std::string name)
    : m_name(std::move(name))
{
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
}

InstructionCount::~InstructionCount()
{
    // Reached when a benchmark returns without calling stop(), as after a failed exchange;
    // counting ends and no dump is written.
    if (m_running)
        CALLGRIND_STOP_INSTRUMENTATION;
}

void InstructionCount::stop(const benchmark::State& state)
{
    if (!m_running)
        return;
    m_running = false;
    const std::string dump = m_name + " iterations=" + std::to_string(state.iterations());
    // Dumped before instrumentation is switched off, with the iteration count in its description.
    CALLGRIND_DUMP_STATS_AT(dump.c_str());
    CALLGRIND_STOP_INSTRUMENTATION;
}

void printFigure(const char* what, const Spread& a, const Spread& b, const Spread& ratio, const char* unit,
                 double target)
{
    if (a.count == 0 || b.count == 0 || ratio.count == 0) {
        std::printf("  %-38s not measured  (target: at most %.1fx)\n", what, target);
        return;
    }
    const auto number = [](double value) {
        char text[32];
        // Keeps about three significant digits: 1.234 prints as 1.23, 56.78 as 56.8, 1234.4 as
        // 1234.
        std::snprintf(text, sizeof text, value < 10 ? "%.2f" : value < 1000 ? "%.1f" : "%.0f", value);
        return std::string(text);
    };
    const auto side = [&](const Spread& s) {
        return number(s.median) + ' ' + unit + " [" + number(s.low) + '-' + number(s.high) + ']';
    };
    // The verdict compares the unrounded median, so a ratio of 1.304 against a target of 1.3
    // prints as 1.30x and MISSED.
    std::printf("  %-38s %s against %s  %.2fx [%.2f-%.2f] n=%d  (target: at most %.1fx)  %s\n", what, side(a).c_str(),
                side(b).c_str(), ratio.median, ratio.low, ratio.high, ratio.count, target,
                ratio.median <= target ? "met" : "MISSED");
}

}  // namespace bench
