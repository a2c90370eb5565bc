#pragma once

#include "base/singleton.h"
#include "lan9500/driverworker.h"
#include "lan9500/lan9500driver.h"
#include "base/result.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The process-wide service over the selected dongle. Each operation runs one driver call on
// the driver worker and returns a future that completes on the user-interface thread after the
// outcome was logged and, on failure, stored as the last error message.
class Adapter : public QObject, public Singleton<Adapter>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Adapter)
    friend class Singleton<Adapter>;

public:
    // The Clause 22 registers through which a Clause 45 (MMD) register is reached.
    static constexpr unsigned kMmdControl = 13;              // MMD access control register
    static constexpr unsigned kMmdAddressData = 14;          // MMD access address/data register
    static constexpr unsigned kMmdDataNoIncrement = 0x4000;  // function "data, no post increment"

    // Eighteen counters, addressable by index 0 to 17, and the mask of hidden ones.
    struct Statistics
    {
        quint32 txGoodFrames = 0;
        quint32 txPauseFrames = 0;
        quint32 txSingleCollisions = 0;
        quint32 txMultipleCollisions = 0;
        quint32 txExcessiveCollisionErrors = 0;
        quint32 txLateCollisionErrors = 0;
        quint32 txBufferUnderrunErrors = 0;
        quint32 txExcessiveDeferralErrors = 0;
        quint32 txCarrierErrors = 0;
        quint32 txBadFrames = 0;
        quint32 rxGoodFrames = 0;
        quint32 rxCrcErrors = 0;
        quint32 rxRuntFrameErrors = 0;
        quint32 rxAlignmentErrors = 0;
        quint32 rxFrameTooLongErrors = 0;
        quint32 rxLaterCollisionErrors = 0;
        quint32 rxBadFrames = 0;
        quint32 rxFifoDroppedFrames = 0;
        quint32 hiddenMask = 0;  // bit i set: counter i is not to be shown

        static constexpr int kCounterCount = 18;
        // Counter i (0 to 17) in the order above.
        quint32 counter(int i) const;
        static Statistics fromDriver(const lan9500::Statistics& stats);
    };

    struct PowerSavingReport
    {
        QStringList turnedOff;  // options found on, switched off and read back off
        QStringList failures;   // "label: option reason", one per option that may still be on
        QStringList unchecked;  // "label: option reason", one per option whose state could not be read
    };

    // One driver power-saving option: read gives true when the option is on.
    struct PowerOption
    {
        QString name;
        std::function<lan9500::Result<bool>()> read;
        std::function<lan9500::Result<bool>(bool)> write;
    };

    QFuture<std::optional<QList<unsigned int>>> getDevices();
    // The PHY accesses refuse numbers that do not fit (kMaxMmd, kMaxRegisterAddress,
    // kMaxRegisterValue) with the failure of the operation, before anything is sent.
    QFuture<std::optional<unsigned int>> readRegister(unsigned address);
    QFuture<bool> writeRegister(unsigned address, unsigned value, bool verify);
    // A Clause 45 access through the MMD access registers 13 and 14 as one job on the driver
    // worker: write 13 <- selector, write 14 <- address, write 13 <- selector | 0x4000, then read or
    // write 14, back to back, so that no other access can come between the steps. It stops at
    // the first step that fails. Each step is logged as readRegister and writeRegister log it; a
    // failure is reported as the access's own (a read's or a write's), whichever step it was. Only
    // the final write verifies. A job dropped before it completes (the worker going at exit) ends its
    // future as a failure (no value, false), as it does for modifyRegister, never cancelled.
    QFuture<std::optional<unsigned int>> readRegister45(unsigned selector, unsigned address);
    QFuture<bool> writeRegister45(unsigned selector, unsigned address, unsigned value, bool verify);

    // A register's value before and after a read-modify-write.
    struct Modification
    {
        unsigned int before = 0;
        unsigned int after = 0;
    };
    // Read-modify-write as one job and one sequence of the dongle (no other program comes between the
    // read and the write): reads the register, replaces the bits of `mask` with those of `bits`,
    // writes the result. A Clause 45 register (selector 0 or more) is selected once for both. Steps
    // are logged and reported as for readRegister and writeRegister; only the write verifies.
    QFuture<std::optional<Modification>> modifyRegister(int selector, unsigned address, unsigned mask, unsigned bits,
                                                        bool verify);
    QFuture<bool> setLinkState(bool up);
    QFuture<std::optional<Statistics>> getStatistics();
    QFuture<std::optional<QString>> getDriverDescription();
    QFuture<std::optional<QString>> getDriverVersion();
    // A negative index asks for the selected adapter's connection name.
    QFuture<std::optional<QString>> getDeviceName(int index);
    // `connection` names the adapter in the report when its connection name cannot be read now.
    QFuture<PowerSavingReport> disablePowerSaving(const QString& connection = QString());
    void logDriverDetails();

    // The time-out of the driver calls started from now on: how long each waits for an answer of the
    // dongle or for its lock (Lan9500Driver::CallScope). 0: the configured dongle/call_timeout_ms.
    void setCallTimeout(unsigned ms) { callTimeoutMs = ms; }
    unsigned callTimeout() const;

    // Makes `index` the dongle of the calls that follow; with `logDetails` its driver details are logged too
    // (exchanges of their own).
    void selectDevice(unsigned index, bool logDetails = true);
    void deselectDevice();
    int getSelectedIndex() const { return selectedIndex; }
    // Counts the selections and deselections, and changes before selected() or deselected() goes out: a
    // value read while it had another count came from another dongle (or from an earlier selection).
    quint64 selectionSerial() const { return selectionCount; }
    // Queued calls complete with "Command was aborted"; a call inside the driver is broken off.
    void abort();
    QString getErrorMessage() const { return errorMessage; }

    // The power-saving sequence over a list of options, for the adapter with the given label.
    // Runs on the calling thread and logs as it goes. A step that was aborted ends it at once:
    // the report then holds the options completed before.
    static PowerSavingReport turnOffPowerSaving(const QString& label, const QList<PowerOption>& options);

signals:
    void selected();
    void deselected();

private:
    Adapter();
    ~Adapter() override;

    template <typename T, typename Call>
    QFuture<std::optional<T>> query(Call call, const QString& prefix);
    // Submits a call to the worker as one call of the driver: an abort() after this point ends it
    // before its next exchange.
    template <typename Call>
    auto submit(Call call);
    // The same, with `finish` run on the user-interface thread on the call's Result before the future
    // completes with what it returns (DriverWorker::submit).
    template <typename Call, typename Finish>
    auto submit(Call call, Finish finish,
                lan9500::DriverWorker::Dropped dropped = lan9500::DriverWorker::Dropped::Cancel);

    // One step of a PHY access as the driver returned it.
    struct PhyStep
    {
        unsigned address = 0;
        unsigned value = 0;  // written value; unused for a read
        bool write = false;
        bool verify = false;
        lan9500::Result<std::uint16_t> result;
        // A write whose value is the last value read with the bits of `mask` replaced by those of
        // `value` (the written value is stored back into `value`).
        bool modify = false;
        unsigned mask = 0;
    };
    // Runs the steps as one job; `finish` takes the steps done (the failed one last) on the user-interface
    // thread and gives the future's value.
    template <typename Finish>
    auto runPhySteps(QList<PhyStep> steps, Finish finish);
    // Steps 1 to 3 of a Clause 45 access: select the MMD, set the register address, switch
    // register 13 to data access without post increment.
    static QList<PhyStep> selectMmdRegister(unsigned selector, unsigned address);
    // Log and report the outcome of a PHY read or write as readRegister and writeRegister do.
    std::optional<unsigned int> finishRead(unsigned address, const lan9500::Result<std::uint16_t>& result);
    bool finishWrite(unsigned address, unsigned value, bool verify, const lan9500::Result<std::uint16_t>& result);

    // Stores and logs a failure of an operation.
    void fail(const QString& prefix, const QString& error);
    // An access whose numbers do not fit (an MMD above 31, a register address or value above
    // 0xFFFF) is refused before anything is sent: true after storing and logging the reason.
    bool refuseOutOfRange(const QString& prefix, qint64 selector, quint64 address,
                          std::optional<quint64> value = std::nullopt);

    int selectedIndex = -1;
    quint64 selectionCount = 0;
    QString errorMessage;
    unsigned callTimeoutMs = 0;
    lan9500::Lan9500Driver driver;
    lan9500::DriverWorker worker;
};
