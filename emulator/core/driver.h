#pragma once

#include "core/adapter.h"
#include "core/frame.h"
#include "lan9500/protocol.h"

#include <QList>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace emu {

// Request kinds, command codes and status words of the driver's request buffer: the driver's own
// protocol, shared with the program, plus the status the emulator gives a request it cannot take.
namespace protocol {
using lan9500::protocol::Command;
using lan9500::protocol::kKindAdapter;
using lan9500::protocol::kStatusAccessFailed;
using lan9500::protocol::kStatusSuccess;
inline constexpr quint32 kKindGlobal = lan9500::protocol::kKindNoAdapter;
inline constexpr quint32 kStatusInvalidRequest = 2;  // unknown command, kind or argument
}  // namespace protocol

// The emulated LAN9500 driver: its adapters, the handling of one request buffer, faults on demand and the
// trace of exchanges. Not thread-safe; the server calls it from one thread.
class Driver
{
public:
    enum class FaultKind { Delay, Status, Error, Drop, Short, Hang };
    static constexpr int kFaultKinds = 6;

    // What the server is to do with one exchange, decided when the request is complete.
    struct Plan
    {
        enum class Action { Answer, Drop, Short, Hang };
        Action action = Action::Answer;
        int delayMs = 0;
        std::optional<quint32> status;  // status word that replaces the command's outcome
        std::optional<quint32> error;   // system error code for the frame header
    };

    struct Outcome
    {
        quint32 systemError = 0;
        quint32 bytesReturned = 0;
        QByteArray buffer;  // 4096 bytes
    };

    explicit Driver(PhyModel::Clock clock = {});

    // Adapters known to the driver, present or unplugged.
    EmulatedAdapter* adapter(int index);
    EmulatedAdapter* addAdapter(int index, const QString& name);
    bool removeAdapter(int index);
    QList<int> knownIndices() const;
    QList<int> presentIndices() const;
    EmulatedAdapter* findByName(const QString& name);  // case-insensitive, present or unplugged

    // Faults; count < 0 keeps the fault until clearFaults().
    void setFault(FaultKind kind, quint32 value, int count);
    void clearFaults();

    // Decides faults for a complete request and records it in the trace.
    Plan beginExchange(const frame::Request& request);
    // Carries the request out (unless a fault of the plan says otherwise) and builds the answer.
    Outcome execute(const frame::Request& request, const Plan& plan);

    QStringList trace() const { return trace_; }
    void clearTrace() { trace_.clear(); }

private:
    struct Fault
    {
        bool active = false;
        quint32 value = 0;
        int remaining = -1;
    };

    quint32 dispatch(QByteArray& buffer, quint32 inputLength, qsizetype& resultSize);
    void record(const frame::Request& request);

    PhyModel::Clock clock_;
    std::map<int, std::unique_ptr<EmulatedAdapter>> adapters_;
    Fault faults_[kFaultKinds];
    QStringList trace_;
};

}  // namespace emu
