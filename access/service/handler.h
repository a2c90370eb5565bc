#pragma once

// The access service's answer to one request of the driver's device-control framing: the service is "the
// driver" of the dongles the kernel has bound. Every request is checked before the kernel sees it: a known
// control code and lengths, a command the program uses on Linux, an adapter index that this service listed,
// a register of 0 to 31 on that adapter's own PHY (the request cannot name another address), a link state
// of 0 or 1. Plain C++, no Qt.

#include "kernel/adapters.h"
#include "kernel/kernelport.h"
#include "lan9500/protocol.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace service {

// Kernel adapters have the indices from 64 on, so that emulated ones (below 64) can be listed beside them.
inline constexpr int kFirstIndex = 64;
inline constexpr int kLastIndex = 95;
inline constexpr std::size_t kBufferSize = 4096;
using lan9500::protocol::kOffsetUnavailable;
// Kernel errors go back as system error codes with this bit set and the errno in the low bits.
inline constexpr std::uint32_t kErrnoFlag = 0x20000000;

struct Settings
{
    std::string sysfs = "/sys";
    std::vector<std::string> drivers;  // empty: adapters of any driver
    // Where the lock file of each listed dongle is kept ("adapterN.lock", readable by `lockGroup`), so that
    // the clients can hold a dongle for a sequence of requests; empty: none.
    std::string locks;
    unsigned lockGroup = 0;
};

struct Answer
{
    std::uint32_t systemError = 0;
    std::uint32_t bytesReturned = 0;
    std::array<unsigned char, kBufferSize> buffer{};
    std::string log;  // one line: what was asked and what came of it
};

class RequestHandler
{
public:
    RequestHandler(kernel::KernelPort& port, Settings settings);

    // The system error of a request frame's header before its input is read: 0 when it may be read.
    static std::uint32_t checkHeader(std::uint32_t controlCode, std::uint32_t inputLength, std::uint32_t outputLength);

    // Answers a whole request (its header passed checkHeader; `input` holds `inputLength` bytes).
    void handle(const unsigned char* input, std::size_t inputLength, Answer& answer);

    // The adapters as listed last, by index.
    const std::map<int, kernel::KernelAdapter>& adapters() const { return listed; }

private:
    void discover();
    const kernel::KernelAdapter* adapterAt(std::uint32_t index);
    std::uint32_t dispatch(std::uint32_t command, std::uint32_t kind, std::uint32_t adapterField,
                           std::uint32_t argument, std::uint32_t payload, Answer& answer);

    kernel::KernelPort& port;
    Settings settings;
    std::map<int, kernel::KernelAdapter> listed;
    std::map<std::string, int> indexOf;  // kept while the service runs: a dongle keeps its index
};

}  // namespace service
