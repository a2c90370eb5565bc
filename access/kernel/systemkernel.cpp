/*
 * Carries out the port's calls on the running kernel: ioctl for registers, driver details and link
 * flags, and a plain file write for sysfs attributes. An ioctl method puts the interface name in a
 * request block, sends it through a socket opened for that method call alone, and hands results to
 * the caller only when the kernel reports success. The attribute write has two layers: the base
 * class does the file work, and the system port wraps it in an object that raises one capability
 * for that time.
 */
#include "kernel/kernelport.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/ethtool.h>
#include <linux/mii.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kernel {

namespace {

// A datagram socket for one call; closed on every path.
class ControlSocket
{
public:
    ControlSocket()
        : fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {}
    ~ControlSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    // 0 or errno.
    int call(unsigned long request, ifreq& ifr) const
    {
        // The constructor cannot report a failed socket, so the failure surfaces here through
        // errno. The call must therefore follow construction directly, before anything else
        // changes errno. EIO replaces an errno of 0, which would read as success.
        if (fd < 0)
            return errno != 0 ? errno : EIO;
        return ::ioctl(fd, request, &ifr) == 0 ? 0 : errno;
    }

private:
    int fd;
};

// The request block naming an interface; false when the name cannot be one.
bool named(ifreq& ifr, const std::string& interface)
{
    // Zeroing also supplies the terminator after the name. IFNAMSIZ is 16 with the terminator, so
    // the 15 characters of "enx00800f123456" just fit; a longer name is refused, because a
    // shortened one could match another interface.
    std::memset(&ifr, 0, sizeof ifr);
    if (interface.empty() || interface.size() >= IFNAMSIZ || interface.find('/') != std::string::npos)
        return false;
    std::memcpy(ifr.ifr_name, interface.data(), interface.size());
    return true;
}

mii_ioctl_data miiData(const ifreq& ifr)
{
    // The MII calls keep their data inside the request's union and not behind a pointer. Copying
    // the bytes avoids reading the union through an unrelated type.
    mii_ioctl_data data;
    std::memcpy(&data, &ifr.ifr_ifru, sizeof data);
    return data;
}

void setMiiData(ifreq& ifr, const mii_ioctl_data& data)
{
    std::memcpy(&ifr.ifr_ifru, &data, sizeof data);
}

// One MII register call on the interface: `data` goes in and holds what the kernel answered. 0 or errno.
int miiCall(const std::string& interface, unsigned long request, mii_ioctl_data& data)
{
    ifreq ifr;
    if (!named(ifr, interface))
        return ENODEV;
    setMiiData(ifr, data);
    const int error = ControlSocket().call(request, ifr);
    // On failure the caller's data stays as it was sent in.
    if (error == 0)
        data = miiData(ifr);
    return error;
}

std::string fixedText(const char* text, std::size_t size)
{
    // A fixed-width field that is completely full may have no terminator, so the search stops at
    // the field's size.
    return std::string(text, ::strnlen(text, size));
}

}  // namespace

int SystemKernel::miiRead(const std::string& interface, std::uint16_t phy, std::uint16_t reg, std::uint16_t& value)
{
    mii_ioctl_data data{.phy_id = phy, .reg_num = reg, .val_in = 0, .val_out = 0};
    const int error = miiCall(interface, SIOCGMIIREG, data);
    if (error == 0)
        value = data.val_out;
    return error;
}

int SystemKernel::miiWrite(const std::string& interface, std::uint16_t phy, std::uint16_t reg, std::uint16_t value)
{
    mii_ioctl_data data{.phy_id = phy, .reg_num = reg, .val_in = value, .val_out = 0};
    return miiCall(interface, SIOCSMIIREG, data);
}

int SystemKernel::driverInfo(const std::string& interface, DriverInfo& info)
{
    ifreq ifr;
    if (!named(ifr, interface))
        return ENODEV;
    ethtool_drvinfo drvinfo{};
    drvinfo.cmd = ETHTOOL_GDRVINFO;
    // Unlike the MII calls, ethtool follows a pointer: drvinfo must stay alive until the call has
    // returned.
    ifr.ifr_data = reinterpret_cast<char*>(&drvinfo);
    const int error = ControlSocket().call(SIOCETHTOOL, ifr);
    if (error != 0)
        return error;
    info.driver = fixedText(drvinfo.driver, sizeof drvinfo.driver);
    info.version = fixedText(drvinfo.version, sizeof drvinfo.version);
    info.busInfo = fixedText(drvinfo.bus_info, sizeof drvinfo.bus_info);
    info.firmware = fixedText(drvinfo.fw_version, sizeof drvinfo.fw_version);
    return 0;
}

int SystemKernel::interfaceUp(const std::string& interface, bool& up)
{
    ifreq ifr;
    if (!named(ifr, interface))
        return ENODEV;
    const int error = ControlSocket().call(SIOCGIFFLAGS, ifr);
    if (error == 0)
        up = (ifr.ifr_flags & IFF_UP) != 0;
    return error;
}

int SystemKernel::setInterfaceUp(const std::string& interface, bool up)
{
    ifreq ifr;
    if (!named(ifr, interface))
        return ENODEV;
    const ControlSocket socket;
    // SIOCSIFFLAGS takes the whole flag word, so the current flags are read first and only IFF_UP
    // is changed; sending IFF_UP alone would also ask to clear flags such as IFF_PROMISC. The name
    // in ifr serves both calls.
    if (const int error = socket.call(SIOCGIFFLAGS, ifr); error != 0)
        return error;
    // Already in the wanted state, so no privileged call is made and the request succeeds even
    // without CAP_NET_ADMIN.
    if (((ifr.ifr_flags & IFF_UP) != 0) == up)
        return 0;
    ifr.ifr_flags = static_cast<short>(up ? (ifr.ifr_flags | IFF_UP) : (ifr.ifr_flags & ~IFF_UP));
    return socket.call(SIOCSIFFLAGS, ifr);
}

bool SystemKernel::present(const std::string& interface)
{
    ifreq ifr;
    return named(ifr, interface) && ::if_nametoindex(ifr.ifr_name) != 0;
}

int KernelPort::writeAttribute(const std::string& path, const std::string& value)
{
    // Without O_CREAT a missing attribute is an error and never a new file. O_NOFOLLOW guards only
    // the last component of the path.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const ssize_t written = ::write(fd, value.data(), value.size());
    // Worked out before close, which may change errno. A short write becomes EIO and is not
    // continued, because sysfs takes each write call as a value of its own.
    const int error = written < 0 ? errno : (std::size_t(written) != value.size() ? EIO : 0);
    ::close(fd);
    return error;
}

namespace {

// CAP_DAC_OVERRIDE in the effective set while the object lives, when it is permitted (the service keeps it
// permitted only, for the writes of root's sysfs files); without it the write meets the file's own rights.
class DacOverride
{
public:
    DacOverride() { raised = set(true); }
    ~DacOverride()
    {
        if (raised)
            set(false);
    }
    DacOverride(const DacOverride&) = delete;
    DacOverride& operator=(const DacOverride&) = delete;

private:
    static bool set(bool on)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 spreads the capability bits over two words, and CAP_DAC_OVERRIDE lies in the
        // first. capset replaces the sets as a whole, so capget fills them first and the other
        // capabilities go back unchanged.
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) != 0)
            return false;
        const std::uint32_t bit = 1u << CAP_DAC_OVERRIDE;
        if (on && (data[0].permitted & bit) == 0)
            return false;
        // Returning false here also keeps the destructor from dropping a capability that was
        // already effective before this object was made.
        if (on == ((data[0].effective & bit) != 0))
            return false;  // nothing to change, nothing to undo
        data[0].effective = on ? (data[0].effective | bit) : (data[0].effective & ~bit);
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    bool raised = false;
};

}  // namespace

int SystemKernel::writeAttribute(const std::string& path, const std::string& value)
{
    // The object needs its name: an unnamed temporary would be destroyed at the end of this
    // statement, before the file is opened. As it stands, the capability is lowered after the
    // write and before the caller goes on.
    DacOverride privilege;
    return KernelPort::writeAttribute(path, value);
}

}  // namespace kernel
