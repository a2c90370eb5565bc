#pragma once

// Clause 22 access to the PHY attached to a dongle's interface, checked before the kernel sees it: only
// that PHY's own address, registers 0 to 31, values 0 to 0xFFFF, never the Clause 45 flag. Every write is
// read back, because the kernel reports a write that did not take as a success.

#include "kernel/adapters.h"
#include "kernel/kernelport.h"

#include <cstdint>

namespace kernel {

inline constexpr unsigned kMaxRegister = 31;
inline constexpr unsigned kMaxValue = 0xFFFF;

struct PhyRead
{
    int error = 0;  // 0 or errno; ERANGE: the request was refused before the kernel saw it
    std::uint16_t value = 0;
};

struct PhyWrite
{
    int error = 0;
    std::uint16_t readBack = 0;  // the register's value after the write
    bool took = false;           // whether the read-back equals the value written
};

PhyRead readPhy(KernelPort& port, const KernelAdapter& adapter, unsigned reg);
PhyWrite writePhy(KernelPort& port, const KernelAdapter& adapter, unsigned reg, unsigned value);

}  // namespace kernel
