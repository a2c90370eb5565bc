#include "core/phy.h"

#include "core/builtinmap.h"

#include <algorithm>
#include <chrono>

namespace emu {

namespace {

using B = PhyModel::Behaviour;
constexpr int C22 = PhyModel::kClause22;
constexpr quint16 kId1 = PhyModel::kIdentifier1;
constexpr quint16 kId2 = PhyModel::kIdentifier2;

// Devices in package: Clause 22 (bit 0), PMA/PMD (1), PCS (3), vendor MMDs 30 and 31 (high word).
constexpr quint16 kDevicesLow = 0x000B;
constexpr quint16 kDevicesHigh = 0xC000;

// Bits of the registers with behaviour.
constexpr quint16 kControlReset = 0x8000;
constexpr quint16 kControlPowerDown = 0x0800;
constexpr quint16 kStatusLink = 0x0004;
constexpr quint16 kPmaReset = 0x8000;
constexpr quint16 kPmaTxDisable = 0x4000;
constexpr quint16 kPmaLowPower = 0x0800;
constexpr quint16 kPcsReset = 0x8000;
constexpr quint16 kPlcaEnable = 0x8000;
constexpr quint16 kPlcaReset = 0x4000;
constexpr quint16 kPlcaActive = 0x8000;
constexpr quint16 kIrqLink = 0x0001;  // MILSL: link status changed
constexpr quint16 kIrqPlca = 0x0002;  // MIPSL: PLCA status changed

constexpr qint64 kCollisionIntervalMs = 3000;

// What the PHY does beyond the built-in map, for registers the map lists: the value after power-on and
// reset (the map's default is the value the editor offers, not always the one the chip starts with), the
// bits that clear themselves after a write of 1, the bits that a read clears, and the behaviour. The bits a
// write changes are those of the map's read-write fields. A map register not named here starts at the map's
// default and stores its read-write bits.
struct Refinement
{
    int mmd;
    quint16 address;
    quint16 reset;
    quint16 selfClearing;
    quint16 clearOnRead;
    B behaviour;
};

// mmd, address, reset, self-clearing, clear-on-read, behaviour
constexpr Refinement kRefinements[] = {
    // Clause 22
    {C22, 0, 0x0000, 0x8200, 0x0000, B::Control},      // control
    {C22, 1, 0x0801, 0x0000, 0x0000, B::Status},       // status
    {C22, 2, kId1, 0x0000, 0x0000, B::Plain},          // PHY identifier 1
    {C22, 3, kId2, 0x0000, 0x0000, B::Plain},          // PHY identifier 2
    {C22, 13, 0x0000, 0x0000, 0x0000, B::MmdControl},  // MMD access control
    {C22, 14, 0x0000, 0x0000, 0x0000, B::MmdData},     // MMD access address/data
    {C22, 17, 0x0000, 0x0000, 0x003F, B::IrqStatus},   // MIIM IRQ status
    // MMD 1: PMA/PMD
    {1, 5, kDevicesLow, 0x0000, 0x0000, B::Plain},       // devices in package 1
    {1, 6, kDevicesHigh, 0x0000, 0x0000, B::Plain},      // devices in package 2
    {1, 0x08F9, 0x0000, 0x8000, 0x0000, B::PmaControl},  // PMA control
    {1, 0x08FA, 0x2C00, 0x0000, 0x0000, B::Plain},       // PMA status
    // MMD 3: PCS
    {3, 0x08F3, 0x0100, 0x8000, 0x0000, B::PcsControl},      // PCS control
    {3, 0x08F5, 0x0000, 0x0000, 0xFFFF, B::Plain},           // PCS remote jabber count
    {3, 0x08F6, 0x0000, 0x0000, 0xFFFF, B::CollisionCount},  // PCS physical collision count
    // MMD 30: vendor specific 1
    {30, 1, 0x2141, 0x0000, 0x0000, B::Plain},       // IC version
    {30, 0x0011, 0x8000, 0x0000, 0x0000, B::Plain},  // OTP test 1
    {30, 0x1000, 0x1203, 0x0000, 0x0000, B::Plain},  // chip version
    {30, 0x1004, 0x152A, 0x0000, 0x0000, B::Plain},  // wafer info 1
    {30, 0x1005, 0x00C7, 0x0000, 0x0000, B::Plain},  // wafer info 2
    {30, 0x8003, 0x0C03, 0x0000, 0x0000, B::Plain},  // PMA tune 0
    {30, 0x8004, 0x1A12, 0x0000, 0x0000, B::Plain},  // PMA tune 1
    // MMD 31: vendor specific 2 with the PLCA registers
    {31, 0x8000, 0x1204, 0x0000, 0x0000, B::Plain},         // IP version
    {31, 0xCA00, 0x0A10, 0x0000, 0x0000, B::Plain},         // PLCA map identifier
    {31, 0xCA01, 0x0000, 0x4000, 0x0000, B::PlcaControl0},  // PLCA control 0
    {31, 0xCA02, 0x08FF, 0x0000, 0x0000, B::Plain},         // PLCA control 1
    {31, 0xCA03, 0x0000, 0x0000, 0x0000, B::PlcaStatus},    // PLCA status
    {31, 0xCA04, 0x0020, 0x0000, 0x0000, B::Plain},         // PLCA transmit opportunity timer
    {31, 0xCA05, 0x0080, 0x0000, 0x0000, B::Plain},         // PLCA burst mode
};

// Registers of the PHY that the built-in map does not list: the identifiers and devices in package of the
// other MMDs, the BASE-T1 abilities, and OTP test 2 at its own address (the map reaches it as Clause 22
// register 18). Plain registers.
struct Unlisted
{
    int mmd;
    quint16 address;
    quint16 reset;
    quint16 writable;
};

// mmd, address, reset, writable
constexpr Unlisted kUnlisted[] = {
    {1, 2, kId1, 0x0000},                                         // PMA/PMD identifier 1
    {1, 3, kId2, 0x0000},                                         // PMA/PMD identifier 2
    {1, 0x0012, 0x0008, 0x0000},                                  // BASE-T1 extended ability
    {1, 0x0834, 0x0003, 0x0000},                                  // BASE-T1 PMA/PMD control
    {3, 2, kId1, 0x0000},                                         // PCS identifier 1
    {3, 3, kId2, 0x0000},                                         // PCS identifier 2
    {3, 5, kDevicesLow, 0x0000},                                  // PCS devices in package 1
    {3, 6, kDevicesHigh, 0x0000},  {30, 2, kId1, 0x0000},         // vendor 1 identifier 1
    {30, 3, kId2, 0x0000},         {30, 5, kDevicesLow, 0x0000},  // vendor 1 devices in package 1
    {30, 6, kDevicesHigh, 0x0000}, {30, 0x0012, 0x0000, 0x03EF},  // OTP test 2
    {31, 2, kId1, 0x0000},                                        // vendor 2 identifier 1
    {31, 3, kId2, 0x0000},         {31, 5, kDevicesLow, 0x0000},  // vendor 2 devices in package 1
    {31, 6, kDevicesHigh, 0x0000},
};

PhyModel::RegisterSpec* findIn(std::vector<PhyModel::RegisterSpec>& table, int mmd, quint16 address)
{
    const auto it = std::find_if(table.begin(), table.end(), [&](const PhyModel::RegisterSpec& spec) {
        return spec.mmd == mmd && spec.address == address;
    });
    return it == table.end() ? nullptr : &*it;
}

// The built-in map's registers, refined, and the unlisted ones. Where the map describes one register twice
// (under two names), a write changes the bits that either description marks read-write.
std::vector<PhyModel::RegisterSpec> buildTable()
{
    std::vector<PhyModel::RegisterSpec> table;
    for (const MapRegister& reg : builtInMap()) {
        if (PhyModel::RegisterSpec* known = findIn(table, reg.mmd, reg.address))
            known->writable |= reg.readWrite;
        else
            table.push_back({reg.mmd, reg.address, reg.defaultValue, reg.readWrite, 0, 0, B::Plain});
    }
    for (const Refinement& refinement : kRefinements) {
        PhyModel::RegisterSpec* spec = findIn(table, refinement.mmd, refinement.address);
        if (!spec) {
            // Missing from the map: kept, but nothing tells which of its bits a write may change.
            table.push_back({refinement.mmd, refinement.address, 0, 0, 0, 0, B::Plain});
            spec = &table.back();
        }
        spec->reset = refinement.reset;
        spec->selfClearing = refinement.selfClearing;
        spec->clearOnRead = refinement.clearOnRead;
        spec->behaviour = refinement.behaviour;
    }
    for (const Unlisted& reg : kUnlisted) {
        if (!findIn(table, reg.mmd, reg.address))
            table.push_back({reg.mmd, reg.address, reg.reset, reg.writable, 0, 0, B::Plain});
    }
    return table;
}

const std::vector<PhyModel::RegisterSpec>& registerTable()
{
    static const std::vector<PhyModel::RegisterSpec> table = buildTable();
    return table;
}

qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

PhyModel::PhyModel(Clock clock)
    : clock_(clock ? std::move(clock) : Clock(&steadyMilliseconds))
{
    lastAccrual_ = clock_();
    reset();
}

std::span<const PhyModel::RegisterSpec> PhyModel::table()
{
    return registerTable();
}

const PhyModel::RegisterSpec* PhyModel::find(int mmd, quint16 address)
{
    const std::vector<RegisterSpec>& table = registerTable();
    const auto it = std::find_if(table.begin(), table.end(),
                                 [&](const RegisterSpec& spec) { return spec.mmd == mmd && spec.address == address; });
    return it == table.end() ? nullptr : &*it;
}

bool PhyModel::mmdPresent(int devad)
{
    return devad == 1 || devad == 3 || devad == 30 || devad == 31;
}

void PhyModel::reset()
{
    values_.clear();
    for (const RegisterSpec& spec : registerTable())
        values_[key(spec.mmd, spec.address)] = spec.reset;
    std::fill(std::begin(mmdAddress_), std::end(mmdAddress_), quint16(0));
    collisionRemainderMs_ = 0;
    lastAccrual_ = clock_();
    linkLatch_ = linkUp();
    lastLink_ = linkUp();
    lastPlca_ = plcaActive();
}

void PhyModel::resetMmd(int mmd)
{
    for (const RegisterSpec& spec : registerTable()) {
        if (spec.mmd == mmd)
            values_[key(spec.mmd, spec.address)] = spec.reset;
    }
    if (mmd >= 0 && mmd < 32)
        mmdAddress_[mmd] = 0;
    update();
}

quint16 PhyModel::stored(int mmd, quint16 address) const
{
    const auto it = values_.find(key(mmd, address));
    return it == values_.end() ? 0 : it->second;
}

quint16& PhyModel::storage(int mmd, quint16 address)
{
    return values_[key(mmd, address)];
}

bool PhyModel::powered() const
{
    return !(stored(C22, 0) & kControlPowerDown) && !(stored(1, 0x08F9) & kPmaLowPower);
}

bool PhyModel::linkUp() const
{
    return cableLink_ && powered();
}

bool PhyModel::plcaActive() const
{
    const quint16 control1 = stored(31, 0xCA02);
    const quint16 localId = control1 & 0xFF;
    return (stored(31, 0xCA01) & kPlcaEnable) && localId < 255 && !(stored(1, 0x08F9) & kPmaTxDisable) && powered() &&
           (localId == 0 || coordinatorPresent_);
}

void PhyModel::update()
{
    const bool link = linkUp();
    if (link != lastLink_)
        storage(C22, 17) |= kIrqLink;
    if (!link)
        linkLatch_ = false;
    lastLink_ = link;

    const bool plca = plcaActive();
    if (plca != lastPlca_)
        storage(C22, 17) |= kIrqPlca;
    lastPlca_ = plca;
}

void PhyModel::accrueCollisions()
{
    const qint64 now = clock_();
    const qint64 elapsed = std::max<qint64>(0, now - lastAccrual_);
    lastAccrual_ = now;
    if (!linkUp() || plcaActive())
        return;
    collisionRemainderMs_ += elapsed;
    const qint64 count = collisionRemainderMs_ / kCollisionIntervalMs;
    collisionRemainderMs_ %= kCollisionIntervalMs;
    quint16& counter = storage(3, 0x08F6);
    counter = quint16(std::min<qint64>(0xFFFF, counter + count));
}

void PhyModel::setCableLink(bool up)
{
    accrueCollisions();
    cableLink_ = up;
    update();
}

void PhyModel::setCoordinatorPresent(bool present)
{
    accrueCollisions();
    coordinatorPresent_ = present;
    update();
}

quint16 PhyModel::valueOf(const RegisterSpec& spec) const
{
    switch (spec.behaviour) {
    case B::Status:
        return quint16((stored(C22, 1) & ~kStatusLink) | (linkLatch_ ? kStatusLink : 0));
    case B::PlcaStatus:
        return plcaActive() ? kPlcaActive : 0;
    case B::CollisionCount: {
        qint64 pending = 0;
        if (linkUp() && !plcaActive())
            pending = (collisionRemainderMs_ + std::max<qint64>(0, clock_() - lastAccrual_)) / kCollisionIntervalMs;
        return quint16(std::min<qint64>(0xFFFF, stored(spec.mmd, spec.address) + pending));
    }
    case B::MmdData: {
        const quint16 control = stored(C22, 13);
        const int devad = control & 0x1F;
        if (!mmdPresent(devad))
            return 0;
        if ((control >> 14) == 0)
            return mmdAddress_[devad];
        return peekMmd(devad, mmdAddress_[devad]);
    }
    default:
        return stored(spec.mmd, spec.address);
    }
}

quint16 PhyModel::peek(unsigned reg) const
{
    if (reg > 31)
        return 0;
    const RegisterSpec* spec = find(C22, quint16(reg));
    return spec ? valueOf(*spec) : 0;
}

quint16 PhyModel::peekMmd(int devad, quint16 address) const
{
    if (!mmdPresent(devad))
        return 0;
    const RegisterSpec* spec = find(devad, address);
    return spec ? valueOf(*spec) : 0;
}

quint16 PhyModel::readRegister(int mmd, quint16 address, bool sideEffects)
{
    const RegisterSpec* spec = find(mmd, address);
    if (!spec)
        return 0;
    if (spec->behaviour == B::MmdData) {
        const quint16 control = stored(C22, 13);
        const int devad = control & 0x1F;
        const int function = control >> 14;
        if (!mmdPresent(devad))
            return 0;
        if (function == 0)
            return mmdAddress_[devad];
        const quint16 value = readRegister(devad, mmdAddress_[devad], sideEffects);
        if (function == 2 && sideEffects)
            ++mmdAddress_[devad];  // wraps from 0xFFFF to 0
        return value;
    }
    const quint16 value = valueOf(*spec);
    if (sideEffects) {
        if (spec->behaviour == B::Status)
            linkLatch_ = linkUp();
        if (spec->clearOnRead)
            storage(spec->mmd, spec->address) &= quint16(~spec->clearOnRead);
    }
    return value;
}

void PhyModel::writeRegister(int mmd, quint16 address, quint16 value)
{
    const RegisterSpec* spec = find(mmd, address);
    if (!spec)
        return;
    if (spec->behaviour == B::MmdData) {
        const quint16 control = stored(C22, 13);
        const int devad = control & 0x1F;
        const int function = control >> 14;
        if (!mmdPresent(devad))
            return;
        if (function == 0) {
            mmdAddress_[devad] = value;
            return;
        }
        writeRegister(devad, mmdAddress_[devad], value);
        if (function == 2 || function == 3)
            ++mmdAddress_[devad];
        return;
    }

    quint16& cell = storage(spec->mmd, spec->address);
    cell = quint16((cell & ~spec->writable) | (value & spec->writable));
    const quint16 actions = value & spec->selfClearing & spec->writable;
    if (actions) {
        switch (spec->behaviour) {
        case B::Control:
            if (actions & kControlReset) {
                const bool cable = cableLink_;
                reset();
                cableLink_ = cable;
                linkLatch_ = lastLink_ = linkUp();
                lastPlca_ = plcaActive();
                return;
            }
            break;
        case B::PmaControl:
            if (actions & kPmaReset) {
                resetMmd(1);
                return;
            }
            break;
        case B::PcsControl:
            if (actions & kPcsReset) {
                resetMmd(3);
                return;
            }
            break;
        case B::PlcaControl0:
            if ((actions & kPlcaReset) && lastPlca_) {
                // The reset drops the PLCA status; it comes back at once when the configuration allows.
                storage(C22, 17) |= kIrqPlca;
                lastPlca_ = false;
            }
            break;
        default:
            break;
        }
        cell &= quint16(~spec->selfClearing);
    }
    update();
}

quint16 PhyModel::read(unsigned reg)
{
    if (reg > 31)
        return 0;
    accrueCollisions();
    return readRegister(C22, quint16(reg), true);
}

void PhyModel::write(unsigned reg, quint16 value)
{
    if (reg > 31)
        return;
    accrueCollisions();
    writeRegister(C22, quint16(reg), value);
}

quint16 PhyModel::readMmd(int devad, quint16 address)
{
    if (!mmdPresent(devad))
        return 0;
    accrueCollisions();
    return readRegister(devad, address, true);
}

void PhyModel::writeMmd(int devad, quint16 address, quint16 value)
{
    if (!mmdPresent(devad))
        return;
    accrueCollisions();
    writeRegister(devad, address, value);
}

}  // namespace emu
