#pragma once

#include "lan9500/emulated/devicefolder.h"

#include <QString>

namespace emu {

// Names inside the device directory, shared by the emulator, its netsh stand-in and the tests.
inline constexpr const char* kDeviceSocketName = lan9500::device::kDeviceSocketName;
inline constexpr char kControlSocketName[] = "control";
inline constexpr const char* kRegistryFileName = lan9500::device::kRegistryFileName;
inline constexpr const char* kNoAdminFileName = lan9500::device::kNoAdminFileName;

// The device directory: TARVIK_DEVICE_DIR, else $XDG_RUNTIME_DIR/tarvik, else /tmp/tarvik-<uid>.
QString defaultDeviceDir();

// One exchange on the control socket of the emulator in `dir`: sends `line`, returns the answer line
// without its line end. On failure (no emulator, time-out) returns an empty text and fills `error`.
QString controlExchange(const QString& dir, const QString& line, int timeoutMs = 5000, QString* error = nullptr);

}  // namespace emu
