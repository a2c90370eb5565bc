#pragma once

#include <QString>

namespace emu {

// Names inside the device directory, shared by the emulator, its netsh stand-in and the tests.
inline constexpr char kDeviceSocketName[] = "LAN9500_IOCTL";
inline constexpr char kControlSocketName[] = "control";
inline constexpr char kRegistryFileName[] = "registry.ini";
inline constexpr char kNoAdminFileName[] = "registry.noadmin";

// The device directory: TARVIK_DEVICE_DIR, else $XDG_RUNTIME_DIR/tarvik, else /tmp/tarvik-<uid>.
QString defaultDeviceDir();

// One exchange on the control socket of the emulator in `dir`: sends `line`, returns the answer line
// without its line end. On failure (no emulator, time-out) returns an empty text and fills `error`.
QString controlExchange(const QString& dir, const QString& line, int timeoutMs = 5000, QString* error = nullptr);

}  // namespace emu
