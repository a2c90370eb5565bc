#include "lan9500/emulated/devicefile_emulated.h"

#include "lan9500/devicefile.h"
#include "lan9500/posix/lockfile_posix.h"
#ifdef TARVIK_KERNEL_DONGLES
#include "lan9500/linux/kerneldevice_linux.h"
#endif
#include "lan9500/protocol.h"

#include <QtEndian>

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace lan9500::device {

namespace {

void putU32(unsigned char* out, std::uint32_t v)
{
    qToLittleEndian<quint32>(v, out);
}

std::uint32_t getU32(const unsigned char* in)
{
    return qFromLittleEndian<quint32>(in);
}

// Frame header of a request: control code, input length, output length.
constexpr std::size_t kRequestHeader = 12;
// Frame header of a response: system error code, bytes returned.
constexpr std::size_t kResponseHeader = 8;

class PosixDeviceFile;

class PosixCancelHandle final : public CancelHandle
{
public:
    explicit PosixCancelHandle(PosixDeviceFile& file)
        : file(file)
    {}
    void cancel() override;

private:
    PosixDeviceFile& file;
};

class PosixDeviceFile final : public DeviceFile
{
public:
    explicit PosixDeviceFile(int fd)
        : fd(fd)
    {}
    ~PosixDeviceFile() override { ::close(fd); }

    std::unique_ptr<CancelHandle> openCancelHandle() override { return std::make_unique<PosixCancelHandle>(*this); }

    std::uint32_t control(std::uint32_t code, unsigned char* buffer, std::uint32_t inputSize,
                          std::uint32_t outputSize) override
    {
        unsigned char header[kRequestHeader];
        putU32(header, code);
        putU32(header + 4, inputSize);
        putU32(header + 8, outputSize);
        // Header and request in one send: the driver on the other side wakes once for the whole request.
        if (!sendAll(header, sizeof header, buffer, inputSize))
            return failure();

        // The answer's header, then the whole output buffer (anything less is a broken answer) unless the header
        // reports a system error: as few calls as the socket takes for both.
        unsigned char reply[kResponseHeader];
        iovec parts[2] = {{reply, sizeof reply}, {buffer, outputSize}};
        iovec* part = parts;
        std::size_t count = 2;
        for (;;) {
            if (part != parts) {
                const std::uint32_t systemError = getU32(reply);
                if (systemError != 0)
                    return systemError;
            }
            while (count > 0 && part->iov_len == 0) {
                ++part;
                --count;
            }
            if (count == 0)
                return 0;
            msghdr message{};
            message.msg_iov = part;
            message.msg_iovlen = count;
            const ssize_t n = ::recvmsg(fd, &message, 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                lastIoError = errno;
                return failure();
            }
            if (n == 0) {
                lastIoError = 0;
                return failure();
            }
            advance(part, count, static_cast<std::size_t>(n));
        }
    }

    void cancel()
    {
        cancelled.store(true);
        ::shutdown(fd, SHUT_RDWR);
    }

private:
    // Reports why the exchange ended early: cancellation wins over whatever the socket said.
    std::uint32_t failure() const
    {
        if (cancelled.load())
            return syserr::kOperationAborted;
        return lastIoError != 0 ? systemErrorFromIoErrno(lastIoError) : syserr::kGenFailure;
    }

    // Sends the first block, then the second, with as few calls as the socket takes.
    bool sendAll(const unsigned char* first, std::size_t firstSize, const unsigned char* second, std::size_t secondSize)
    {
        iovec parts[2] = {{const_cast<unsigned char*>(first), firstSize},
                          {const_cast<unsigned char*>(second), secondSize}};
        iovec* part = parts;
        std::size_t count = 2;
        while (count > 0) {
            if (part->iov_len == 0) {
                ++part;
                --count;
                continue;
            }
            msghdr message{};
            message.msg_iov = part;
            message.msg_iovlen = count;
            const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                lastIoError = errno;
                return false;
            }
            advance(part, count, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Past `done` bytes of the parts: whole parts, then into the part where they end.
    static void advance(iovec*& part, std::size_t& count, std::size_t done)
    {
        while (count > 0 && done >= part->iov_len) {
            done -= part->iov_len;
            ++part;
            --count;
        }
        if (count > 0) {
            part->iov_base = static_cast<unsigned char*>(part->iov_base) + done;
            part->iov_len -= done;
        }
    }

    const int fd;
    std::atomic<bool> cancelled{false};
    int lastIoError = 0;
};

void PosixCancelHandle::cancel()
{
    file.cancel();
}

// deviceDirectory() and the socket's path in it, built again only when a variable that names the folder has
// changed (tests move it): the socket is opened for every exchange, the lock file for every sequence. The
// variables are read as deviceDirectory() reads them.
struct CurrentFolder
{
    std::string directory;
    std::string socketPath;
};

const CurrentFolder& currentFolder()
{
    struct Kept
    {
        bool built = false;
        std::string device;   // TARVIK_DEVICE_DIR, empty when unset
        std::string runtime;  // XDG_RUNTIME_DIR, looked at only without the first
        CurrentFolder folder;
    };
    thread_local Kept kept;
    const char* device = std::getenv("TARVIK_DEVICE_DIR");
    if (!device)
        device = "";
    const char* runtime = "";
    if (!*device) {
        runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime)
            runtime = "";
    }
    if (!kept.built || kept.device != device || kept.runtime != runtime) {
        kept.device = device;
        kept.runtime = runtime;
        kept.folder.directory = deviceDirectory();
        kept.folder.socketPath = kept.folder.directory + "/" + kDeviceSocketName;
        kept.built = true;
    }
    return kept.folder;
}

}  // namespace

std::string deviceSocketPath()
{
    return currentFolder().socketPath;
}

std::string adapterLockPath(int adapter)
{
    return currentFolder().directory + "/adapter" + std::to_string(adapter) + ".lock";
}

std::uint32_t systemErrorFromOpenErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ECONNREFUSED:
        return syserr::kFileNotFound;
    case EACCES:
    case EPERM:
        return syserr::kAccessDenied;
    case ENAMETOOLONG:
        return 206;  // ERROR_FILENAME_EXCED_RANGE
    default:
        return kErrnoFlag | static_cast<std::uint32_t>(error);
    }
}

std::uint32_t systemErrorFromIoErrno(int error)
{
    switch (error) {
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
        return syserr::kGenFailure;
    default:
        return kErrnoFlag | static_cast<std::uint32_t>(error);
    }
}

std::unique_ptr<DeviceFile> openDeviceAt(const std::string& path, std::uint32_t& error)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        error = systemErrorFromOpenErrno(ENAMETOOLONG);
        return nullptr;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = systemErrorFromOpenErrno(errno);
        return nullptr;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = systemErrorFromOpenErrno(errno);
        ::close(fd);
        return nullptr;
    }
    error = 0;
    return std::make_unique<PosixDeviceFile>(fd);
}

std::unique_ptr<DeviceFile> openDevice(std::uint32_t& error)
{
#ifdef TARVIK_KERNEL_DONGLES
    return openRoutedDevice(error);
#else
    return openDeviceAt(currentFolder().socketPath, error);
#endif
}

// Without the device folder there is no lock file either: that reads as the device not being there.
std::unique_ptr<AdapterLock> openAdapterLock(int adapter, std::uint32_t& error)
{
#ifdef TARVIK_KERNEL_DONGLES
    if (isKernelAdapter(adapter))
        return openKernelAdapterLock(adapter, error);
#endif
    return openLockFile(adapterLockPath(adapter), &systemErrorFromOpenErrno, error);
}

std::unique_ptr<AdapterLock> openWatchLock(int adapter, std::uint32_t& error)
{
    return openLockFile(watchLockPath(adapter), &systemErrorFromOpenErrno, error);
}

std::string watchLockPath(int adapter)
{
    return deviceDirectory() + "/adapter" + std::to_string(adapter) + ".watch.lock";
}

// The codes here are the Windows codes that the emulated device answers with or that this file
// makes of an errno (see systemErrorFromOpenErrno and systemErrorFromIoErrno).
ErrorCode errorCode(std::uint32_t systemError)
{
    switch (systemError) {
    case 0:
        return ErrorCode::None;
    case syserr::kOperationAborted:
        return ErrorCode::Aborted;
    case syserr::kFileNotFound:
    case 3:  // ERROR_PATH_NOT_FOUND
        return ErrorCode::NotFound;
    case syserr::kAccessDenied:
        return ErrorCode::AccessDenied;
    default:
        return ErrorCode::DeviceFailure;
    }
}

std::u16string systemMessageText(std::uint32_t code)
{
    if (code & kErrnoFlag) {
#ifdef TARVIK_KERNEL_DONGLES
        const char* text = kernelErrnoText(static_cast<int>(code & ~kErrnoFlag));
#else
        const char* text = std::strerror(static_cast<int>(code & ~kErrnoFlag));
#endif
        std::u16string out;
        for (const char* p = text; p && *p; ++p)
            out.push_back(static_cast<unsigned char>(*p));
        return out;
    }
    // The Windows system's texts of the codes that the emulated device and this file produce,
    // and of a few more that a fault may inject (inserts such as "%1" left in, as the system
    // leaves them).
    switch (code) {
    case 1:
        return u"Incorrect function.";
    case 2:
        return u"The system cannot find the file specified.";
    case 5:
        return u"Access is denied.";
    case 6:
        return u"The handle is invalid.";
    case 13:
        return u"The data is invalid.";
    case 31:
        return u"A device attached to the system is not functioning.";
    case 50:
        return u"The request is not supported.";
    case 87:
        return u"The parameter is incorrect.";
    case 122:
        return u"The data area passed to a system call is too small.";
    case 193:
        return u"%1 is not a valid Win32 application.";
    case 206:
        return u"The filename or extension is too long.";
    case 995:
        return u"The I/O operation has been aborted because of either a thread exit or an application request.";
    case 1167:
        return u"The device is not connected.";
    default:
        return {};
    }
}

}  // namespace lan9500::device
