#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// The record of the exchanges with the dongle for the MDIO trace. Off by default: while it is off an exchange
// costs one look at a flag more; while it is on, each PHY access (a Clause 22 read or write, or a sequence: a
// Clause 45 access through registers 13 and 14, a read-modify-write) is recorded once it ended, as one entry
// with its steps, and so is every other call of the dongle's driver (statistics, link state, power saving,
// driver details, the list of dongles), as an entry of its kind. Recorded on the driver worker, read on the
// user-interface thread.
namespace mdiotrace {

// The kinds of exchange.
inline const QString kPhy = QStringLiteral("PHY");
inline const QString kStatistics = QStringLiteral("statistics");
inline const QString kLink = QStringLiteral("link");
inline const QString kPowerSaving = QStringLiteral("power saving");
inline const QString kDriver = QStringLiteral("driver");
inline const QString kDevices = QStringLiteral("devices");

struct Step
{
    bool write = false;
    unsigned reg = 0;  // the Clause 22 register (13 and 14 for the steps of a Clause 45 access)
    unsigned value = 0;
    bool ok = true;
};

struct Access
{
    // What kind of exchange: kPhy for a PHY access, else the area of the driver call (kStatistics, ...).
    QString kind;
    QDateTime time;  // when it started
    qint64 durationUs = 0;
    int adapter = -1;    // the dongle's driver index
    bool write = false;  // the access writes (a read-modify-write too)
    bool clause45 = false;
    int mmd = -1;        // Clause 45 only
    unsigned reg = 0;    // the register of the access: Clause 22 number or Clause 45 address
    unsigned value = 0;  // written, or read
    bool ok = true;
    QString error;      // why it failed
    QList<Step> steps;  // every exchange of it, in order (PHY accesses)
    // A call other than a PHY access: what was asked ("link up", "Selective Suspend") and what was read or
    // written, as text ("off", "Ethernet 2"; empty when it failed or carries nothing).
    QString call;
    QString data;

    bool isPhy() const { return kind == kPhy; }
};

// Whether accesses are recorded now; a relaxed read of one flag.
bool isOn();
void setOn(bool on);

// Keeps the access (the last kMaxKept of them); safe from any thread.
inline constexpr int kMaxKept = 20000;
void record(const Access& access);
// The accesses recorded since the last call, oldest first.
QList<Access> takeNew();
// Everything kept is dropped.
void clear();

// Records the access of these steps (fromSteps) that started at `start` and took `durationUs`.
void recordSteps(int adapter, const QDateTime& start, qint64 durationUs, const QList<Step>& steps,
                 const QString& error);

// Records a driver call other than a PHY access (see Access::call and Access::data).
void recordCall(int adapter, const QString& kind, const QString& call, bool write, const QDateTime& start,
                qint64 durationUs, bool ok, const QString& data, const QString& error);

// The access built from the steps of a sequence: a Clause 45 access when it starts with the selection
// through registers 13 and 14 (13 <- MMD, 14 <- address, 13 <- 0x4000 | MMD).
Access fromSteps(const QList<Step>& steps);

// One line: "22:40:01.250  PHY  R  c45  31  0xCA02  0x08FF  ok  850 us", for another call
// "22:40:01.250  link  W  link down  down  ok  1200 us".
QString text(const Access& access);

}  // namespace mdiotrace
