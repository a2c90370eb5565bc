#include "lan9500/devicefile.h"
#include "lan9500/protocol.h"

#include <windows.h>

#include <string>

namespace lan9500::device {

namespace {

class WinCancelHandle final : public CancelHandle
{
public:
    explicit WinCancelHandle(HANDLE thread)
        : thread(thread)
    {}
    ~WinCancelHandle() override { CloseHandle(thread); }
    WinCancelHandle(const WinCancelHandle&) = delete;
    WinCancelHandle& operator=(const WinCancelHandle&) = delete;

    // The result is not examined: if the call already returned there is nothing to cancel.
    void cancel() override { CancelSynchronousIo(thread); }

private:
    HANDLE thread;
};

class WinDeviceFile final : public DeviceFile
{
public:
    explicit WinDeviceFile(HANDLE device)
        : device(device)
    {}
    ~WinDeviceFile() override { CloseHandle(device); }
    WinDeviceFile(const WinDeviceFile&) = delete;
    WinDeviceFile& operator=(const WinDeviceFile&) = delete;

    std::unique_ptr<CancelHandle> openCancelHandle() override
    {
        // THREAD_TERMINATE (0x0001) is the right that CancelSynchronousIo needs.
        HANDLE thread = OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId());
        if (!thread)
            return nullptr;
        return std::make_unique<WinCancelHandle>(thread);
    }

    std::uint32_t control(std::uint32_t code, unsigned char* buffer, std::uint32_t inputSize,
                          std::uint32_t outputSize) override
    {
        DWORD returned = 0;
        if (DeviceIoControl(device, code, buffer, inputSize, buffer, outputSize, &returned, nullptr))
            return 0;
        // A failed call must never read as success, even without a last error.
        const DWORD error = GetLastError();
        return error != 0 ? error : ERROR_GEN_FAILURE;
    }

private:
    HANDLE device;
};

}  // namespace

std::unique_ptr<DeviceFile> openDevice(std::uint32_t& error)
{
    HANDLE device = CreateFileA(protocol::kDevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return nullptr;
    }
    error = 0;
    return std::make_unique<WinDeviceFile>(device);
}

namespace {

// A named mutex in the global namespace, so that every session of the machine shares it (creating
// it there needs the administrator rights that opening the driver needs too). A mutex belongs to
// the thread that took it: the exchanges of a sequence all run on one thread, which also releases
// it. The system releases a mutex whose owner ended (the next wait reports it abandoned).
class WinAdapterLock final : public AdapterLock
{
public:
    explicit WinAdapterLock(HANDLE mutex)
        : mutex(mutex)
    {}
    ~WinAdapterLock() override
    {
        if (held)
            ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    WinAdapterLock(const WinAdapterLock&) = delete;
    WinAdapterLock& operator=(const WinAdapterLock&) = delete;

    Outcome acquire(std::uint32_t waitMs, std::uint32_t& error) override
    {
        switch (WaitForSingleObject(mutex, waitMs)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:  // the last holder ended inside its sequence: the next one starts afresh
            held = true;
            return Outcome::Taken;
        case WAIT_TIMEOUT:
            return Outcome::Busy;
        default: {
            const DWORD code = GetLastError();
            error = code != 0 ? code : ERROR_GEN_FAILURE;
            return Outcome::Failed;
        }
        }
    }

private:
    HANDLE mutex;
    bool held = false;
};

// The machine-wide mutex of that name, created when no process has it yet.
std::unique_ptr<AdapterLock> openNamedLock(const std::wstring& name, std::uint32_t& error)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex) {
        const DWORD code = GetLastError();
        error = code != 0 ? code : ERROR_GEN_FAILURE;
        return nullptr;
    }
    error = 0;
    return std::make_unique<WinAdapterLock>(mutex);
}

}  // namespace

std::unique_ptr<AdapterLock> openAdapterLock(int adapter, std::uint32_t& error)
{
    return openNamedLock(L"Global\\TarvikLan9500Adapter" + std::to_wstring(adapter), error);
}

std::unique_ptr<AdapterLock> openWatchLock(int adapter, std::uint32_t& error)
{
    return openNamedLock(L"Global\\TarvikLan9500Watch" + std::to_wstring(adapter), error);
}

// A mutex has no file to leave the holder's process id in.
std::string watchLockPath(int)
{
    return std::string();
}

ErrorCode errorCode(std::uint32_t systemError)
{
    switch (systemError) {
    case ERROR_SUCCESS:
        return ErrorCode::None;
    case ERROR_OPERATION_ABORTED:
        return ErrorCode::Aborted;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ErrorCode::NotFound;
    case ERROR_ACCESS_DENIED:
        return ErrorCode::AccessDenied;
    default:
        return ErrorCode::DeviceFailure;
    }
}

std::u16string systemMessageText(std::uint32_t code)
{
    LPWSTR text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::u16string out;
    if (length > 0 && text)
        out.assign(reinterpret_cast<const char16_t*>(text), length);
    if (text)
        LocalFree(text);
    return out;
}

}  // namespace lan9500::device
