#pragma once

#include "dongle/adapter.h"
#include "registers/register.h"

#include <QFuture>
#include <QString>

#include <optional>

// PHY register access by clause, on top of the Adapter service: a map register or a register given
// by clause is handed to Adapter's Clause 22 access or to its Clause 45 access (which runs the steps
// over the MMD access registers 13 and 14 as one job on the driver worker). A cancelled access
// counts as a failed one. No state of its own: the selected adapter and the last error message are
// Adapter's. Reached as Singleton<PhyConfig>::get(); used on the user-interface thread.
class PhyConfig
{
public:
    PhyConfig() = default;
    PhyConfig(const PhyConfig&) = delete;
    PhyConfig& operator=(const PhyConfig&) = delete;

    QFuture<std::optional<unsigned int>> readRegister(unsigned address);
    QFuture<bool> writeRegister(unsigned address, unsigned value, bool verify);
    QFuture<std::optional<unsigned int>> readRegister45(unsigned selector, unsigned address);
    QFuture<bool> writeRegister45(unsigned selector, unsigned address, unsigned value, bool verify);

    // By the register's access method; a method missing from the table counts as Clause 22.
    QFuture<std::optional<unsigned int>> readMapRegister(const Register& reg);
    QFuture<bool> writeMapRegister(const Register& reg, unsigned value, bool verify);
    // Read-modify-write of a map register as one sequence of the dongle (Adapter::modifyRegister): the bits
    // of `mask` get those of `bits`, the others keep the register's value.
    QFuture<std::optional<Adapter::Modification>> modifyMapRegister(const Register& reg, unsigned mask, unsigned bits,
                                                                    bool verify);

    // Whether an access described by numbers hits the map register: same address (16 bits) and,
    // for a Clause 45 register, the same selector; a Clause 22 register is hit only by a Clause 22
    // access, which callers mark with a negative selector.
    static bool isMapRegister(const Register& reg, int selector, unsigned address);

    QString getErrorMessage() const;
};
