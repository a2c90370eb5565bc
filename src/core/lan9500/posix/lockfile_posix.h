#pragma once

// An adapter lock made of a lock file (flock), for every flavour that is not Windows. The flavour
// chooses the path; the lock is released when its file is closed, also by the end of the process.

#include "lan9500/devicefile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace lan9500::device {

// Turns an errno into the flavour's system error code.
using ErrnoMapping = std::uint32_t (*)(int);

// Opens (creating it when needed, mode 0600) the lock file at `path`. On failure returns null and
// sets `error` to the mapped errno of the failed open; a failing flock() is reported through the
// same mapping.
std::unique_ptr<AdapterLock> openLockFile(const std::string& path, ErrnoMapping mapping, std::uint32_t& error);

// Opens a lock file that someone else keeps, for reading only (enough for flock); never creates it.
std::unique_ptr<AdapterLock> openExistingLockFile(const std::string& path, ErrnoMapping mapping, std::uint32_t& error);

}  // namespace lan9500::device
