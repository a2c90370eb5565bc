/*
 * Decides from the driver index alone, under a compile-time switch, whether a dongle is reached
 * through the Linux kernel, and supplies the translated text on what such a dongle lacks.
 */
#include "dongle/kerneldongle.h"

#include <QCoreApplication>

namespace {

// The first driver index of the dongles that the access service lists (see lan9500/linux).
constexpr int kFirstKernelIndex = 64;

}  // namespace

bool reachedThroughKernel(int index)
{
#ifdef TARVIK_KERNEL_DONGLES
    // With the first index at 64, dongle 64 counts and 63 does not; neither does a negative index.
    return index >= kFirstKernelIndex;
#else
    // Both names are read only in the other branch, so they are marked as unused here to keep the
    // compiler quiet.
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
        "- Linux has no option to sleep the PHY when the link is down; the power-saving check skips it. "
        "\"Selective Suspend\" stands for the dongle's USB autosuspend, which the check turns off through "
        "Tarvik's access service.\n"
        "- Statistics that Linux does not count are not shown.\n"
        "- The IPv4 address is read from the kernel and set through NetworkManager; an interface that "
        "NetworkManager does not manage is shown read-only.");
}
