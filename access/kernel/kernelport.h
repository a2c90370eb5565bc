#pragma once

// The kernel calls that reach a dongle on Linux, behind one small interface so that the tests can put a
// stand-in of the kernel in its place. Plain C++ (no Qt): the access service links nothing else.
//
// Every call returns 0 or the errno the kernel gave.

#include <cstdint>
#include <string>

namespace kernel {

// What ETHTOOL_GDRVINFO tells about the driver bound to an interface.
struct DriverInfo
{
    std::string driver;    // the kernel driver's name
    std::string version;   // the kernel release for drivers built into it
    std::string busInfo;   // "usb-BUS-PATH"
    std::string firmware;  // often empty
};

// MII register access bits: a PHY address with this bit set asks for Clause 45, which the tool never does.
inline constexpr std::uint16_t kClause45Flag = 0x8000;

class KernelPort
{
public:
    virtual ~KernelPort() = default;

    // SIOCGMIIREG / SIOCSMIIREG on the interface's MDIO bus (CAP_NET_ADMIN).
    virtual int miiRead(const std::string& interface, std::uint16_t phy, std::uint16_t reg, std::uint16_t& value) = 0;
    virtual int miiWrite(const std::string& interface, std::uint16_t phy, std::uint16_t reg, std::uint16_t value) = 0;
    // ETHTOOL_GDRVINFO (no privilege).
    virtual int driverInfo(const std::string& interface, DriverInfo& info) = 0;
    // IFF_UP of the interface: read (no privilege) and set (SIOCSIFFLAGS, CAP_NET_ADMIN).
    virtual int interfaceUp(const std::string& interface, bool& up) = 0;
    virtual int setInterfaceUp(const std::string& interface, bool up) = 0;
    // Whether the interface exists (it goes when its dongle is unplugged).
    virtual bool present(const std::string& interface) = 0;
    // Writes `value` into a sysfs attribute file (not through a symbolic link). The files the service writes
    // (a USB device's power/control) belong to root: the running kernel's port raises CAP_DAC_OVERRIDE for
    // this one write when the service holds it.
    virtual int writeAttribute(const std::string& path, const std::string& value);
};

// The running kernel.
class SystemKernel final : public KernelPort
{
public:
    int miiRead(const std::string& interface, std::uint16_t phy, std::uint16_t reg, std::uint16_t& value) override;
    int miiWrite(const std::string& interface, std::uint16_t phy, std::uint16_t reg, std::uint16_t value) override;
    int driverInfo(const std::string& interface, DriverInfo& info) override;
    int interfaceUp(const std::string& interface, bool& up) override;
    int setInterfaceUp(const std::string& interface, bool up) override;
    bool present(const std::string& interface) override;
    int writeAttribute(const std::string& path, const std::string& value) override;
};

}  // namespace kernel
