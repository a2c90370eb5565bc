/*
 * Turns sysfs folders, links and one-line files into answers about USB network interfaces. The
 * walk over class/net builds the adapter records that the other lookups start from: the interface
 * name leads to carrier and statistics, and the recorded USB device name lets the power/control
 * lookup confirm that the same device is still behind that interface. Nothing is cached, so every
 * call reads sysfs afresh. A dongle can vanish between two reads, so presence is tested before a
 * lookup and in places again after it, which turns a misleading file error into ENODEV.
 */
#include "kernel/adapters.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kernel {

namespace fs = std::filesystem;

namespace {

// The name of the folder a link resolves to; empty when it does not resolve.
std::string linkTarget(const fs::path& link)
{
    std::error_code error;
    const fs::path target = fs::canonical(link, error);
    return error ? std::string() : target.filename().string();
}

// The first line of a sysfs file; false when it cannot be read (`error` set to the errno).
bool readLine(const fs::path& file, std::string& line, int& error)
{
    std::ifstream in(file);
    if (!in) {
        std::error_code exists;
        // A failed stream open gives no portable errno, so the path is probed: a file that exists
        // but did not open is reported as EACCES, anything else as ENOENT.
        error = fs::exists(file, exists) ? EACCES : ENOENT;
        return false;
    }
    if (!std::getline(in, line)) {
        // sysfs answers EINVAL for the carrier of a down interface: the read fails, the open does not.
        error = EINVAL;
        return false;
    }
    return true;
}

bool interfacePresent(const std::string& sysfs, const std::string& interface)
{
    std::error_code error;
    // The name must be a single path component. A slash, "." or ".." could lead the lookup out of
    // class/net, so such names count as absent.
    return !interface.empty() && interface.find('/') == std::string::npos && interface != "." && interface != ".." &&
           fs::is_directory(fs::path(sysfs) / "class/net" / interface, error);
}

// Counters Linux keeps for a USB network adapter, by their sysfs names. The others stay unavailable.
struct KeptCounter
{
    const char* file;
    Counter counter;
};
constexpr KeptCounter kKeptCounters[] = {
    {"tx_packets", TxGoodFrames},      {"tx_errors", TxBadFrames},     {"rx_packets", RxGoodFrames},
    {"rx_errors", RxBadFrames},        {"rx_crc_errors", RxCrcErrors}, {"rx_frame_errors", RxAlignmentErrors},
    {"rx_over_errors", RxFifoDropped},
};

}  // namespace

int phyAddressFromDeviceName(const std::string& name)
{
    // The last colon is the separator because a bus id may hold colons itself: "usb-001:005:1f"
    // leaves "1f", which is 31. "20" is 32 and gives -1, and so does "0x1", where parsing stops at
    // the x.
    const auto colon = name.rfind(':');
    if (colon == std::string::npos || colon + 1 >= name.size())
        return -1;
    unsigned address = 0;
    const char* first = name.data() + colon + 1;
    const char* last = name.data() + name.size();
    const auto [end, error] = std::from_chars(first, last, address, 16);
    if (error != std::errc() || end != last || address > 31)
        return -1;
    return int(address);
}

std::vector<KernelAdapter> findAdapters(const std::string& sysfs, const std::vector<std::string>& drivers)
{
    std::vector<KernelAdapter> found;
    std::error_code error;
    // An error ends the walk and keeps what was found so far; a missing class/net gives an empty
    // list.
    for (fs::directory_iterator it(fs::path(sysfs) / "class/net", error), end; !error && it != end;
         it.increment(error)) {
        const fs::path net = it->path();
        // A virtual interface has no device link, so its target is empty and it drops out here as
        // well.
        if (linkTarget(net / "device/subsystem") != "usb")
            continue;
        KernelAdapter adapter;
        adapter.interface = net.filename().string();
        adapter.driver = linkTarget(net / "device/driver");
        if (!drivers.empty() && std::find(drivers.begin(), drivers.end(), adapter.driver) == drivers.end())
            continue;
        const int phy = phyAddressFromDeviceName(linkTarget(net / "phydev"));
        if (phy < 0)
            continue;
        adapter.phyAddress = std::uint16_t(phy);
        std::error_code resolve;
        // The link leads to the folder of the USB interface, such as 1-2.4:1.0, and its parent
        // 1-2.4 is the USB device. If it does not resolve, usbDevice stays empty and
        // usbPowerControlFile later answers ENODEV.
        const fs::path usbInterface = fs::canonical(net / "device", resolve);
        if (!resolve)
            adapter.usbDevice = usbInterface.parent_path().filename().string();
        found.push_back(std::move(adapter));
    }
    std::sort(found.begin(), found.end(),
              [](const KernelAdapter& a, const KernelAdapter& b) { return a.interface < b.interface; });
    return found;
}

int readCarrier(const std::string& sysfs, const std::string& interface, bool& carrier)
{
    if (!interfacePresent(sysfs, interface))
        return ENODEV;
    std::string line;
    int error = 0;
    if (!readLine(fs::path(sysfs) / "class/net" / interface / "carrier", line, error)) {
        // EINVAL counts as "no carrier" and not as a failure. Another error may come from an
        // unplug since the first check, so presence is tested again.
        if (error != EINVAL)
            return interfacePresent(sysfs, interface) ? error : ENODEV;
        carrier = false;
        return 0;
    }
    carrier = line == "1";
    return 0;
}

int usbPowerControlFile(const std::string& sysfs, const KernelAdapter& adapter, std::string& path)
{
    // Cleared first, so that no old path is left in the caller's string after a failure.
    path.clear();
    if (!interfacePresent(sysfs, adapter.interface) || adapter.usbDevice.empty())
        return ENODEV;
    std::error_code error;
    const fs::path devices = fs::canonical(fs::path(sysfs) / "devices", error);
    if (error)
        return ENODEV;
    const fs::path usbInterface = fs::canonical(fs::path(sysfs) / "class/net" / adapter.interface / "device", error);
    if (error)
        return ENODEV;
    const fs::path usbDevice = usbInterface.parent_path();
    if (usbDevice.filename() != adapter.usbDevice)
        return ENODEV;  // no longer the device that was listed
    // The comparison goes by path component, so a sibling such as "devices2" does not pass for
    // "devices". The whole devices path must match and at least one component must follow it.
    const auto [inside, rest] = std::mismatch(devices.begin(), devices.end(), usbDevice.begin(), usbDevice.end());
    if (inside != devices.end() || rest == usbDevice.end())
        return EPERM;  // outside sysfs's devices tree
    const fs::path file = usbDevice / "power/control";
    // This looks at the entry itself and not at a link's target, so a symbolic link in place of
    // the control file gives EPERM.
    const fs::file_status status = fs::symlink_status(file, error);
    if (error || !fs::is_regular_file(status))
        return error ? ENOENT : EPERM;
    path = file.string();
    return 0;
}

int readAutosuspend(const std::string& path, bool& autosuspend)
{
    std::string line;
    int error = 0;
    if (!readLine(path, line, error))
        return error;
    if (line != "auto" && line != "on")
        return EINVAL;
    autosuspend = line == "auto";
    return 0;
}

int readCounters(const std::string& sysfs, const std::string& interface, Counters& counters)
{
    if (!interfacePresent(sysfs, interface))
        return ENODEV;
    counters = Counters{};
    // All 18 counters start as unavailable, mask 0x3FFFF, and each one that is read clears its
    // bit. With all seven kept files readable, 0xD1FE remains.
    counters.unavailable = (1u << CounterCount) - 1;
    const fs::path folder = fs::path(sysfs) / "class/net" / interface / "statistics";
    for (const KeptCounter& kept : kKeptCounters) {
        std::string line;
        int error = 0;
        if (!readLine(folder / kept.file, line, error))
            continue;
        std::uint64_t value = 0;
        const auto [end, parsed] = std::from_chars(line.data(), line.data() + line.size(), value);
        if (parsed != std::errc() || end != line.data() + line.size())
            continue;
        // Larger values wrap: 4294967301 is stored as 5.
        counters.values[kept.counter] = std::uint32_t(value);
        counters.unavailable &= ~(1u << kept.counter);
    }
    // An unplug during the loop only makes files unreadable, which would otherwise pass for
    // counters that are not kept.
    return interfacePresent(sysfs, interface) ? 0 : ENODEV;
}

}  // namespace kernel
