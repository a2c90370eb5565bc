// One Clause 22 read of a kernel dongle's PHY, through the access service against the same kernel call made
// directly (what the program would do if it held CAP_NET_ADMIN itself), in the stand-in:
//   direct   - the checked read of the kernel access code (kernel::readPhy), whose kernel call is a real
//              SIOCGMIIREG system call on the loopback interface (its answer, a refusal, is dropped) followed
//              by the stand-in kernel's answer from the emulator's PHY model
//   service  - the same read through the service's socket: connect, the driver's framing, the peer check, the
//              request's checks, the same kernel call, the log line, the answer (the exchange the program's
//              device file makes)
//   driver   - Lan9500Driver::readPhy through the service, as the program reads a register
// The service runs in a thread of this process, on the same processor. Prints the medians and the ratio of
// the service's read to the direct one beside the target (at most 1.5x).

#include "benchsupport.h"
#include "kernel/phyaccess.h"
#include "kernelstandin.h"
#include "lan9500/lan9500driver.h"
#include "service/handler.h"
#include "service/server.h"
#include "sysfstree.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

constexpr unsigned kRegister = 2;  // PHY identifier 1
constexpr int kIndex = 64;         // the first kernel dongle

// The stand-in kernel, paying for a real system call on each MII access as the kernel's answer would.
class SyscallStandIn final : public kernel::KernelPort
{
public:
    KernelStandIn model;
    kernel::SystemKernel system;

    int miiRead(const std::string& interface, std::uint16_t phy, std::uint16_t reg, std::uint16_t& value) override
    {
        std::uint16_t ignored = 0;
        benchmark::DoNotOptimize(system.miiRead("lo", 0, reg, ignored));
        return model.miiRead(interface, phy, reg, value);
    }
    int miiWrite(const std::string& interface, std::uint16_t phy, std::uint16_t reg, std::uint16_t value) override
    {
        benchmark::DoNotOptimize(system.miiWrite("lo", 0, reg, value));
        return model.miiWrite(interface, phy, reg, value);
    }
    int driverInfo(const std::string& interface, kernel::DriverInfo& info) override
    {
        return model.driverInfo(interface, info);
    }
    int interfaceUp(const std::string& interface, bool& up) override { return model.interfaceUp(interface, up); }
    int setInterfaceUp(const std::string& interface, bool up) override { return model.setInterfaceUp(interface, up); }
    bool present(const std::string& interface) override { return model.present(interface); }
};

struct Setup
{
    QTemporaryDir dir{QStringLiteral("/tmp/tarvik-ba-XXXXXX")};
    SyscallStandIn port;
    kernel::KernelAdapter adapter{"enxa", "drv", "1-2", 1};
    std::unique_ptr<service::RequestHandler> handler;
    std::unique_ptr<service::Server> server;
    std::FILE* log = nullptr;
    std::string socket;
    volatile std::sig_atomic_t stop = 0;
    std::thread thread;
};
Setup* setup = nullptr;

void directRead(benchmark::State& state)
{
    for (auto _ : state) {
        const kernel::PhyRead read = kernel::readPhy(setup->port, setup->adapter, kRegister);
        if (read.error != 0) {
            state.SkipWithError("direct read failed");
            break;
        }
        benchmark::DoNotOptimize(read.value);
    }
}

void serviceRead(benchmark::State& state)
{
    unsigned char answer[bench::kAnswerSize];
    for (auto _ : state) {
        if (!bench::rawExchange(setup->socket, {10, kIndex, kRegister, 0}, answer)) {
            state.SkipWithError("exchange with the service failed");
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
}

void driverRead(benchmark::State& state)
{
    lan9500::Lan9500Driver driver;
    for (auto _ : state) {
        const auto result = driver.readPhy(kIndex, kRegister);
        if (!result.ok()) {
            state.SkipWithError(result.error.toUtf8().constData());
            break;
        }
        benchmark::DoNotOptimize(result.value);
    }
}

bool startService(Setup& s)
{
    if (!s.dir.isValid())
        return false;
    SysfsTree sysfs(s.dir.filePath(QStringLiteral("sys")));
    sysfs.add("enxa", "usb", "drv", "usb-001:002:01", "1-2");
    s.port.model.add("enxa", 1).phy->setCableLink(true);
    const std::string folder = s.dir.filePath(QStringLiteral("acc")).toStdString();
    std::string error;
    const int listener = service::listenIn(folder, ::getgid(), error);
    if (listener < 0) {
        std::fprintf(stderr, "the service cannot listen: %s\n", error.c_str());
        return false;
    }
    service::Settings settings;
    settings.sysfs = sysfs.path();
    s.handler = std::make_unique<service::RequestHandler>(s.port, settings);
    // The service writes a line per request; here it goes nowhere, as it would go to the journal.
    s.log = std::fopen("/dev/null", "w");
    s.server = std::make_unique<service::Server>(listener, *s.handler, ::getgid(), s.log);
    s.socket = folder + "/LAN9500_IOCTL";
    s.thread = std::thread([&s] { s.server->run(s.stop); });
    ::setenv("TARVIK_DEVICE_DIR", folder.c_str(), 1);  // the driver's device file speaks to the service
    unsigned char answer[bench::kAnswerSize];
    return bench::rawExchange(s.socket, {17, 0, 0, 0}, answer);  // the list: the service knows index 64
}

}  // namespace

int main(int argc, char** argv)
{
    bench::pinToOneProcessor();
    QCoreApplication app(argc, argv);
    const auto micro = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond)->MinTime(0.2); };
    constexpr int kRepeats = 9;
    bench::registerInterleaved({{"directRead", directRead}, {"serviceRead", serviceRead}, {"driverRead", driverRead}},
                               kRepeats, micro);
    benchmark::Initialize(&argc, argv);

    Setup s;
    setup = &s;
    if (!startService(s)) {
        std::fprintf(stderr, "the access service over the stand-in kernel did not start\n");
        return 1;
    }
    bench::RepeatReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    s.stop = 1;
    s.thread.join();
    std::fclose(s.log);

    std::printf("\nClause 22 read of a kernel dongle's PHY in the stand-in, median of %d interleaved repeats:\n",
                kRepeats);
    bench::printFigure("read through the service / direct ioctl", reporter.time("serviceRead"),
                       reporter.time("directRead"), reporter.ratio("serviceRead", "directRead"), "us", 1.5);
    bench::printFigure("Lan9500Driver::readPhy through the service / direct", reporter.time("driverRead"),
                       reporter.time("directRead"), reporter.ratio("driverRead", "directRead"), "us", 1.5);
    return 0;
}
