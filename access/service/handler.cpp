/*
 * Answers the requests of the driver's device-control framing with kernel calls and sysfs reads. A
 * request is copied into the answer buffer, its header fields and payload are decoded, and one
 * dispatcher picks the action, writes the result and returns a status that is then stored in the
 * answer. Adapters are addressed by index: one map holds the dongles found by the last scan, and
 * another remembers which index each interface name was given, so that numbers stay stable across
 * scans. Refusals and kernel errors both end as a status plus a log text, and kernel errors also
 * carry the errno.
 */
#include "service/handler.h"

#include "kernel/kernelerrors.h"
#include "kernel/phyaccess.h"
#include "lan9500/protocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace service {

namespace protocol = lan9500::protocol;
using protocol::Command;

namespace {

// The first two values are system errors that stand outside the answer's buffer; the third is a
// status that is written into the buffer.
constexpr std::uint32_t kErrorInvalidFunction = 1;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kStatusInvalidRequest = 2;

std::uint32_t getU32(const unsigned char* bytes)
{
    // Little-endian whatever the host: the bytes 78 56 34 12 give 0x12345678. Each byte is widened
    // before the shift, since shifting a plain int by 24 could reach its sign bit.
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

void putU32(Answer& answer, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        answer.buffer[offset + std::size_t(i)] = static_cast<unsigned char>(value >> (8 * i));
}

void putText(Answer& answer, const std::string& text, std::uint32_t& resultSize)
{
    // Latin-1 to UTF-16; interface names and USB paths are ASCII.
    const std::size_t units = std::min(text.size(), protocol::kMaxTextUnits - 1);
    // Longer text is cut to kMaxTextUnits - 1 characters. The reported size covers one 16-bit unit
    // more than the text: "USB 1-2.4" has 9 characters, which makes 20 bytes.
    for (std::size_t i = 0; i < units; ++i) {
        answer.buffer[protocol::kOffsetResult + 2 * i] = static_cast<unsigned char>(text[i]);
        answer.buffer[protocol::kOffsetResult + 2 * i + 1] = 0;
    }
    resultSize = std::uint32_t(2 * (units + 1));
}

// Bytes of input a command needs: the header and its payload.
std::size_t requiredInput(std::uint32_t command)
{
    // A command with a payload must be listed here, or a request without one would reach dispatch
    // with the payload read as 0. Unknown commands need just the header and are refused later by
    // dispatch.
    switch (Command(command)) {
    case Command::SetLinkState:
        return protocol::kHeaderSize + 4;
    case Command::WritePhy:
        return protocol::kHeaderSize + 2;
    case Command::UsbAutosuspend:
        return protocol::kHeaderSize + 4;
    default:
        return protocol::kHeaderSize;
    }
}

// The four numbers of a kernel release such as "6.1.0-18-amd64": 6, 1, 0, 18.
std::array<std::uint32_t, 4> versionNumbers(const std::string& release)
{
    std::array<std::uint32_t, 4> parts{};
    std::size_t part = 0;
    const char* p = release.data();
    const char* end = p + release.size();
    // Anything that is not a digit separates numbers, and the loop stops once four are found, so
    // the 64 of "amd64" is not reached in the example above. Missing parts stay 0: "6.8" gives 6,
    // 8, 0, 0. A number too large for 32 bits ends the scan.
    while (p < end && part < parts.size()) {
        if (*p < '0' || *p > '9') {
            ++p;
            continue;
        }
        const auto [next, error] = std::from_chars(p, end, parts[part]);
        if (error != std::errc())
            break;
        ++part;
        p = next;
    }
    return parts;
}

std::string hex4(unsigned value)
{
    char text[8];
    // The mask limits the output to four digits: with "0x" and the terminator that is 7 of the 8
    // bytes.
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
    return text;
}

}  // namespace

RequestHandler::RequestHandler(kernel::KernelPort& port, Settings settings)
    : port(port)
    , settings(std::move(settings))
{}

std::uint32_t RequestHandler::checkHeader(std::uint32_t controlCode, std::uint32_t inputLength,
                                          std::uint32_t outputLength)
{
    if (controlCode != protocol::kIoctlMpAccess)
        return kErrorInvalidFunction;
    // The input may be shorter than the buffer, but the output length must match it exactly.
    if (inputLength > kBufferSize || outputLength != kBufferSize)
        return kErrorInvalidParameter;
    return 0;
}

// Rescans sysfs and rebuilds the list of present dongles, while indexOf survives from scan to
// scan. A dongle that comes back under the same interface name thus gets its old index, unless
// that index has been handed on meanwhile. Clearing the list invalidates pointers obtained earlier
// from adapterAt.
void RequestHandler::discover()
{
    std::vector<kernel::KernelAdapter> fresh;
    listed.clear();
    // Known dongles take their places first and new ones wait in fresh. Otherwise a new dongle
    // could be given the index of a known one that the loop had not reached yet.
    for (kernel::KernelAdapter& adapter : kernel::findAdapters(settings.sysfs, settings.drivers)) {
        const auto known = indexOf.find(adapter.interface);
        if (known != indexOf.end())
            listed[known->second] = std::move(adapter);
        else
            fresh.push_back(std::move(adapter));
    }
    // Counts the indices of absent dongles too, because their names are still in indexOf.
    const auto given = [this](int index) {
        return std::any_of(indexOf.begin(), indexOf.end(),
                           [index](const auto& entry) { return entry.second == index; });
    };
    for (kernel::KernelAdapter& adapter : fresh) {
        // A new dongle gets the lowest index never given, else the lowest one of a dongle that is gone.
        int chosen = -1;
        // If A and B hold the first two indices and A is unplugged, a new C gets the third, and
        // A's index stays reserved for its return.
        for (int index = kFirstIndex; index <= kLastIndex && chosen < 0; ++index)
            if (!given(index))
                chosen = index;
        // Reached only when every index has been given out once; it then takes over the lowest
        // index that no present dongle uses.
        for (int index = kFirstIndex; index <= kLastIndex && chosen < 0; ++index)
            if (listed.count(index) == 0)
                chosen = index;
        if (chosen < 0)
            continue;  // more dongles than indices
        // Removes the former owner's claim on a reused index. If it stayed, that dongle would
        // return to the same index and overwrite the new one in the list.
        std::erase_if(indexOf, [chosen](const auto& entry) { return entry.second == chosen; });
        indexOf[adapter.interface] = chosen;
        listed[chosen] = std::move(adapter);
    }
    if (settings.locks.empty())
        return;
    // Lock files are named by index, as in adapter3.lock, and this function does not delete them
    // when a dongle goes. An existing file is opened again, and fchmod sets the mode explicitly
    // because the umask may have reduced the one given to open.
    for (const auto& [index, adapter] : listed) {
        const std::string path = settings.locks + "/adapter" + std::to_string(index) + ".lock";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0440);
        if (fd < 0)
            continue;  // the clients then cannot lock this dongle and say so
        // Else it stays as made: readable by the service's own group.
        const bool shared = ::fchown(fd, uid_t(-1), gid_t(settings.lockGroup)) == 0 && ::fchmod(fd, 0440) == 0;
        (void)shared;
        ::close(fd);
    }
}

// Returns a pointer into the list, valid only until the next discover. A hit is not checked
// against sysfs, so the dongle may already be gone; the later kernel or sysfs call then reports
// that.
const kernel::KernelAdapter* RequestHandler::adapterAt(std::uint32_t index)
{
    // Compared as unsigned before the conversion to int, so a field such as 0xFFFFFFFF is refused
    // and does not turn into a negative index.
    if (index < std::uint32_t(kFirstIndex) || index > std::uint32_t(kLastIndex))
        return nullptr;
    auto it = listed.find(int(index));
    if (it == listed.end()) {
        discover();  // plugged in since the last list
        it = listed.find(int(index));
    }
    return it == listed.end() ? nullptr : &it->second;
}

void RequestHandler::handle(const unsigned char* input, std::size_t inputLength, Answer& answer)
{
    answer = Answer{};
    inputLength = std::min(inputLength, kBufferSize);
    // The answer starts as a copy of the request, so the header fields go back as they came, and
    // later steps overwrite only the status and the result area.
    std::memcpy(answer.buffer.data(), input, inputLength);
    if (inputLength < protocol::kHeaderSize) {
        answer.systemError = kErrorInvalidParameter;
        answer.log = "request too short: refused";
        return;
    }
    const std::uint32_t kind = getU32(input + protocol::kOffsetKind);
    const std::uint32_t command = getU32(input + protocol::kOffsetCommand);
    const std::uint32_t adapterField = getU32(input + protocol::kOffsetAdapter);
    const std::uint32_t argument = getU32(input + protocol::kOffsetArgument);
    // Checked before the payload is decoded, so a truncated write is refused and not carried out
    // with a partly missing value.
    if (inputLength < requiredInput(command)) {
        answer.systemError = kErrorInvalidParameter;
        answer.log = "command " + std::to_string(command) + " without its payload: refused";
        return;
    }
    std::uint32_t payload = 0;
    // Collects up to four payload bytes, lowest first, and stops at the end of the input. A
    // register write may bring just two: 34 12 gives 0x1234.
    for (std::size_t i = protocol::kHeaderSize; i < std::min<std::size_t>(inputLength, protocol::kHeaderSize + 4); ++i)
        payload |= std::uint32_t(input[i]) << (8 * (i - protocol::kHeaderSize));

    const std::uint32_t status = dispatch(command, kind, adapterField, argument, payload, answer);
    putU32(answer, protocol::kOffsetStatus, status);
    // For any other status the length covers only the part before the result, whatever dispatch
    // had set.
    if (status != protocol::kStatusSuccess)
        answer.bytesReturned = std::uint32_t(protocol::kOffsetResult);
}

std::uint32_t RequestHandler::dispatch(std::uint32_t command, std::uint32_t kind, std::uint32_t adapterField,
                                       std::uint32_t argument, std::uint32_t payload, Answer& answer)
{
    std::uint32_t resultSize = 0;
    // Reads resultSize by reference when it is called, so a command must set its result size
    // before it returns through done.
    const auto done = [&](std::uint32_t status) {
        answer.bytesReturned = std::uint32_t(protocol::kOffsetResult) + resultSize;
        return status;
    };
    // The flag marks the number as an errno, which keeps it distinct from the plain system errors
    // used for malformed requests.
    const auto kernelFailed = [&](int error, const std::string& what) {
        answer.systemError = kErrnoFlag | std::uint32_t(error);
        answer.log = what + ": " + kernel::kernelErrorMessage(error);
        return protocol::kStatusAccessFailed;
    };

    if (kind != protocol::kKindAdapter && kind != protocol::kKindNoAdapter) {
        answer.log = "unknown request kind: refused";
        return kStatusInvalidRequest;
    }
    // Handled before the kinds are told apart, so the list is answered with or without an adapter
    // in the request. It always rescans.
    if (Command(command) == Command::AdapterList) {
        discover();
        for (std::size_t word = 0; word < 3; ++word) {
            std::uint32_t bits = 0;
            // The list is a bitmap of three 32-bit words: index 37 would be bit 5 of the second
            // word, since 37 / 32 is 1 and 37 % 32 is 5.
            for (const auto& [index, adapter] : listed)
                if (std::size_t(index / 32) == word)
                    bits |= 1u << (index % 32);
            putU32(answer, protocol::kOffsetResult + 4 * word, bits);
        }
        resultSize = 12;
        answer.log = "list adapters: " + std::to_string(listed.size());
        return done(protocol::kStatusSuccess);
    }
    if (kind == protocol::kKindNoAdapter) {
        if (Command(command) != Command::DriverVersion) {
            answer.log = "command " + std::to_string(command) + " without adapter: refused";
            return protocol::kStatusAccessFailed;
        }
        // Zeroed first, so a failing uname leaves an empty release and the answer holds four
        // zeros.
        utsname system{};
        ::uname(&system);
        const auto parts = versionNumbers(system.release);
        for (std::size_t i = 0; i < parts.size(); ++i)
            putU32(answer, protocol::kOffsetResult + 4 * i, parts[i]);
        resultSize = 16;
        answer.log = "driver version";
        return done(protocol::kStatusSuccess);
    }

    const kernel::KernelAdapter* adapter = adapterAt(adapterField);
    if (!adapter) {
        answer.log = "command " + std::to_string(command) + " for adapter " + std::to_string(adapterField) +
                     ", which is not listed: refused";
        return protocol::kStatusAccessFailed;
    }
    // This reference and the adapter pointer lead into the list, so no command below may call
    // discover while they are in use.
    const std::string& name = adapter->interface;
    switch (Command(command)) {
    case Command::DriverVersion: {
        kernel::DriverInfo info;
        if (const int error = port.driverInfo(name, info); error != 0)
            return kernelFailed(error, "driver version of " + name);
        // The digits come from the version text that the driver itself reports, and not from uname
        // as in the request without an adapter.
        const auto parts = versionNumbers(info.version);
        for (std::size_t i = 0; i < parts.size(); ++i)
            putU32(answer, protocol::kOffsetResult + 4 * i, parts[i]);
        resultSize = 16;
        answer.log = "driver version of " + name + ": " + info.version;
        return done(protocol::kStatusSuccess);
    }
    case Command::ReadPhy: {
        // Refused here with a log line of its own and without an errno; readPhy would answer
        // ERANGE, which would then be reported as a kernel failure.
        if (argument > kernel::kMaxRegister) {
            answer.log = "read of register " + std::to_string(argument) + " of " + name + ": refused";
            return protocol::kStatusAccessFailed;
        }
        const kernel::PhyRead read = kernel::readPhy(port, *adapter, argument);
        if (read.error != 0)
            return kernelFailed(read.error, "read of register " + std::to_string(argument) + " of " + name);
        // Low byte first: a register value of 0x7809 goes out as 09 78.
        answer.buffer[protocol::kOffsetResult] = static_cast<unsigned char>(read.value);
        answer.buffer[protocol::kOffsetResult + 1] = static_cast<unsigned char>(read.value >> 8);
        resultSize = 2;
        answer.log = "read of register " + std::to_string(argument) + " of " + name + ": " + hex4(read.value);
        return done(protocol::kStatusSuccess);
    }
    case Command::WritePhy: {
        // Only the low 16 bits count, so extra payload bytes after the value have no effect.
        const unsigned value = payload & 0xFFFF;
        if (argument > kernel::kMaxRegister) {
            answer.log = "write of register " + std::to_string(argument) + " of " + name + ": refused";
            return protocol::kStatusAccessFailed;
        }
        const std::string what = "write of " + hex4(value) + " to register " + std::to_string(argument) + " of " + name;
        const kernel::PhyWrite write = kernel::writePhy(port, *adapter, argument, value);
        // Only an errno makes the write fail. A read-back that differs from the value still
        // answers success and is visible in the result and the log.
        if (write.error != 0)
            return kernelFailed(write.error, what);
        // The read-back goes with the answer; the program reads back as well and compares.
        answer.buffer[protocol::kOffsetResult] = static_cast<unsigned char>(write.readBack);
        answer.buffer[protocol::kOffsetResult + 1] = static_cast<unsigned char>(write.readBack >> 8);
        resultSize = 2;
        answer.log = what + ": read back " + hex4(write.readBack);
        return done(protocol::kStatusSuccess);
    }
    case Command::TxStatistics:
    case Command::RxStatistics: {
        kernel::Counters counters;
        if (const int error = kernel::readCounters(settings.sysfs, name, counters); error != 0)
            return kernelFailed(error, "statistics of " + name);
        const bool tx = Command(command) == Command::TxStatistics;
        // Transmit counters are values 0 to 9 and receive counters 10 to 17; either group is
        // written from the start of the result area.
        const int first = tx ? 0 : kernel::kTxCounters;
        const int count = tx ? kernel::kTxCounters : kernel::CounterCount - kernel::kTxCounters;
        for (int i = 0; i < count; ++i)
            putU32(answer, protocol::kOffsetResult + 4 * std::size_t(i), counters.values[std::size_t(first + i)]);
        // The mask goes out whole and unshifted in both answers, so the first receive counter is
        // bit 10 here although it is word 0 of the result. The sizes are 48 bytes for transmit and
        // 40 for receive.
        putU32(answer, kOffsetUnavailable, counters.unavailable);
        resultSize = std::uint32_t(4 * (tx ? 12 : 10));
        answer.log = std::string(tx ? "transmit" : "receive") + " statistics of " + name;
        return done(protocol::kStatusSuccess);
    }
    case Command::SetLinkState: {
        // Any value but 0 or 1 is refused, so a garbled payload is not taken for "on".
        if (payload > 1) {
            answer.log = "link state " + std::to_string(payload) + " of " + name + ": refused";
            return kStatusInvalidRequest;
        }
        const std::string what = std::string("link ") + (payload ? "on" : "off") + " of " + name;
        if (const int error = port.setInterfaceUp(name, payload == 1); error != 0)
            return kernelFailed(error, what);
        answer.log = what;
        return done(protocol::kStatusSuccess);
    }
    // Argument 0 only reads the setting and argument 1 sets it first. For a read the payload value
    // is ignored, although requiredInput still asks for its four bytes.
    case Command::UsbAutosuspend: {
        // The file is the one of this adapter's own USB device; the request names nothing but the index.
        if (argument > 1 || (argument == 1 && payload > 1)) {
            answer.log = "USB autosuspend of " + name + ": refused";
            return kStatusInvalidRequest;
        }
        const std::string what = "USB autosuspend of " + name + " (USB " + adapter->usbDevice + ")";
        std::string file;
        // Resolved anew for each request, so an interface that now belongs to another USB device
        // gives an error and not a write to the wrong device.
        if (const int error = kernel::usbPowerControlFile(settings.sysfs, *adapter, file); error != 0)
            return kernelFailed(error, what);
        std::string told;
        if (argument == 1) {
            told = std::string(" set to ") + (payload ? "auto" : "on");
            if (const int error = port.writeAttribute(file, payload ? "auto\n" : "on\n"); error != 0)
                return kernelFailed(error, what + told);
        }
        // Read after a set as well, so the answer holds what sysfs now contains and not what was
        // asked for.
        bool autosuspend = false;
        if (const int error = kernel::readAutosuspend(file, autosuspend); error != 0)
            return kernelFailed(error, what + told + ", read back");
        putU32(answer, protocol::kOffsetResult, autosuspend ? 1 : 0);
        resultSize = 4;
        answer.log = what + told + (told.empty() ? ": " : ", read back ") + (autosuspend ? "auto" : "on");
        return done(protocol::kStatusSuccess);
    }
    case Command::AdapterLocation:
        putText(answer, "USB " + adapter->usbDevice, resultSize);
        answer.log = "location of " + name;
        return done(protocol::kStatusSuccess);
    // Linux has no registry, so the key is made from the interface name, for example
    // Linux\enx00800f123456, and differs between interfaces.
    case Command::AdapterRegistryKey:
        putText(answer, "Linux\\" + name, resultSize);
        answer.log = "key of " + name;
        return done(protocol::kStatusSuccess);
    default:
        // The controller's registers, the link mode and the Windows device names have no Linux path.
        answer.log = "command " + std::to_string(command) + " of " + name + ": not available on Linux, refused";
        return protocol::kStatusAccessFailed;
    }
}

}  // namespace service
