/*
 * Answers the kernel calls from a map of interfaces keyed by name, each with its own fault flags
 * and PHY model. Register reads and writes first pass miiGate, which counts the call and either
 * picks the error or hands back the interface; only then is the PHY reached. The flags are looked
 * at on every call, so a change made between two calls shows in the next one.
 */
#include "kernelstandin.h"

#include <cerrno>

// Adding a name again keeps its entry, flags and PHY, and changes only the address. The reference
// stays valid while more interfaces are added, as map nodes do not move.
KernelStandIn::Interface& KernelStandIn::add(const std::string& name, std::uint16_t phyAddress)
{
    Interface& added = interfaces[name];
    added.phyAddress = phyAddress;
    return added;
}

bool KernelStandIn::present(const std::string& interface)
{
    const auto it = interfaces.find(interface);
    return it != interfaces.end() && !it->second.gone && !it->second.unplugging;
}

int KernelStandIn::miiGate(const std::string& interface, std::uint16_t phy, Interface*& target)
{
    ++miiCalls;
    // The capability check comes first, then the device lookup, then the driver's own checks.
    if (!capability)
        return EPERM;
    const auto it = interfaces.find(interface);
    if (it == interfaces.end() || it->second.gone)
        return ENODEV;
    // Set before the last two checks, so callers must go by the return value and not by a non-null
    // target.
    target = &it->second;
    if (phy & kernel::kClause45Flag) {
        ++clause45Requests;
        return EOPNOTSUPP;  // as 6.12 answers a read; the older kernels do worse
    }
    // An interface that is both down and unplugging passes, so its reads give 0 with success
    // instead of EINVAL.
    if (!target->unplugging && !target->up)
        return EINVAL;
    return 0;
}

int KernelStandIn::miiRead(const std::string& interface, std::uint16_t phy, std::uint16_t reg, std::uint16_t& value)
{
    Interface* target = nullptr;
    if (const int error = miiGate(interface, phy, target); error != 0)
        return error;
    if (target->unplugging)
        value = 0;
    else if (phy != target->phyAddress)
        value = 0xFFFF;  // nobody answers at that address
    else
        value = target->phy->read(reg & 0x1F);  // the kernel wraps the register number
    return 0;
}

int KernelStandIn::miiWrite(const std::string& interface, std::uint16_t phy, std::uint16_t reg, std::uint16_t value)
{
    Interface* target = nullptr;
    if (const int error = miiGate(interface, phy, target); error != 0)
        return error;
    // A write to an address where no PHY sits is lost as well, still with 0 returned.
    if (!target->unplugging && !target->dropWrites && phy == target->phyAddress)
        target->phy->write(reg & 0x1F, value);
    return 0;
}

int KernelStandIn::driverInfo(const std::string& interface, kernel::DriverInfo& info)
{
    const auto it = interfaces.find(interface);
    if (it == interfaces.end() || it->second.gone)
        return ENODEV;
    info = it->second.info;
    return 0;
}

int KernelStandIn::interfaceUp(const std::string& interface, bool& up)
{
    const auto it = interfaces.find(interface);
    if (it == interfaces.end() || it->second.gone)
        return ENODEV;
    up = it->second.up;
    return 0;
}

int KernelStandIn::setInterfaceUp(const std::string& interface, bool up)
{
    const auto it = interfaces.find(interface);
    if (it == interfaces.end() || it->second.gone)
        return ENODEV;
    // The lookup comes first here, unlike in miiGate: without the capability an unknown name gives
    // ENODEV, not EPERM.
    if (!capability)
        return EPERM;
    it->second.up = up;
    it->second.phy->setCableLink(up);
    return 0;
}
