#pragma once

// The dongles the kernel has bound, found in sysfs, and what sysfs tells about them: carrier and the
// interface statistics. No driver's or maker's name is known here: an adapter is a USB network interface
// with an attached PHY, and the caller may narrow the list by kernel driver name.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kernel {

struct KernelAdapter
{
    std::string interface;         // e.g. "enx00800f123456"
    std::string driver;            // the kernel driver's name, as bound
    std::string usbDevice;         // the USB device's sysfs name, e.g. "1-2.4"
    std::uint16_t phyAddress = 0;  // the attached PHY's address on the interface's MDIO bus (0..31)
};

// Every USB network interface below `sysfs`/class/net with an attached PHY, sorted by name. `drivers`
// empty: any driver; else only interfaces bound to one of them.
std::vector<KernelAdapter> findAdapters(const std::string& sysfs, const std::vector<std::string>& drivers);

// The PHY address from the name of an attached PHY's device ("<bus id>:<address in hex>"); -1 when the
// name has none or it is above 31.
int phyAddressFromDeviceName(const std::string& name);

// Whether the interface has a carrier. Returns 0 or errno (ENODEV: the interface is gone). A down
// interface has no carrier.
int readCarrier(const std::string& sysfs, const std::string& interface, bool& carrier);

// The power/control file of the adapter's USB device: "auto" lets the device suspend when idle (USB
// autosuspend, the nearest thing to the Windows driver's selective suspend), "on" keeps it awake. Found from
// the listed adapter alone, never from a path a client gave: the interface's device must still resolve to
// the USB device that was listed for it, below sysfs's own devices tree, and the file must be a regular
// file. Returns 0 or errno (ENODEV: the interface or its USB device is gone).
int usbPowerControlFile(const std::string& sysfs, const KernelAdapter& adapter, std::string& path);

// Reads a power/control file: `autosuspend` true for "auto", false for "on". EINVAL for anything else.
int readAutosuspend(const std::string& path, bool& autosuspend);

// The counters the program shows, in its order: 10 transmit counters, then 8 receive counters.
enum Counter : int {
    TxGoodFrames,
    TxPauseFrames,
    TxSingleCollisions,
    TxMultipleCollisions,
    TxExcessiveCollisions,
    TxLateCollisions,
    TxBufferUnderruns,
    TxExcessiveDeferrals,
    TxCarrierErrors,
    TxBadFrames,
    RxGoodFrames,
    RxCrcErrors,
    RxRuntFrames,
    RxAlignmentErrors,
    RxFrameTooLong,
    RxLateCollisions,
    RxBadFrames,
    RxFifoDropped,
    CounterCount
};
inline constexpr int kTxCounters = 10;

struct Counters
{
    std::array<std::uint32_t, CounterCount> values{};
    std::uint32_t unavailable = 0;  // bit i set: Linux does not keep counter i
};

// The statistics of the interface from sysfs (the low 32 bits of each). Counters that Linux does not keep
// for these adapters are marked unavailable, never given as 0; a kept counter whose file cannot be read is
// unavailable too. Returns 0 or errno (ENODEV: the interface is gone).
int readCounters(const std::string& sysfs, const std::string& interface, Counters& counters);

}  // namespace kernel
