#pragma once

#include "lan9500/protocol.h"
#include "base/result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace lan9500 {

namespace device {
class AdapterLock;
class CancelHandle;
}  // namespace device

// How long one call waits for the dongle, unless its owner says otherwise: for each answer of
// the driver, and for the lock of its adapter.
inline constexpr std::uint32_t kDefaultCallTimeoutMs = 5000;

// Text of a call that the dongle did not answer in time.
QString timedOutText(std::uint32_t timeoutMs);

// Message text of a system error code: "text (code)", or the code alone when the system has no
// text for it.
QString systemMessage(std::uint32_t code);

// Blocking access to the LAN9500 driver: each operation is one or two device-control
// exchanges, or a read or write of the driver's registry settings. Never throws; every
// outcome is a Result.
class Lan9500Driver
{
public:
    struct Request
    {
        protocol::Command command = protocol::Command::DriverVersion;
        std::int32_t adapter = -1;  // negative: no adapter addressed
        std::uint32_t argument = 0;
        const void* payload = nullptr;
        std::size_t payloadSize = 0;
        std::size_t inputSize = protocol::kBufferSize;
    };

    // Calls taking longer than this are logged as slow (the clock is replaceable for tests,
    // lan9500driver_p.h).
    static constexpr std::int64_t kSlowCallMs = 500;

    // One call of this interface on the calling thread, however many exchanges it makes. Once
    // cancelPending() has been called after the call's ticket was taken, no further exchange of
    // the call starts: each one ends at once with "Command was aborted". Every operation opens
    // one; a scope opened around several operations (the power-saving sequence, a Clause 45
    // access) makes them one call. Scopes nest: the outermost one's ticket and time-out count.
    //
    // The time-out bounds every wait of the call for the dongle: each answer of the driver and the
    // wait for an adapter's lock (Sequence). A wait that runs out breaks the exchange off as
    // cancelPending() does, and the call ends there: that exchange and every later one of the
    // call fail with "The dongle did not answer within N ms" (a lock that stays taken: its own
    // text). 0 stands for kDefaultCallTimeoutMs.
    class CallScope
    {
    public:
        explicit CallScope(Lan9500Driver& driver);  // ticket: now; the default time-out
        // Ticket taken earlier with cancelTicket(), e.g. when the call was queued: a
        // cancelPending() since then ends the call too.
        CallScope(Lan9500Driver& driver, std::uint32_t ticket, std::uint32_t timeoutMs = kDefaultCallTimeoutMs);
        ~CallScope();
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        friend class Lan9500Driver;
        const Lan9500Driver* driver;
        std::uint32_t ticket;
        std::uint32_t timeoutMs;
        CallScope* outer;
        bool active;
        // Set when a wait of the call ran out: the failure of every later exchange.
        ErrorCode endCode = ErrorCode::None;
        QString endText;
    };

    // Exchanges with one adapter that belong together (a Clause 45 access, a write and its
    // read-back, a read-modify-write, the power-saving sequence): no other process of this
    // machine reaches that adapter between them. The adapter's lock (device::AdapterLock) is taken
    // at the first exchange with that adapter inside the scope, waiting at most the call's
    // time-out, and released when the scope ends; a wait that fails ends the call like any failed
    // exchange. Single exchanges need no lock: the driver carries each out whole. Scopes nest; a
    // negative adapter locks nothing.
    class Sequence
    {
    public:
        Sequence(Lan9500Driver& driver, int adapter);
        ~Sequence();
        Sequence(const Sequence&) = delete;
        Sequence& operator=(const Sequence&) = delete;

    private:
        friend class Lan9500Driver;
        const Lan9500Driver* driver;
        int adapter;
        Sequence* outer;
        std::unique_ptr<device::AdapterLock> lock;  // set while held
    };

    Lan9500Driver() = default;
    ~Lan9500Driver();
    Lan9500Driver(const Lan9500Driver&) = delete;
    Lan9500Driver& operator=(const Lan9500Driver&) = delete;

    // Builds the 4096-byte request buffer (header and payload) for a request.
    static QByteArray requestBuffer(const Request& request);

    Result<QByteArray> transact(const Request& request);

    Result<QString> queryString(protocol::Command command, int adapter);
    Result<QString> adapterLocation(int adapter);
    Result<QString> adapterRegistryKey(int adapter);
    Result<QString> adapterPdoName(int adapter);
    Result<std::uint32_t> adapterPort(int adapter);
    Result<VersionNumber> driverVersion(int adapter);
    Result<std::uint32_t> readRegister(int adapter, unsigned address);
    Result<std::uint32_t> writeRegister(int adapter, unsigned address, unsigned value);
    Result<std::uint16_t> readPhy(int adapter, unsigned reg);
    Result<std::uint16_t> writePhy(int adapter, unsigned reg, unsigned short value);
    Result<Statistics> statistics(int adapter);
    Result<bool> setLinkState(int adapter, bool up);
    Result<bool> setLinkMode(int adapter, LinkMode mode);
    Result<QList<unsigned>> adapterIndices();

    Result<QVariant> driverRegistryValue(const QString& name, int adapter);
    Result<bool> setDriverRegistryValue(const QString& name, const QVariant& value, int adapter);
    Result<QString> driverDescription(int adapter);
    Result<QString> driverVersionText(int adapter);
    Result<bool> sleepPhyOnLinkDown(int adapter);
    Result<bool> selectiveSuspend(int adapter);
    Result<bool> setSleepPhyOnLinkDown(int adapter, bool on);
    Result<bool> setSelectiveSuspend(int adapter, bool on);
    Result<QString> connectionName(int adapter);
    Result<QString> diagnosticSummary(int adapter);

    // Breaks off the exchange that is inside its device-control call and ends the calls in
    // progress (see CallScope), from any thread.
    void cancelPending();
    std::uint32_t cancelTicket() const { return cancelCount.load(); }
    // Whether the call of the calling thread has been cancelled since it began.
    bool callCancelled() const;

private:
    using SteadyClock = std::chrono::steady_clock;

    // The outermost call scope of this driver on the calling thread (transact opens one).
    CallScope* callScope() const;
    // Takes the lock of the sequence's adapter, waiting at most the call's time-out.
    Result<QByteArray> lockAdapter(Sequence& sequence, CallScope& call);
    // Records why the call ends and returns that failure.
    static Result<QByteArray> endCall(CallScope& call, ErrorCode code, const QString& text);
    // The watchdog thread: breaks off the exchange in its device-control call once its deadline
    // has passed.
    void watch();

    Result<QByteArray> query(protocol::Command command, int adapter, std::uint32_t argument = 0);
    Result<QByteArray> send(protocol::Command command, int adapter, std::uint32_t argument, const void* payload,
                            std::size_t payloadSize);

    std::mutex pendingLock;
    // Grows with every cancelPending(); a call whose ticket differs is cancelled.
    std::atomic<std::uint32_t> cancelCount{0};
    // Set only while an exchange is inside its device-control call; the rest of this group too is
    // guarded by pendingLock.
    device::CancelHandle* pendingThread = nullptr;
    std::uint64_t pendingExchange = 0;  // number of that exchange, counting from 1
    SteadyClock::time_point pendingDeadline;
    bool pendingTimedOut = false;  // the watchdog broke it off
    std::uint64_t exchangeCount = 0;
    bool watchdogStop = false;
    // Until when the watchdog sleeps (max: until it is woken). An exchange whose deadline is not earlier
    // needs no wake-up: the watchdog looks at the exchange in progress when its sleep ends.
    SteadyClock::time_point watchdogSleepsUntil = SteadyClock::time_point::max();
    std::condition_variable watchdogWake;
    std::thread watchdog;  // started with the first exchange
    std::mutex transactLock;
    // The request and answer buffer of the exchanges, guarded by transactLock. Reused while no result holds
    // on to it: a result that does shares it, and the next exchange then writes into a buffer of its own.
    QByteArray exchangeBuffer;
};

}  // namespace lan9500
