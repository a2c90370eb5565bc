#include "core/adapter.h"

#include <algorithm>
#include <chrono>

namespace emu {

namespace {

qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The controller's own registers (commands 8 and 9); other addresses read 0 and ignore writes.
struct ControllerRegister
{
    quint32 address;
    quint32 reset;
    quint32 writable;
};

constexpr std::array<ControllerRegister, 14> kControllerRegisters{{
    {0x000, 0x95000002, 0x00000000},  // ID_REV: chip id and revision
    {0x008, 0x00000000, 0xFFFFFFFF},  // INT_STS
    {0x014, 0x00000000, 0x0000FFFF},  // HW_CFG
    {0x020, 0x00000000, 0x000000FF},  // PM_CTRL
    {0x024, 0x00000000, 0x07777777},  // LED_GPIO_CFG
    {0x028, 0x00000000, 0xFFFFFFFF},  // GPIO_CFG
    {0x02C, 0x00000000, 0x00FFFFFF},  // AFC_CFG
    {0x038, 0x00000000, 0x000000FF},  // BURST_CAP
    {0x100, 0x00000000, 0xFFFFFFFF},  // MAC_CR
    {0x104, 0x0000FFFF, 0x0000FFFF},  // ADDRH
    {0x108, 0xFFFFFFFF, 0xFFFFFFFF},  // ADDRL
    {0x114, 0x00000000, 0x0000FFC3},  // MII_ADDR
    {0x118, 0x00000000, 0x0000FFFF},  // MII_DATA
    {0x130, 0x00000000, 0xFFFFFFFF},  // WUCSR
}};

}  // namespace

EmulatedAdapter::EmulatedAdapter(int index, const QString& name, PhyModel::Clock clock)
    : index_(index)
    , name_(name)
    , driverKey_(QStringLiteral("{4d36e972-e325-11ce-bfc1-08002be10318}\\%1").arg(index + 10, 4, 10, QLatin1Char('0')))
    , guid_(QStringLiteral("{5A3C0E1D-7B42-4E90-9D1F-%1}")
                .arg(0xA1B2C3000000ULL + quint64(index), 12, 16, QLatin1Char('0'))
                .toUpper())
    , clock_(clock ? std::move(clock) : PhyModel::Clock(&steadyMilliseconds))
    , phy_(clock_)
{
    for (std::size_t i = 0; i < kControllerRegisters.size(); ++i)
        controller_[i] = kControllerRegisters[i].reset;
    // Each dongle gets its own locally administered MAC address.
    controller_[9] = 0x0000A0C2;                                            // ADDRH: bytes 5, 4
    controller_[10] = 0x0000AE02 | (quint32(index) << 24) | (0x5Eu << 16);  // ADDRL: bytes 3..0
    lastSample_ = clock_();
}

QString EmulatedAdapter::location() const
{
    return QStringLiteral("Port_#%1.Hub_#0003").arg(port(), 4, 10, QLatin1Char('0'));
}

QString EmulatedAdapter::pdoName() const
{
    return QStringLiteral("\\Device\\USBPDO-%1").arg(index_ + 7);
}

quint32 EmulatedAdapter::port() const
{
    return quint32(index_) + 1;
}

void EmulatedAdapter::accrue()
{
    const qint64 now = clock_();
    if (sampledUp_)
        upMs_ += std::max<qint64>(0, now - lastSample_);
    lastSample_ = now;
    sampledUp_ = phy_.linkUp();
}

void EmulatedAdapter::setLinkState(bool up)
{
    accrue();
    phy_.setCableLink(up);
    sampledUp_ = phy_.linkUp();
}

void EmulatedAdapter::restart()
{
    setLinkState(false);
    upMs_ = 0;
    linkMode_ = 0;
}

quint32 EmulatedAdapter::readController(quint32 address) const
{
    for (std::size_t i = 0; i < kControllerRegisters.size(); ++i) {
        if (kControllerRegisters[i].address == address)
            return controller_[i];
    }
    return 0;
}

void EmulatedAdapter::writeController(quint32 address, quint32 value)
{
    for (std::size_t i = 0; i < kControllerRegisters.size(); ++i) {
        if (kControllerRegisters[i].address == address) {
            const quint32 writable = kControllerRegisters[i].writable;
            controller_[i] = (controller_[i] & ~writable) | (value & writable);
        }
    }
}

// Traffic while the link is up: a steady stream of frames with a rare error now and then.
std::array<quint32, 12> EmulatedAdapter::txCounters()
{
    accrue();
    const quint64 ms = quint64(upMs_);
    const bool plca = phy_.plcaActive();
    return {
        quint32(ms * 25 / 1000),         // good frames
        0,                               // pause frames
        quint32(plca ? 0 : ms / 4000),   // single collisions
        quint32(plca ? 0 : ms / 20000),  // multiple collisions
        0,                               // excessive collision errors
        0,                               // late collision errors
        0,                               // buffer underrun errors
        0,                               // excessive deferral errors
        0,                               // carrier errors
        0,                               // bad frames
        quint32(ms * 3 / 1000),          // broadcast frames
        quint32(ms / 1000),              // multicast frames
    };
}

std::array<quint32, 10> EmulatedAdapter::rxCounters()
{
    accrue();
    const quint64 ms = quint64(upMs_);
    const quint32 crc = quint32(ms / 30000);
    const quint32 runt = quint32(ms / 45000);
    return {
        quint32(ms * 31 / 1000),  // good frames
        crc,                      // CRC errors
        runt,                     // runt frame errors
        0,                        // alignment errors
        0,                        // frame too long errors
        0,                        // late collision errors
        crc + runt,               // bad frames
        0,                        // FIFO dropped frames
        quint32(ms * 4 / 1000),   // broadcast frames
        quint32(ms * 2 / 1000),   // multicast frames
    };
}

}  // namespace emu
