#pragma once

#include "lan9500/protocol.h"
#include "base/result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace lan9500 {

namespace device {
class CancelHandle;
}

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
    // access) makes them one call. Scopes nest: the outermost one's ticket counts.
    class CallScope
    {
    public:
        explicit CallScope(Lan9500Driver& driver);  // ticket: now
        // Ticket taken earlier with cancelTicket(), e.g. when the call was queued: a
        // cancelPending() since then ends the call too.
        CallScope(Lan9500Driver& driver, std::uint32_t ticket);
        ~CallScope();
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        friend class Lan9500Driver;
        const Lan9500Driver* driver;
        std::uint32_t ticket;
        CallScope* outer;
        bool active;
    };

    Lan9500Driver() = default;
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
    Result<QByteArray> query(protocol::Command command, int adapter, std::uint32_t argument = 0);
    Result<QByteArray> send(protocol::Command command, int adapter, std::uint32_t argument, const void* payload,
                            std::size_t payloadSize);

    std::mutex pendingLock;
    // Grows with every cancelPending(); a call whose ticket differs is cancelled.
    std::atomic<std::uint32_t> cancelCount{0};
    // Set only while an exchange is inside its device-control call.
    device::CancelHandle* pendingThread = nullptr;
    std::mutex transactLock;
};

}  // namespace lan9500
