#include "kernel/phyaccess.h"

#include <cerrno>

namespace kernel {

namespace {

bool refused(const KernelAdapter& adapter, unsigned reg)
{
    return reg > kMaxRegister || adapter.phyAddress > kMaxRegister;
}

// While a dongle is being unplugged the kernel may answer a read with 0 and success, or with another
// error than ENODEV: once the interface is gone, that is what the answer means.
int unplugged(KernelPort& port, const KernelAdapter& adapter, int error, std::uint16_t value)
{
    if ((error != 0 || value == 0) && !port.present(adapter.interface))
        return ENODEV;
    return error;
}

}  // namespace

PhyRead readPhy(KernelPort& port, const KernelAdapter& adapter, unsigned reg)
{
    PhyRead read;
    if (refused(adapter, reg)) {
        read.error = ERANGE;
        return read;
    }
    read.error = port.miiRead(adapter.interface, adapter.phyAddress, std::uint16_t(reg), read.value);
    read.error = unplugged(port, adapter, read.error, read.value);
    if (read.error != 0)
        read.value = 0;
    return read;
}

PhyWrite writePhy(KernelPort& port, const KernelAdapter& adapter, unsigned reg, unsigned value)
{
    PhyWrite write;
    if (refused(adapter, reg) || value > kMaxValue) {
        write.error = ERANGE;
        return write;
    }
    write.error = port.miiWrite(adapter.interface, adapter.phyAddress, std::uint16_t(reg), std::uint16_t(value));
    write.error = unplugged(port, adapter, write.error, 1);
    if (write.error != 0)
        return write;
    const PhyRead back = readPhy(port, adapter, reg);
    write.error = back.error;
    write.readBack = back.value;
    write.took = back.error == 0 && back.value == value;
    return write;
}

}  // namespace kernel
