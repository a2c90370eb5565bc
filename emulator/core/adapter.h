#pragma once

#include "core/phy.h"

#include <QString>

#include <array>

namespace emu {

// One emulated dongle: its identity towards the system, its controller, its PHY, link and counters.
class EmulatedAdapter
{
public:
    static constexpr int kMaxIndex = 95;
    static constexpr std::array<quint32, 4> kDriverVersion{2, 1, 4, 17};

    EmulatedAdapter(int index, const QString& name, PhyModel::Clock clock);

    int index() const { return index_; }
    const QString& name() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    const QString& driverKey() const { return driverKey_; }  // relative to ...\Control\Class
    const QString& guid() const { return guid_; }            // NetCfgInstanceId, braced
    QString location() const;
    QString pdoName() const;
    quint32 port() const;

    // Present in the driver's adapter list (false while unplugged by netsh).
    bool present() const { return present_; }
    void setPresent(bool present) { present_ = present; }
    bool noReturn() const { return noReturn_; }
    void setNoReturn(bool on) { noReturn_ = on; }

    PhyModel& phy() { return phy_; }
    const PhyModel& phy() const { return phy_; }

    bool linkState() const { return phy_.cableLink(); }
    void setLinkState(bool up);
    quint32 linkMode() const { return linkMode_; }
    void setLinkMode(quint32 mode) { linkMode_ = mode; }

    quint32 readController(quint32 address) const;
    void writeController(quint32 address, quint32 value);

    std::array<quint32, 12> txCounters();
    std::array<quint32, 10> rxCounters();

    // What a restart of the adapter does: link down, counters from zero.
    void restart();

private:
    void accrue();

    int index_;
    QString name_;
    QString driverKey_;
    QString guid_;
    PhyModel::Clock clock_;
    PhyModel phy_;
    bool present_ = true;
    bool noReturn_ = false;
    quint32 linkMode_ = 0;
    std::array<quint32, 16> controller_{};
    qint64 upMs_ = 0;
    qint64 lastSample_ = 0;
    bool sampledUp_ = false;
};

}  // namespace emu
