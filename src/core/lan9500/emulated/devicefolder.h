#pragma once

// Where the emulated device lives: the one rule that the program, the dongle emulator and its netsh
// stand-in share. Header-only and free of Qt, so that the emulator can build from it without linking
// the program's libraries.

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace lan9500::device {

// Name of the device socket inside the device folder.
inline constexpr char kDeviceSocketName[] = "LAN9500_IOCTL";
// The emulated registry, and the file whose presence means "not an administrator".
inline constexpr char kRegistryFileName[] = "registry.ini";
inline constexpr char kNoAdminFileName[] = "registry.noadmin";

// Folder of the emulated device: TARVIK_DEVICE_DIR, else $XDG_RUNTIME_DIR/tarvik, else
// /tmp/tarvik-<uid>.
inline std::string deviceDirectory()
{
    const char* dir = std::getenv("TARVIK_DEVICE_DIR");
    if (dir && *dir)
        return dir;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return std::string(runtime) + "/tarvik";
    return "/tmp/tarvik-" + std::to_string(::getuid());
}

}  // namespace lan9500::device
