#include "lan9500/linux/kerneldevice_linux.h"

#include "lan9500/emulated/devicefile_emulated.h"
#include "lan9500/posix/lockfile_posix.h"
#include "lan9500/protocol.h"

#include "base/logging.h"
#include "kernel/kernelerrors.h"
#include "service/accessfolder.h"

#include <QDebug>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace lan9500::device {

namespace {

// What a failure to reach the access service means to the user: it is not running, or the user is not
// in its group (the folder, the socket or the service itself refused).
constexpr std::uint32_t kServiceUnreachable = kErrnoFlag | EPERM;

std::uint32_t serviceErrorFromErrno(int)
{
    return kServiceUnreachable;
}

bool socketExists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

// Whether the access service is there for this user to ask: its socket, or at least its folder, which keeps
// a user outside the service's group from seeing the socket. Such a user is then told why the kernel's
// dongles are missing, instead of not hearing of them.
bool serviceThere()
{
    if (socketExists(accessSocketPath()))
        return true;
    struct stat folder
    {};
    return ::stat(service::accessFolder().c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
}

class RoutedDeviceFile;

class RoutedCancelHandle final : public CancelHandle
{
public:
    explicit RoutedCancelHandle(RoutedDeviceFile& file)
        : file(file)
    {}
    void cancel() override;

private:
    RoutedDeviceFile& file;
};

// Opens the device that has the exchange's adapter when the exchange is made; an adapter list asks both.
class RoutedDeviceFile final : public DeviceFile
{
public:
    std::unique_ptr<CancelHandle> openCancelHandle() override { return std::make_unique<RoutedCancelHandle>(*this); }

    std::uint32_t control(std::uint32_t code, unsigned char* buffer, std::uint32_t inputSize,
                          std::uint32_t outputSize) override
    {
        if (inputSize < protocol::kHeaderSize || outputSize < protocol::kHeaderSize)
            return exchange(deviceSocketPath(), false, code, buffer, inputSize, outputSize);
        const std::uint32_t kind = qFromLittleEndian<quint32>(buffer + protocol::kOffsetKind);
        const auto command = protocol::Command(qFromLittleEndian<quint32>(buffer + protocol::kOffsetCommand));
        const auto adapter = qint32(qFromLittleEndian<quint32>(buffer + protocol::kOffsetAdapter));
        if (command == protocol::Command::AdapterList)
            return listBoth(code, buffer, inputSize, outputSize);
        if (kind == protocol::kKindAdapter && isKernelAdapter(adapter))
            return exchange(accessSocketPath(), true, code, buffer, inputSize, outputSize);
        if (kind != protocol::kKindAdapter && !socketExists(deviceSocketPath()) && serviceThere())
            return exchange(accessSocketPath(), true, code, buffer, inputSize, outputSize);
        return exchange(deviceSocketPath(), false, code, buffer, inputSize, outputSize);
    }

    void cancel()
    {
        std::lock_guard guard(lock);
        cancelled = true;
        if (innerCancel)
            innerCancel->cancel();
    }

private:
    std::uint32_t exchange(const std::string& path, bool service, std::uint32_t code, unsigned char* buffer,
                           std::uint32_t inputSize, std::uint32_t outputSize)
    {
        std::uint32_t error = 0;
        std::unique_ptr<DeviceFile> file = openDeviceAt(path, error);
        if (!file)
            return service ? kServiceUnreachable : error;
        {
            std::lock_guard guard(lock);
            if (cancelled)
                return syserr::kOperationAborted;
            innerCancel = file->openCancelHandle();
        }
        const std::uint32_t result = file->control(code, buffer, inputSize, outputSize);
        {
            std::lock_guard guard(lock);
            innerCancel.reset();
        }
        // The service refuses a peer outside its group with "access denied".
        if (service && result == syserr::kAccessDenied)
            return kServiceUnreachable;
        return result;
    }

    // The emulator's adapters below 64 and the kernel's from 64 on. One side missing is no failure: a
    // machine may have only one of them. Both missing or failing: the emulator's failure.
    std::uint32_t listBoth(std::uint32_t code, unsigned char* buffer, std::uint32_t inputSize, std::uint32_t outputSize)
    {
        const std::string emulator = deviceSocketPath();
        const std::string service = accessSocketPath();
        const bool haveEmulator = socketExists(emulator);
        const bool haveService = serviceThere();
        if (!haveService || !haveEmulator)
            return exchange(haveService ? service : emulator, haveService, code, buffer, inputSize, outputSize);

        std::vector<unsigned char> kernelBuffer(buffer, buffer + outputSize);
        const std::uint32_t result = exchange(emulator, false, code, buffer, inputSize, outputSize);
        if (result != 0 || qFromLittleEndian<quint32>(buffer + protocol::kOffsetStatus) != protocol::kStatusSuccess)
            return result;
        const std::uint32_t kernelResult = exchange(service, true, code, kernelBuffer.data(), inputSize, outputSize);
        if (kernelResult == syserr::kOperationAborted)
            return kernelResult;
        // Without the service's list the emulator's stands: a user outside its group still has the emulator.
        const bool kernelListed =
            kernelResult == 0 &&
            qFromLittleEndian<quint32>(kernelBuffer.data() + protocol::kOffsetStatus) == protocol::kStatusSuccess;
        // Said once each time it changes, not at every poll of the list.
        static std::atomic<bool> reported{false};
        if (!kernelListed && !reported.exchange(true))
            qCWarning(lcDriver).noquote()
                << "The dongles of the Linux kernel are not listed:" << QString::fromUtf8(kernelErrnoText(EPERM));
        else if (kernelListed)
            reported.store(false);
        std::uint32_t words[protocol::kMaxAdapters / 32] = {};
        for (int n = 0; n < protocol::kMaxAdapters; ++n) {
            if (isKernelAdapter(n) && !kernelListed)
                continue;
            const unsigned char* from = isKernelAdapter(n) ? kernelBuffer.data() : buffer;
            if (qFromLittleEndian<quint32>(from + protocol::kOffsetResult + 4 * (n / 32)) & (1u << (n % 32)))
                words[n / 32] |= 1u << (n % 32);
        }
        for (int word = 0; word < protocol::kMaxAdapters / 32; ++word)
            qToLittleEndian<quint32>(words[word], buffer + protocol::kOffsetResult + 4 * word);
        return 0;
    }

    std::mutex lock;
    bool cancelled = false;
    std::unique_ptr<CancelHandle> innerCancel;
};

void RoutedCancelHandle::cancel()
{
    file.cancel();
}

}  // namespace

std::string accessSocketPath()
{
    return service::accessFolder() + "/" + service::kSocketName;
}

std::unique_ptr<DeviceFile> openRoutedDevice(std::uint32_t& error)
{
    if (!socketExists(deviceSocketPath()) && !serviceThere()) {
        error = syserr::kFileNotFound;
        return nullptr;
    }
    error = 0;
    return std::make_unique<RoutedDeviceFile>();
}

std::unique_ptr<AdapterLock> openKernelAdapterLock(int adapter, std::uint32_t& error)
{
    const std::string path = service::accessFolder() + "/locks/adapter" + std::to_string(adapter) + ".lock";
    return openExistingLockFile(path, &serviceErrorFromErrno, error);
}

namespace {

// One request to the access service: `buffer` holds it and gets the answer. 0 or the system error, with a
// failing status word given as access denied.
std::uint32_t askService(std::vector<unsigned char>& buffer, std::uint32_t inputSize)
{
    std::uint32_t error = 0;
    std::unique_ptr<DeviceFile> file = openDeviceAt(accessSocketPath(), error);
    if (!file)
        return kServiceUnreachable;
    const std::uint32_t result =
        file->control(protocol::kIoctlMpAccess, buffer.data(), inputSize, std::uint32_t(protocol::kBufferSize));
    if (result == syserr::kAccessDenied)
        return kServiceUnreachable;
    if (result != 0)
        return result;
    return qFromLittleEndian<quint32>(buffer.data() + protocol::kOffsetStatus) == protocol::kStatusSuccess
               ? 0
               : syserr::kAccessDenied;
}

std::vector<unsigned char> request(protocol::Command command, int adapter, std::uint32_t argument = 0,
                                   std::uint32_t payload = 0)
{
    std::vector<unsigned char> buffer(protocol::kBufferSize, 0);
    qToLittleEndian<quint32>(adapter >= 0 ? protocol::kKindAdapter : protocol::kKindNoAdapter,
                             buffer.data() + protocol::kOffsetKind);
    qToLittleEndian<quint32>(quint32(command), buffer.data() + protocol::kOffsetCommand);
    qToLittleEndian<quint32>(quint32(adapter < 0 ? 0 : adapter), buffer.data() + protocol::kOffsetAdapter);
    qToLittleEndian<quint32>(argument, buffer.data() + protocol::kOffsetArgument);
    qToLittleEndian<quint32>(payload, buffer.data() + protocol::kHeaderSize);
    return buffer;
}

// The service's index of the dongle on `interface` (its driver key is "Linux\<interface>"); -1 when the
// service lists none there.
int kernelIndexOf(const std::string& interface, std::uint32_t& error)
{
    std::vector<unsigned char> list = request(protocol::Command::AdapterList, -1);
    if ((error = askService(list, std::uint32_t(protocol::kHeaderSize))) != 0)
        return -1;
    const std::u16string wanted = u"Linux\\" + QString::fromStdString(interface).toStdU16String();
    for (int index = kFirstKernelAdapter; index < protocol::kMaxAdapters; ++index) {
        const quint32 word = qFromLittleEndian<quint32>(list.data() + protocol::kOffsetResult + 4 * (index / 32));
        if ((word & (1u << (index % 32))) == 0)
            continue;
        std::vector<unsigned char> key = request(protocol::Command::AdapterRegistryKey, index);
        if ((error = askService(key, std::uint32_t(protocol::kHeaderSize))) != 0)
            return -1;
        std::u16string text;
        for (std::size_t unit = 0; unit < protocol::kMaxTextUnits; ++unit) {
            const char16_t c = qFromLittleEndian<quint16>(key.data() + protocol::kOffsetResult + 2 * unit);
            if (c == 0)
                break;
            text.push_back(c);
        }
        if (text == wanted)
            return index;
    }
    error = syserr::kFileNotFound;
    return -1;
}

}  // namespace

std::uint32_t kernelAutosuspend(const std::string& interface, const bool* set, bool& autosuspend)
{
    std::uint32_t error = 0;
    const int index = kernelIndexOf(interface, error);
    if (index < 0)
        return error;
    std::vector<unsigned char> buffer =
        request(protocol::Command::UsbAutosuspend, index, set ? 1 : 0, set && *set ? 1 : 0);
    if ((error = askService(buffer, std::uint32_t(protocol::kHeaderSize + 4))) != 0)
        return error;
    autosuspend = qFromLittleEndian<quint32>(buffer.data() + protocol::kOffsetResult) == 1;
    return 0;
}

const char* kernelErrnoText(int error)
{
    const char* text = kernel::kernelErrorText(error);
    return text ? text : std::strerror(error);
}

}  // namespace lan9500::device
