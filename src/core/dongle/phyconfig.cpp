#include "dongle/phyconfig.h"

#include "dongle/adapter.h"
#include "registers/registertypes.h"

namespace {

bool usesSelector(const Register& reg)
{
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

// A future that ends without a result (a call dropped at exit) is a failure, never a success.
QFuture<std::optional<unsigned int>> PhyConfig::readRegister45(unsigned selector, unsigned address)
{
    return Adapter::get().readRegister45(selector, address).onCanceled([] { return std::optional<unsigned int>(); });
}

QFuture<bool> PhyConfig::writeRegister45(unsigned selector, unsigned address, unsigned value, bool verify)
{
    return Adapter::get().writeRegister45(selector, address, value, verify).onCanceled([] { return false; });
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
    const int selector = usesSelector(reg) ? int(reg.getSelector()) : -1;
    return Adapter::get().modifyRegister(selector, reg.getAddress(), mask, bits, verify).onCanceled([] {
        return std::optional<Adapter::Modification>();
    });
}

bool PhyConfig::isMapRegister(const Register& reg, int selector, unsigned address)
{
    if (static_cast<quint16>(address) != reg.getAddress())
        return false;
    if (usesSelector(reg))
        return selector == static_cast<int>(reg.getSelector());
    return selector < 0;
}

QString PhyConfig::getErrorMessage() const
{
    return Adapter::get().getErrorMessage();
}
