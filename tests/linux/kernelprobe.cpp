// Runs the real kernel calls on an interface and its peer and prints what each answered, one
// "name=value" line each; tst_linux_kernel runs it inside a network namespace of its own on a veth pair.
//   kernelprobe INTERFACE PEER

#include "kernel/adapters.h"
#include "kernel/kernelport.h"

#include <cstdio>
#include <string>

// The steps build on each other: both ends are brought up before the carrier and MII calls, and
// only INTERFACE is taken down again at the end. A failing call is printed, not returned, so the
// exit status is 0 whatever the kernel answers and 2 only for a wrong argument count.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kernelprobe INTERFACE PEER\n");
        return 2;
    }
    const std::string interface = argv[1];
    const std::string peer = argv[2];
    kernel::SystemKernel port;
    std::printf("probe=1\n");
    std::printf("listed=%zu\n", kernel::findAdapters("/sys", {}).size());
    std::printf("present=%d\n", port.present(interface) ? 1 : 0);
    std::printf("presentmissing=%d\n", port.present("tarvik-none0") ? 1 : 0);

    // Starts as true, so a 0 printed for an interface that is down must have been written by the
    // call.
    bool up = true;
    int error = port.interfaceUp(interface, up);
    std::printf("upbefore=%d:%d\n", error, up ? 1 : 0);
    std::printf("setup=%d\n", port.setInterfaceUp(interface, true));
    // A veth end has carrier only while both ends are up, so the peer has to be up before the
    // carrier is read.
    std::printf("setpeerup=%d\n", port.setInterfaceUp(peer, true));
    error = port.interfaceUp(interface, up);
    std::printf("upafter=%d:%d\n", error, up ? 1 : 0);
    bool carrier = false;
    error = kernel::readCarrier("/sys", interface, carrier);
    std::printf("carrier=%d:%d\n", error, carrier ? 1 : 0);

    std::uint16_t value = 0;
    std::printf("miiread=%d\n", port.miiRead(interface, 0, 1, value));
    std::printf("miiwrite=%d\n", port.miiWrite(interface, 0, 4, 0x0001));
    std::printf("miimissing=%d\n", port.miiRead("tarvik-none0", 0, 1, value));

    kernel::DriverInfo info;
    error = port.driverInfo(interface, info);
    std::printf("drvinfo=%d:%d\n", error, info.driver.empty() ? 0 : 1);

    kernel::Counters counters;
    error = kernel::readCounters("/sys", interface, counters);
    std::printf("counters=%d:%u\n", error, counters.unavailable);

    std::printf("setdown=%d\n", port.setInterfaceUp(interface, false));
    error = port.interfaceUp(interface, up);
    std::printf("updown=%d:%d\n", error, up ? 1 : 0);
    // Preset to true so that a 0 printed below comes from this call and is not left over from an
    // earlier value.
    carrier = true;
    error = kernel::readCarrier("/sys", interface, carrier);
    std::printf("carrierdown=%d:%d\n", error, carrier ? 1 : 0);
    std::printf("setmissing=%d\n", port.setInterfaceUp("tarvik-none0", true));
    return 0;
}
