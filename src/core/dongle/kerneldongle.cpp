#include "dongle/kerneldongle.h"

#include <QCoreApplication>

namespace {

// The first driver index of the dongles that the access service lists (see lan9500/linux).
constexpr int kFirstKernelIndex = 64;

}  // namespace

bool reachedThroughKernel(int index)
{
#ifdef TARVIK_KERNEL_DONGLES
    return index >= kFirstKernelIndex;
#else
    Q_UNUSED(index);
    Q_UNUSED(kFirstKernelIndex);
    return false;
#endif
}

QString kernelDongleLimits()
{
    return QCoreApplication::translate(
        "KernelDongle",
        "This dongle is reached through the Linux kernel. Its PHY registers, link and statistics work as usual; "
        "what Linux does not give is left out:\n\n"
        "- The driver's power saving options: Linux has no option to sleep the PHY when the link is down, and "
        "the USB autosuspend of the dongle (the nearest thing to selective suspend) can only be changed by the "
        "administrator (its power/control file in sysfs).\n"
        "- Statistics that Linux does not count are not shown.\n"
        "- The IPv4 address is set with the system's network settings (NetworkManager), not here.");
}
