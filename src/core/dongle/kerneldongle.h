#pragma once

// Dongles that the Linux kernel has bound (the linux flavour), and what the program cannot do with them
// there. Elsewhere no dongle is one.

#include <QString>

// Whether the dongle at a driver index is reached through the Linux kernel.
bool reachedThroughKernel(int index);

// What Linux cannot give for such a dongle, in plain words, for the window where the user meets it.
QString kernelDongleLimits();
