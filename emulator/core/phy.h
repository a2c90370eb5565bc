#pragma once

#include <QtGlobal>

#include <functional>
#include <span>
#include <unordered_map>

namespace emu {

// The emulated 10BASE-T1S PHY: Clause 22 registers 0 to 31 and the MMDs 1, 3, 30 and 31 behind the
// indirect access registers 13 and 14. Every register is described by one row of a table, built from the
// program's built-in register map (where the registers are, which bits a write changes) and what the PHY
// adds to it (values after reset, self-clearing and clear-on-read bits, registers the map leaves out); the
// few registers that do more than store bits name a behaviour that hooks into reads and writes.
class PhyModel
{
public:
    static constexpr int kClause22 = -1;  // "MMD" of the Clause 22 registers in the table

    enum class Behaviour {
        Plain,           // stores its writable bits
        Control,         // 0: bit 15 resets the whole PHY
        Status,          // 1: bit 2 is the latching-low link status
        MmdControl,      // 13
        MmdData,         // 14: address or data of the MMD selected by register 13
        IrqStatus,       // 17: latched event flags, cleared by reading
        PmaControl,      // 1.0x08F9: bit 15 resets MMD 1; low power and transmit disable stop the PHY
        PcsControl,      // 3.0x08F3: bit 15 resets MMD 3
        CollisionCount,  // 3.0x08F6: grows while the link is up without PLCA; saturates; cleared by reading
        PlcaControl0,    // 31.0xCA01: bit 14 resets PLCA
        PlcaStatus,      // 31.0xCA03: bit 15 follows the PLCA state
    };

    struct RegisterSpec
    {
        int mmd;  // kClause22 or the MMD device address
        quint16 address;
        quint16 reset;         // value after power-on and reset
        quint16 writable;      // bits a write changes; the others ignore writes
        quint16 selfClearing;  // written 1, act, read back 0
        quint16 clearOnRead;   // bits that a read clears
        Behaviour behaviour;
    };

    // PHY identifier: a made-up OUI, model and revision.
    static constexpr quint32 kOui = 0x56A7C1;
    static constexpr quint16 kModel = 0x2B;
    static constexpr quint16 kRevision = 0x1;
    static constexpr quint16 kIdentifier1 = quint16((kOui >> 6) & 0xFFFF);
    static constexpr quint16 kIdentifier2 = quint16(((kOui & 0x3F) << 10) | (kModel << 4) | kRevision);

    using Clock = std::function<qint64()>;  // monotonic milliseconds

    explicit PhyModel(Clock clock = {});

    static std::span<const RegisterSpec> table();
    static const RegisterSpec* find(int mmd, quint16 address);
    static bool mmdPresent(int devad);

    // Driver accesses (commands 10 and 11): with all side effects. Registers above 31 read 0.
    quint16 read(unsigned reg);
    void write(unsigned reg, quint16 value);

    // Inspection without side effects: the value a read would return now.
    quint16 peek(unsigned reg) const;
    quint16 peekMmd(int devad, quint16 address) const;

    // Direct MMD access (as through registers 13/14, with side effects) for tests and tools.
    quint16 readMmd(int devad, quint16 address);
    void writeMmd(int devad, quint16 address, quint16 value);

    // The cable side: whether a link partner is there (set by the driver's link state).
    void setCableLink(bool up);
    bool cableLink() const { return cableLink_; }
    // Whether a PLCA coordinator is present on the segment.
    void setCoordinatorPresent(bool present);
    bool coordinatorPresent() const { return coordinatorPresent_; }

    bool linkUp() const;      // live link status
    bool plcaActive() const;  // live PLCA status
    void reset();             // power-on reset of every register

private:
    static quint32 key(int mmd, quint16 address) { return (quint32(mmd + 1) << 16) | address; }
    quint16 stored(int mmd, quint16 address) const;
    quint16& storage(int mmd, quint16 address);
    quint16 readRegister(int mmd, quint16 address, bool sideEffects);
    quint16 valueOf(const RegisterSpec& spec) const;
    void writeRegister(int mmd, quint16 address, quint16 value);
    void resetMmd(int mmd);
    void accrueCollisions();
    void update();  // re-evaluate link and PLCA, latch events
    bool powered() const;

    Clock clock_;
    std::unordered_map<quint32, quint16> values_;
    quint16 mmdAddress_[32] = {};
    bool cableLink_ = false;
    bool coordinatorPresent_ = false;
    bool linkLatch_ = false;  // latching-low copy of the link status
    bool lastLink_ = false;
    bool lastPlca_ = false;
    qint64 lastAccrual_ = 0;
    qint64 collisionRemainderMs_ = 0;
};

}  // namespace emu
