#pragma once

// The linux flavour: the emulator's dongles and the dongles that the Linux kernel has bound, side by side.
// Both speak the driver's framing: the emulator in the device folder, the access service (tarvik-access)
// in its own folder. Each exchange goes to the one that has its adapter index: the kernel's dongles have
// the indices from 64 on; the adapter list is the two lists together.

#include "lan9500/devicefile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace lan9500::device {

inline constexpr int kFirstKernelAdapter = 64;

inline bool isKernelAdapter(int adapter)
{
    return adapter >= kFirstKernelAdapter;
}

// The access service's socket: TARVIK_ACCESS_DIR, else /run/tarvik-access, then LAN9500_IOCTL.
std::string accessSocketPath();

// The device of this flavour. Fails with system error 2 only when neither the emulator nor the access
// service is there.
std::unique_ptr<DeviceFile> openRoutedDevice(std::uint32_t& error);

// The lock of a kernel dongle, shared by every user of the access service: the lock file that the service
// keeps for each of its dongles in its folder's "locks" folder (readable by its group, written by no client).
std::unique_ptr<AdapterLock> openKernelAdapterLock(int adapter, std::uint32_t& error);

// USB autosuspend of the kernel dongle on `interface`, through the access service, which finds the dongle's
// USB device itself: read, or first set when `set` is given. Returns 0 or a system error code (a failing
// status word of the service's answer: access denied); `autosuspend` is the state the service read back.
std::uint32_t kernelAutosuspend(const std::string& interface, const bool* set, bool& autosuspend);

// The text of an errno: what to do for the kernel's errors, else the system's text.
const char* kernelErrnoText(int error);

}  // namespace lan9500::device
