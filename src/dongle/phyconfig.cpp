/*
 * Turns register accesses of the PHY into asynchronous Adapter calls. Direct registers take one
 * call; registers whose access method uses a selector take three preparing writes and then the
 * data access. Each step waits for the one before, and a failed one skips the rest of the chain.
 * Callers see such a failure as an empty optional or false, not as an exception.
 */
#include "dongle/phyconfig.h"

#include "dongle/adapter.h"
#include "registers/registertypes.h"

namespace {

// Ends a Clause 45 chain early; the reason is already in Adapter's error message.
struct StepFailed
{};

// An access method missing from the table counts as direct, so such a register is reached by its
// address alone.
bool usesSelector(const Register& reg)
{
    const auto& methods = getAccessMethods();
    const auto it = methods.constFind(reg.getAccesssMethod());
    return it != methods.constEnd() && it->usesSelector;
}

// Steps 1 to 3 of an indirect access: select the MMD, set the register address, switch register 13
// to data access. The future fails with StepFailed at the first step that fails.
QFuture<bool> selectMmdRegister(unsigned selector, unsigned address)
{
    Adapter& adapter = Adapter::get();
    return adapter.writeRegister(PhyConfig::kMmdControl, selector, false)
        .then(&adapter,
              [address](bool ok) {
                  if (!ok)
                      throw StepFailed{};
                  return Adapter::get().writeRegister(PhyConfig::kMmdAddressData, address, false);
              })
        .unwrap()
        .then(&adapter,
              [selector](bool ok) {
                  if (!ok)
                      throw StepFailed{};
                  // Selector and function bits share one register, so the selector has to be
                  // written again together with the data mode.
                  return Adapter::get().writeRegister(PhyConfig::kMmdControl, selector | PhyConfig::kDataNoIncrement,
                                                      false);
              })
        .unwrap();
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

QFuture<std::optional<unsigned int>> PhyConfig::readRegister45(unsigned selector, unsigned address)
{
    Adapter& adapter = Adapter::get();
    return selectMmdRegister(selector, address)
        .then(&adapter,
              [](bool ok) {
                  // The result of the third write arrives here unchecked: a false must end the
                  // chain before data is read through a selection that was not completed.
                  if (!ok)
                      throw StepFailed{};
                  return Adapter::get().readRegister(kMmdAddressData);
              })
        .unwrap()
        .onFailed(&adapter, [] { return std::optional<unsigned int>(); })
        .onCanceled(&adapter, [] { return std::optional<unsigned int>(); });
}

QFuture<bool> PhyConfig::writeRegister45(unsigned selector, unsigned address, unsigned value, bool verify)
{
    Adapter& adapter = Adapter::get();
    return selectMmdRegister(selector, address)
        .then(&adapter,
              [value, verify](bool ok) {
                  if (!ok)
                      throw StepFailed{};
                  // Only the data write takes the caller's verify flag; the preparing writes pass
                  // false.
                  return Adapter::get().writeRegister(kMmdAddressData, value, verify);
              })
        .unwrap()
        .onFailed(&adapter, [] { return false; })
        .onCanceled(&adapter, [] { return false; });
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

// A negative selector stands for a direct access: with -1 and address 5, a direct register at 5
// matches, but one reached through selector 3 at 5 does not. Only the low 16 bits of the address
// are compared.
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
