#pragma once

// Platform seam of the driver's device-control exchange. Kept free of Qt: the Windows side is
// plain Win32 (win/devicefile_win.cpp), the emulated one talks to the emulated driver's socket
// (emulated/devicefile_emulated.cpp).

#include "base/errorcode.h"

#include <cstdint>
#include <memory>
#include <string>

namespace lan9500::device {

// Breaks off the blocking control() call of one exchange from another thread. On Windows it is
// the handle of the thread inside the call; elsewhere it stands for the socket the call waits on.
class CancelHandle
{
public:
    virtual ~CancelHandle() = default;
    virtual void cancel() = 0;
};

// The device, opened for one exchange; the destructor closes it.
class DeviceFile
{
public:
    virtual ~DeviceFile() = default;

    // Opens a handle for cancelling the call that the current thread is about to make.
    // May return null when the system refuses; the exchange then cannot be cancelled.
    virtual std::unique_ptr<CancelHandle> openCancelHandle() = 0;

    // Sends `inputSize` bytes of `buffer` with the control code and lets the driver write up to
    // `outputSize` bytes back into the same buffer. Blocks. Returns 0 or a Windows system error
    // code (995 when cancelled).
    virtual std::uint32_t control(std::uint32_t code, unsigned char* buffer, std::uint32_t inputSize,
                                  std::uint32_t outputSize) = 0;
};

// Opens the device. On failure returns null and sets `error` to the system error code.
std::unique_ptr<DeviceFile> openDevice(std::uint32_t& error);

// Exclusive use of one adapter among all processes of this machine, for a sequence of exchanges
// that must not be split (a Clause 45 access, a write and its read-back). Each flavour brings its
// own: a named mutex on Windows, a lock file beside the device socket where the device is
// emulated. The destructor releases it, and so does the end of the process that holds it.
class AdapterLock
{
public:
    enum class Outcome {
        Taken,   // the lock is held now
        Busy,    // another holder kept it for the whole wait
        Failed,  // the system refused; `error` holds its code
    };

    virtual ~AdapterLock() = default;

    // Takes the lock, waiting at most `waitMs` milliseconds for another holder to release it
    // (0: one attempt). Taking it again while it is held is not allowed.
    virtual Outcome acquire(std::uint32_t waitMs, std::uint32_t& error) = 0;
};

// Opens the lock of an adapter index (0 or more), not taken yet. On failure returns null and sets
// `error` to a system error code of opening the device (2 when the device is not there, 5 when
// access is refused): the lock belongs to the device.
std::unique_ptr<AdapterLock> openAdapterLock(int adapter, std::uint32_t& error);

// One watch per dongle among all programs of this machine: the lock that a watch of an adapter holds while it
// runs, taken without waiting (acquire(0, ...)). Each flavour brings its own: a named mutex on Windows, a lock
// file beside the adapter's lock elsewhere. On failure returns null and sets `error`.
std::unique_ptr<AdapterLock> openWatchLock(int adapter, std::uint32_t& error);

// The file of an adapter's watch lock, where its holder leaves its process id for the next one who asks; empty
// where the lock is no file.
std::string watchLockPath(int adapter);

// Kind of a system error code of this platform (0 is None).
ErrorCode errorCode(std::uint32_t systemError);

// The system's message text for an error code (untrimmed), empty when the system has none.
std::u16string systemMessageText(std::uint32_t code);

}  // namespace lan9500::device
