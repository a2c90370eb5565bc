/*
 * Turns a register access into the matching call of the Adapter. Accesses by number are passed on
 * as they are, while those by map entry first ask usesSelector() for the clause. It holds no
 * state, so an access and the error message read after it both concern the one shared Adapter.
 */
#include "dongle/phyconfig.h"

#include "dongle/adapter.h"
#include "registers/registertypes.h"

namespace {

bool usesSelector(const Register& reg)
{
    // Reading, writing, modifying and matching a map register all decide the clause here, so they
    // cannot disagree about it.
    return accessMethodUsesSelector(reg.getAccesssMethod());
}

}  // namespace

QFuture<std::optional<unsigned int>> PhyConfig::readRegister(unsigned address)
{
    return Adapter::get().readRegister(address);
}

QFuture<bool> PhyConfig::writeRegister(unsigned address, unsigned value, bool verify)
{
    return Adapter::get().writeRegister(address, value, verify);
}

// Adapter ends a dropped Clause 45 access (at exit) as a failure, never cancelled: no continuation needed here.
QFuture<std::optional<unsigned int>> PhyConfig::readRegister45(unsigned selector, unsigned address)
{
    return Adapter::get().readRegister45(selector, address);
}

QFuture<bool> PhyConfig::writeRegister45(unsigned selector, unsigned address, unsigned value, bool verify)
{
    return Adapter::get().writeRegister45(selector, address, value, verify);
}

QFuture<std::optional<unsigned int>> PhyConfig::readMapRegister(const Register& reg)
{
    if (usesSelector(reg))
        return readRegister45(reg.getSelector(), reg.getAddress());
    return Adapter::get().readRegister(reg.getAddress());
}

QFuture<bool> PhyConfig::writeMapRegister(const Register& reg, unsigned value, bool verify)
{
    if (usesSelector(reg))
        return writeRegister45(reg.getSelector(), reg.getAddress(), value, verify);
    return Adapter::get().writeRegister(reg.getAddress(), value, verify);
}

QFuture<std::optional<Adapter::Modification>> PhyConfig::modifyMapRegister(const Register& reg, unsigned mask,
                                                                           unsigned bits, bool verify)
{
    // Adapter takes both clauses through one call here; -1 in place of a selector marks Clause 22,
    // as in isMapRegister().
    const int selector = usesSelector(reg) ? int(reg.getSelector()) : -1;
    return Adapter::get().modifyRegister(selector, reg.getAddress(), mask, bits, verify);
}

bool PhyConfig::isMapRegister(const Register& reg, int selector, unsigned address)
{
    // Only the low 16 bits of the given address count: 0x1CA02 is compared as 0xCA02.
    if (static_cast<quint16>(address) != reg.getAddress())
        return false;
    if (usesSelector(reg))
        return selector == static_cast<int>(reg.getSelector());
    // Selector 0 is still a Clause 45 access and does not hit a Clause 22 register; only negative
    // values do.
    return selector < 0;
}

QString PhyConfig::getErrorMessage() const
{
    return Adapter::get().getErrorMessage();
}
