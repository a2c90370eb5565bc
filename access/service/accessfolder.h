#pragma once

// Where the access service listens: the one rule that the service and the program share. Header-only and
// free of Qt.

#include <cstdlib>
#include <string>

namespace service {

// The socket inside the service's folder: the same name as the driver's device, since it speaks its framing.
inline constexpr char kSocketName[] = "LAN9500_IOCTL";
inline constexpr char kDefaultFolder[] = "/run/tarvik-access";
inline constexpr char kDefaultGroup[] = "tarvik";

// TARVIK_ACCESS_DIR, else /run/tarvik-access.
inline std::string accessFolder()
{
    const char* dir = std::getenv("TARVIK_ACCESS_DIR");
    return dir && *dir ? std::string(dir) : std::string(kDefaultFolder);
}

}  // namespace service
