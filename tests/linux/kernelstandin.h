#pragma once

// A stand-in for the kernel's side of a dongle on Linux, over the emulator's PHY model: what the MII and
// interface ioctls answer, with the behaviours of the USB driver that the real code must cope with
// (EINVAL while the interface is down, EPERM without the capability, ENODEV once unplugged and reads of 0
// with success while the unplug is under way, writes that report success and do not take).

#include "core/phy.h"
#include "kernel/kernelport.h"

#include <map>
#include <memory>
#include <string>

class KernelStandIn final : public kernel::KernelPort
{
public:
    struct Interface
    {
        std::uint16_t phyAddress = 1;
        bool up = true;
        bool unplugging = false;  // reads answer 0 with success, writes vanish
        bool gone = false;        // ENODEV
        bool dropWrites = false;  // writes report success and change nothing
        kernel::DriverInfo info{"stand-in", "6.1.0-18-amd64", "usb-0000:00:14.0-2", ""};
        std::unique_ptr<emu::PhyModel> phy = std::make_unique<emu::PhyModel>();
    };

    Interface& add(const std::string& name, std::uint16_t phyAddress = 1);
    Interface& at(const std::string& name) { return interfaces.at(name); }

    bool capability = true;    // CAP_NET_ADMIN of the caller
    int clause45Requests = 0;  // MII calls that carried the Clause 45 flag
    int miiCalls = 0;

    int miiRead(const std::string& interface, std::uint16_t phy, std::uint16_t reg, std::uint16_t& value) override;
    int miiWrite(const std::string& interface, std::uint16_t phy, std::uint16_t reg, std::uint16_t value) override;
    int driverInfo(const std::string& interface, kernel::DriverInfo& info) override;
    int interfaceUp(const std::string& interface, bool& up) override;
    int setInterfaceUp(const std::string& interface, bool up) override;
    bool present(const std::string& interface) override;

private:
    // The checks every MII call meets, in the kernel's order; 0 when the call reaches the driver.
    int miiGate(const std::string& interface, std::uint16_t phy, Interface*& target);

    std::map<std::string, Interface> interfaces;
};
