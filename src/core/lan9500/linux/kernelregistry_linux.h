#pragma once

// The registry values of a dongle that the Linux kernel has bound, made from what the kernel tells: the
// access service gives such a dongle the driver key "Linux\<interface>". Linux has no counterpart of the
// driver's "sleep the PHY on link down" option: that value is not there. "*SelectiveSuspend" stands for the
// dongle's USB autosuspend, read and set through the access service; nothing else is ever written.

#include "lan9500/registry.h"

#include <QString>

#include <memory>

namespace lan9500::registry {

// The store at a registry path of a kernel dongle; null when the path is not one.
std::unique_ptr<Store> openKernelStore(const QString& path);

}  // namespace lan9500::registry
