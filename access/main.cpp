// tarvik-access: the access service that lets Tarvik reach real dongles through the Linux kernel without
// running the program itself with a privilege. It holds CAP_NET_ADMIN (and CAP_DAC_OVERRIDE for the writes of
// a dongle's USB power/control file, raised for those alone) and nothing else, answers only the
// members of its group through a Unix socket in a folder closed to others, and speaks the driver's
// device-control framing: to the program it is the driver. Each request is checked before the kernel sees
// it and logged on standard error (the journal, under systemd).
//
//   tarvik-access [--dir FOLDER] [--group NAME|GID] [--driver NAME]... [--sysfs FOLDER]

#include "kernel/kernelport.h"
#include "service/accessfolder.h"
#include "service/handler.h"
#include "service/server.h"

#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

// The group by name or number; false when there is none.
bool groupId(const std::string& text, gid_t& gid)
{
    if (const group* entry = ::getgrnam(text.c_str())) {
        gid = entry->gr_gid;
        return true;
    }
    char* end = nullptr;
    const unsigned long number = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || number > 0x7FFFFFFFul)
        return false;
    gid = gid_t(number);
    return true;
}

// Gives up every capability but CAP_NET_ADMIN and CAP_DAC_OVERRIDE, for good (also across exec, which the
// service never does). CAP_NET_ADMIN stays effective; CAP_DAC_OVERRIDE only permitted, raised for the one
// write of a dongle's USB power/control file (kernel::SystemKernel::writeAttribute). Returns whether
// CAP_NET_ADMIN is held.
bool keepOnlyNetAdmin()
{
    for (int cap = 0; cap <= 63; ++cap)
        if (cap != CAP_NET_ADMIN && cap != CAP_DAC_OVERRIDE)
            ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);  // refused without CAP_SETPCAP: nothing to drop then
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    const std::uint32_t netAdmin = 1u << CAP_NET_ADMIN;
    const std::uint32_t dacOverride = 1u << CAP_DAC_OVERRIDE;
    const bool held = (data[0].permitted & netAdmin) != 0;
    data[0].permitted &= netAdmin | dacOverride;
    data[0].effective = data[0].permitted & netAdmin;
    data[0].inheritable = 0;
    data[1] = {};
    ::syscall(SYS_capset, &header, data);
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    return held;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: tarvik-access [--dir FOLDER] [--group NAME|GID] [--driver NAME]... [--sysfs FOLDER]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string folder = service::accessFolder();
    std::string groupName = service::kDefaultGroup;
    service::Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (option == "--dir")
            folder = value;
        else if (option == "--group")
            groupName = value;
        else if (option == "--driver")
            settings.drivers.push_back(value);
        else if (option == "--sysfs")
            settings.sysfs = value;
        else
            return usage();
    }
    gid_t group = 0;
    if (!groupId(groupName, group)) {
        std::fprintf(stderr, "tarvik-access: there is no group %s (create it: addgroup --system %s)\n",
                     groupName.c_str(), groupName.c_str());
        return 1;
    }
    std::string error;
    const int listener = service::listenIn(folder, group, error);
    if (listener < 0) {
        std::fprintf(stderr, "tarvik-access: %s\n", error.c_str());
        return 1;
    }
    if (!keepOnlyNetAdmin())
        std::fprintf(stderr, "tarvik-access: warning: started without CAP_NET_ADMIN, the kernel will refuse the "
                             "PHY registers and the link\n");

    struct sigaction action
    {};
    action.sa_handler = requestStop;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::setvbuf(stderr, nullptr, _IOLBF, 0);
    std::fprintf(stderr, "tarvik-access: listening at %s/%s for group %u\n", folder.c_str(), service::kSocketName,
                 unsigned(group));
    settings.locks = folder + "/locks";
    settings.lockGroup = group;
    kernel::SystemKernel port;
    service::RequestHandler handler(port, settings);
    service::Server server(listener, handler, group, stderr);
    server.run(stopRequested);
    ::close(listener);
    std::fprintf(stderr, "tarvik-access: stopped\n");
    return 0;
}
