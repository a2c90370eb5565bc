#pragma once

// Details of the emulated device, exposed for tests and tools on systems without the Windows
// driver. Free of Qt, like the device seam itself.

#include "lan9500/emulated/devicefolder.h"

#include <cstdint>
#include <memory>
#include <string>

namespace lan9500::device {

class DeviceFile;

// Codes with this bit set carry a POSIX errno in their low bits (Windows reserves bit 29 for
// application-defined codes, so they never collide with system codes).
inline constexpr std::uint32_t kErrnoFlag = 0x20000000;

// Opens a device socket that speaks the driver's framing (the emulator's, or the access service's for
// dongles the Linux kernel has bound). Errors as for openDevice().
std::unique_ptr<DeviceFile> openDeviceAt(const std::string& path, std::uint32_t& error);

// Path of the device socket inside deviceDirectory().
std::string deviceSocketPath();

// Path of the lock file of an adapter index, beside the device socket.
std::string adapterLockPath(int adapter);

// Maps an errno of opening the device socket to the Windows code that opening the real device
// would give: missing or refusing socket -> 2, permission -> 5.
std::uint32_t systemErrorFromOpenErrno(int error);

// Maps an errno of the exchange itself (send/receive) to a system error code.
std::uint32_t systemErrorFromIoErrno(int error);

}  // namespace lan9500::device
