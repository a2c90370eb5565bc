#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// The record of the exchanges with the dongle's PHY for the MDIO trace. Off by default: while it is off an
// access costs one look at a flag more; while it is on, each access (a Clause 22 read or write, or a sequence:
// a Clause 45 access through registers 13 and 14, a read-modify-write) is recorded once it ended, as one
// entry with its steps. Recorded on the driver worker, read on the user-interface thread.
namespace mdiotrace {

struct Step
{
    bool write = false;
    unsigned reg = 0;  // the Clause 22 register (13 and 14 for the steps of a Clause 45 access)
    unsigned value = 0;
    bool ok = true;
};

struct Access
{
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
    QList<Step> steps;  // every exchange of it, in order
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

// The access built from the steps of a sequence: a Clause 45 access when it starts with the selection
// through registers 13 and 14 (13 <- MMD, 14 <- address, 13 <- 0x4000 | MMD).
Access fromSteps(const QList<Step>& steps);

// One line: "22:40:01.250  R  c45  31  0xCA02  0x08FF  ok  850 us".
QString text(const Access& access);

}  // namespace mdiotrace
