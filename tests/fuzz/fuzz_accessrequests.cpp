// libFuzzer target for the access service's reading of requests: the input is a whole request frame as a
// client sends it (control code, input length, output length, then the input bytes), answered by the
// service's request handler over the stand-in kernel with two dongles in a sysfs tree of its own. Beyond
// not crashing, the answer must never come from a PHY address or register the request could not reach.
#include "kernelstandin.h"
#include "service/handler.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

std::uint32_t getU32(const std::uint8_t* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

// Two dongles (enxa with its PHY at 1, enxb at 2) in a sysfs tree below a private folder.
std::string makeSysfs()
{
    char pattern[] = "/tmp/tarvik-fuzz-access-XXXXXX";
    const char* root = ::mkdtemp(pattern);
    if (!root)
        std::abort();
    const fs::path base(root);
    const char* names[] = {"enxa", "enxb"};
    const char* phys[] = {"usb-001:002:01", "usb-001:003:02"};
    for (int i = 0; i < 2; ++i) {
        const fs::path device = base / "devices/usb" / names[i];
        fs::create_directories(device);
        fs::create_directories(base / "bus/usb/drivers/drv");
        fs::create_directories(base / "devices/mdio" / phys[i]);
        fs::create_directory_symlink(base / "bus/usb", device / "subsystem");
        fs::create_directory_symlink(base / "bus/usb/drivers/drv", device / "driver");
        const fs::path net = base / "class/net" / names[i];
        fs::create_directories(net / "statistics");
        fs::create_directory_symlink(device, net / "device");
        fs::create_directory_symlink(base / "devices/mdio" / phys[i], net / "phydev");
    }
    return base.string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string sysfs = makeSysfs();
    if (size < 12)
        return 0;
    const std::uint32_t inputLength = getU32(data + 4);
    if (service::RequestHandler::checkHeader(getU32(data), inputLength, getU32(data + 8)) != 0)
        return 0;
    if (size - 12 < inputLength)
        return 0;  // the service drops a request that is cut off

    KernelStandIn kernel;
    kernel.add("enxa", 1).phy->setCableLink(true);
    kernel.add("enxb", 2).up = false;
    service::Settings settings;
    settings.sysfs = sysfs;
    service::RequestHandler handler(kernel, settings);
    service::Answer answer;
    handler.handle(data + 12, inputLength, answer);
    handler.handle(data + 12, inputLength, answer);  // and again, now that the adapters are listed
    if (kernel.clause45Requests != 0 || answer.bytesReturned > service::kBufferSize || answer.log.empty())
        std::abort();
    return 0;
}
