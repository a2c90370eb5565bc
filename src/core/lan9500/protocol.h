#pragma once

// Fixed facts of the LAN9500 driver's device-control protocol. Kept free of Qt so that the
// Windows device file can use it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace lan9500 {

namespace protocol {

// Narrow text: used with the ANSI file-open call.
inline constexpr char kDevicePath[] = "\\\\.\\LAN9500_IOCTL";

// IOCTL_LAN9500_MP_ACCESS: device type 0x12 (network), function 0x900, buffered, any access.
inline constexpr std::uint32_t kIoctlMpAccess = 0x00122400;

inline constexpr std::size_t kBufferSize = 4096;
inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::size_t kMaxPayload = kBufferSize - kHeaderSize;

// Request kind word at offset 0.
inline constexpr std::uint32_t kKindAdapter = 0x00020001;
inline constexpr std::uint32_t kKindNoAdapter = 0x00010002;

inline constexpr std::size_t kOffsetKind = 0;
inline constexpr std::size_t kOffsetCommand = 4;
inline constexpr std::size_t kOffsetAdapter = 8;
inline constexpr std::size_t kOffsetStatus = 8;
inline constexpr std::size_t kOffsetArgument = 12;
inline constexpr std::size_t kOffsetResult = 16;

// The access service of the linux flavour puts the mask of the statistics counters that Linux does not keep
// into the last word of a statistics answer (bit i: counter i of the program's order). The Windows driver and
// the emulator leave that word as it was sent: 0, every counter there.
inline constexpr std::size_t kOffsetUnavailable = kBufferSize - 4;

// Status word of a response.
inline constexpr std::uint32_t kStatusSuccess = 0;
inline constexpr std::uint32_t kStatusAccessFailed = 1;

// A text result ends at the first zero code unit or after this many code units.
inline constexpr std::size_t kMaxTextUnits = 2040;

inline constexpr int kMaxAdapters = 96;

enum class Command : std::uint32_t {
    DriverVersion = 7,
    ReadRegister = 8,
    WriteRegister = 9,
    ReadPhy = 10,
    WritePhy = 11,
    RxStatistics = 12,
    TxStatistics = 13,
    SetLinkMode = 16,
    AdapterList = 17,
    AdapterLocation = 18,
    AdapterRegistryKey = 19,
    AdapterPdoName = 20,
    AdapterPort = 21,
    SetLinkState = 22,
    // The access service of the linux flavour only: USB autosuspend of the dongle's USB device. Argument 0
    // reads it, 1 sets it to the payload word (1 autosuspend, 0 never suspend); the word at the result
    // offset is the state read back. The Windows driver and the emulator do not know it (status 1).
    UsbAutosuspend = 64,
};

}  // namespace protocol

// Windows system error codes that the program looks at.
namespace syserr {
inline constexpr std::uint32_t kFileNotFound = 2;        // ERROR_FILE_NOT_FOUND
inline constexpr std::uint32_t kAccessDenied = 5;        // ERROR_ACCESS_DENIED
inline constexpr std::uint32_t kGenFailure = 31;         // ERROR_GEN_FAILURE
inline constexpr std::uint32_t kOperationAborted = 995;  // ERROR_OPERATION_ABORTED
}  // namespace syserr

// Sent unchanged as the payload of SetLinkMode.
enum class LinkMode : std::uint32_t {
    Auto = 0,
    Plca = 1,
    Csma = 2,
};

struct Statistics
{
    std::array<std::uint32_t, 12> tx{};
    std::array<std::uint32_t, 10> rx{};
    std::uint32_t unavailable = 0;
};

// The four parts of a driver version, in the order they are printed ("%1.%2.%3.%4").
struct VersionNumber
{
    std::array<std::uint32_t, 4> parts{};
};

inline constexpr char kRegistryDriver[] = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\%1";
inline constexpr char kRegistryNetwork[] =
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\%1\\Connection";
inline constexpr char kDriverDescription[] = "DriverDesc";
inline constexpr char kDriverVersion[] = "DriverVersion";
inline constexpr char kDriverSleepPhy[] = "SleepPhyOnLinkDown";
inline constexpr char kDriverSuspend[] = "*SelectiveSuspend";
inline constexpr char kDriverNetCfg[] = "NetCfgInstanceId";
inline constexpr char kNetworkName[] = "Name";

}  // namespace lan9500
