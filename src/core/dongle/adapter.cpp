/*
 * Carries each operation on the dongle from the calling thread to the driver worker and back. A
 * call copies the selected index, a cancel ticket and the time-out when it is submitted, so later
 * changes of selection or time-out do not touch work already queued. On the worker it runs the
 * driver call, recording it while the MDIO trace is on; the outcome is then logged and turned into
 * the value of the future. Clause 45 accesses and read-modify-writes are lists of steps that run
 * as a single job. The last error text and the selection belong to the object and are not touched
 * from the worker's lambdas.
 */
#include "dongle/adapter.h"

#include "base/logging.h"
#include "dongle/kerneldongle.h"
#include "dongle/mdiotrace.h"
#include "registers/registertypes.h"
#include "settings/config.h"

#include <QDebug>
#include <QElapsedTimer>

namespace {

// Shared by the range refusal and the driver failure paths, so a refused access and a failed one
// read alike in the log and in the stored error message.
const QString kReadFailed = QStringLiteral("Unable to read register due to: ");
const QString kWriteFailed = QStringLiteral("Unable to write register due to: ");

// Runs a driver call other than a PHY access on the worker; while the MDIO trace is on, the call is recorded with
// `describe(value)` as its data. Off, it costs one look at the trace's flag.
template <typename Call, typename Describe>
auto traced(int adapter, const QString& kind, const QString& what, bool write, Call call, Describe describe)
{
    // The flag is looked at once, before the call: a trace switched on while the call is running
    // does not record it.
    if (!mdiotrace::isOn())
        return call();
    // The wall clock gives the time stamp, while the duration comes from the elapsed timer and is
    // handed over in microseconds (nanoseconds / 1000).
    const QDateTime start = QDateTime::currentDateTime();
    QElapsedTimer clock;
    clock.start();
    auto result = call();
    // A failed result has no meaningful value, so `describe` is not run on it; the record then has
    // empty data and the error text.
    mdiotrace::recordCall(adapter, kind, what, write, start, clock.nsecsElapsed() / 1000, result.ok(),
                          result.ok() ? describe(result.value) : QString(), result.error);
    return result;
}

// Fits as a `describe` for calls whose result is the state itself. For writes the caller wraps it,
// because there the requested state is recorded and not the returned bool.
QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// The `describe` for calls whose result is already the text to record.
QString asText(const QString& text)
{
    return text;
}

}  // namespace

// The array order is the index contract: 0 to 9 are the transmit counters, 10 to 17 the receive
// counters, so counter(10) is rxGoodFrames. It has to agree with the field order and with the bits
// of hiddenMask. An index outside 0 to 17 gives 0, which a caller cannot tell from a counter that
// stands at zero.
quint32 Adapter::Statistics::counter(int i) const
{
    const quint32 counters[kCounterCount] = {txGoodFrames,
                                             txPauseFrames,
                                             txSingleCollisions,
                                             txMultipleCollisions,
                                             txExcessiveCollisionErrors,
                                             txLateCollisionErrors,
                                             txBufferUnderrunErrors,
                                             txExcessiveDeferralErrors,
                                             txCarrierErrors,
                                             txBadFrames,
                                             rxGoodFrames,
                                             rxCrcErrors,
                                             rxRuntFrameErrors,
                                             rxAlignmentErrors,
                                             rxFrameTooLongErrors,
                                             rxLaterCollisionErrors,
                                             rxBadFrames,
                                             rxFifoDroppedFrames};
    return (i >= 0 && i < kCounterCount) ? counters[i] : 0;
}

// Maps the driver's two arrays by position: tx[0..9] fill the first ten fields and rx[0..7] the
// other eight, so rx[1] becomes rxCrcErrors, which is counter(11).
Adapter::Statistics Adapter::Statistics::fromDriver(const lan9500::Statistics& s)
{
    Statistics out;
    out.txGoodFrames = s.tx[0];
    out.txPauseFrames = s.tx[1];
    out.txSingleCollisions = s.tx[2];
    out.txMultipleCollisions = s.tx[3];
    out.txExcessiveCollisionErrors = s.tx[4];
    out.txLateCollisionErrors = s.tx[5];
    out.txBufferUnderrunErrors = s.tx[6];
    out.txExcessiveDeferralErrors = s.tx[7];
    out.txCarrierErrors = s.tx[8];
    out.txBadFrames = s.tx[9];
    out.rxGoodFrames = s.rx[0];
    out.rxCrcErrors = s.rx[1];
    out.rxRuntFrameErrors = s.rx[2];
    out.rxAlignmentErrors = s.rx[3];
    out.rxFrameTooLongErrors = s.rx[4];
    out.rxLaterCollisionErrors = s.rx[5];
    out.rxBadFrames = s.rx[6];
    out.rxFifoDroppedFrames = s.rx[7];
    // Copied without rearranging bits, so the driver's mask must already number the counters as
    // counter() does, transmit first.
    out.hiddenMask = s.unavailable;
    return out;
}

Adapter::Adapter()
    : QObject(nullptr)
    , worker(this)
{}

Adapter::~Adapter()
{
    // Queued calls must not reach the driver any more, and a call inside it is broken off;
    // the worker (destroyed next) then only waits for that one to return.
    worker.abort();
    driver.cancelPending();
}

// Keeps the latest failure alone: each one overwrites the text before it, and a later success does
// not clear it. Callers should therefore read it after an operation has reported failure.
void Adapter::fail(const QString& prefix, const QString& error)
{
    errorMessage = prefix + error;
    qCWarning(lcAdapter) << errorMessage;
}

// An override of 0 means none is set; the configured value is then asked for anew at each
// submission.
unsigned Adapter::callTimeout() const
{
    return callTimeoutMs > 0 ? callTimeoutMs : Configuration::get().call_timeout_ms();
}

// The ticket and the time-out are taken here, on the calling thread, and not when the job starts.
// An abort() that comes while the job is still waiting thus finds it with the older ticket, and a
// setCallTimeout() made meanwhile applies to later calls only. The scope object puts both in force
// for as long as `call` runs.
template <typename Call>
auto Adapter::submit(Call call)
{
    lan9500::Lan9500Driver* d = &driver;
    const std::uint32_t ticket = driver.cancelTicket();
    const std::uint32_t timeout = callTimeout();
    return worker.submit([d, ticket, timeout, call = std::move(call)]() mutable {
        const lan9500::Lan9500Driver::CallScope scope(*d, ticket, timeout);
        return call();
    });
}

// Takes the ticket and time-out at submission like the overload above. `finish` is passed through
// to the worker object, so it may use members such as errorMessage, which `call` must not touch
// from the worker thread.
template <typename Call, typename Finish>
auto Adapter::submit(Call call, Finish finish, lan9500::DriverWorker::Dropped dropped)
{
    lan9500::Lan9500Driver* d = &driver;
    const std::uint32_t ticket = driver.cancelTicket();
    const std::uint32_t timeout = callTimeout();
    return worker.submit(
        [d, ticket, timeout, call = std::move(call)]() mutable {
            const lan9500::Lan9500Driver::CallScope scope(*d, ticket, timeout);
            return call();
        },
        std::move(finish), dropped);
}

// Covers the operations that need no handling of their own beyond success or failure: a failed
// result is stored and logged under `prefix` and becomes an empty optional, a good one is moved
// out unchanged.
template <typename T, typename Call>
QFuture<std::optional<T>> Adapter::query(Call call, const QString& prefix)
{
    return submit(std::move(call), [this, prefix](lan9500::Result<T>&& result) -> std::optional<T> {
        if (!result.ok()) {
            fail(prefix, result.error);
            return std::nullopt;
        }
        return std::move(result.value);
    });
}

QFuture<std::optional<QList<unsigned int>>> Adapter::getDevices()
{
    lan9500::Lan9500Driver* d = &driver;
    return query<QList<unsigned int>>(
        [d] {
            // The index -1 marks a call that concerns no particular dongle. The recorded data is
            // the list of indices joined by commas, for example "0,2"; with no dongle connected it
            // is empty and the call still counts as a success.
            return traced(
                -1, mdiotrace::kDevices, QStringLiteral("dongles"), false, [d] { return d->adapterIndices(); },
                [](const QList<unsigned>& indices) {
                    QStringList numbers;
                    for (const unsigned index : indices)
                        numbers << QString::number(index);
                    return numbers.join(QLatin1Char(','));
                });
        },
        QStringLiteral("Unable to get device list due to: "));
}

// Shared by plain and Clause 45 reads. The address serves the log line alone, and a failure is
// reported without it.
std::optional<unsigned int> Adapter::finishRead(unsigned address, const lan9500::Result<std::uint16_t>& result)
{
    if (!result.ok()) {
        fail(kReadFailed, result.error);
        return std::nullopt;
    }
    logLine(QtInfoMsg, lcAdapter(), "PHY read reg %u = 0x%04x", address, unsigned(result.value));
    return static_cast<unsigned int>(result.value);
}

// On success `result` holds what the register contained after the write, which is compared with
// `value` if `verify` is set. Writing 0x1200 and reading back 0x1000 returns false with both
// numbers in the error message; without `verify` the same outcome is logged and returns true.
// Registers with self-clearing or read-only bits therefore need `verify` off.
bool Adapter::finishWrite(unsigned address, unsigned value, bool verify, const lan9500::Result<std::uint16_t>& result)
{
    if (!result.ok()) {
        fail(kWriteFailed, result.error);
        return false;
    }
    const unsigned readBack = result.value;
    logLine(QtInfoMsg, lcAdapter(), "PHY write reg %u = 0x%04x, read back 0x%04x", address, value, readBack);
    if (readBack == value || !verify)
        return true;
    errorMessage =
        QStringLiteral("Writing value 0x%1 failed. Register value: 0x%2").arg(value, 0, 16).arg(readBack, 0, 16);
    qCWarning(lcAdapter) << errorMessage;
    return false;
}

// A `selector` of -1 stands for a plain Clause 22 access, and a missing `value` for a read. An
// empty reason from the range check means that the numbers fit.
bool Adapter::refuseOutOfRange(const QString& prefix, qint64 selector, quint64 address, std::optional<quint64> value)
{
    const QString reason = phyAccessRangeError(selector, address, value);
    if (reason.isEmpty())
        return false;
    fail(prefix, reason);
    return true;
}

QFuture<std::optional<unsigned int>> Adapter::readRegister(unsigned address)
{
    // A refusal is complete when this returns: the error is stored and the future is already
    // finished, without a job on the worker.
    if (refuseOutOfRange(kReadFailed, -1, address))
        return QtFuture::makeReadyFuture(std::optional<unsigned int>());
    lan9500::Lan9500Driver* d = &driver;
    // Copied by value, so a selection made while the job is queued cannot send it to another
    // dongle.
    const int index = selectedIndex;
    return submit(
        [d, index, address] {
            if (!mdiotrace::isOn())
                return d->readPhy(index, address);
            const QDateTime start = QDateTime::currentDateTime();
            QElapsedTimer clock;
            clock.start();
            const lan9500::Result<std::uint16_t> result = d->readPhy(index, address);
            // A read is recorded as a list of one step, in the same form as the multi-step
            // accesses.
            mdiotrace::recordSteps(index, start, clock.nsecsElapsed() / 1000,
                                   {{false, address, result.value, result.ok()}}, result.error);
            return result;
        },
        [this, address](lan9500::Result<std::uint16_t>&& result) { return finishRead(address, result); });
}

QFuture<bool> Adapter::writeRegister(unsigned address, unsigned value, bool verify)
{
    if (refuseOutOfRange(kWriteFailed, -1, address, value))
        return QtFuture::makeReadyFuture(false);
    lan9500::Lan9500Driver* d = &driver;
    const int index = selectedIndex;
    // The range check has already refused values that do not fit 16 bits, so the mask loses
    // nothing and the later comparison with the full `value` holds.
    const auto low = static_cast<unsigned short>(value & 0xFFFF);
    return submit(
        [d, index, address, low] {
            if (!mdiotrace::isOn())
                return d->writePhy(index, address, low);
            const QDateTime start = QDateTime::currentDateTime();
            QElapsedTimer clock;
            clock.start();
            const lan9500::Result<std::uint16_t> result = d->writePhy(index, address, low);
            mdiotrace::recordSteps(index, start, clock.nsecsElapsed() / 1000, {{true, address, low, result.ok()}},
                                   result.error);
            return result;
        },
        [this, address, value, verify](lan9500::Result<std::uint16_t>&& result) {
            return finishWrite(address, value, verify, result);
        });
}

// Runs the list until a step fails and hands `finish` just the steps that were tried, each with
// its result. Logging and error reporting are left to `finish`, since the worker must not touch
// the adapter's error message. `finish` can rely on at least one step if the list was not empty,
// and on the last one being the failed one if there was a failure.
template <typename Finish>
auto Adapter::runPhySteps(QList<PhyStep> steps, Finish finish)
{
    lan9500::Lan9500Driver* d = &driver;
    const int index = selectedIndex;
    // Kept apart from the job's own copy, because it is needed when the job never ran and returned
    // no steps.
    const PhyStep first = steps.value(0);
    return submit(
        [d, index, steps]() mutable {
            // All steps back to back on the worker, up to the first that fails, as one sequence of
            // the dongle.
            lan9500::Lan9500Driver::Sequence sequence(*d, index);
            // Read once for the whole job, so the start time, the timer and the record at the end
            // agree even if the trace is switched while the steps run.
            const bool traced = mdiotrace::isOn();
            const QDateTime start = traced ? QDateTime::currentDateTime() : QDateTime();
            QElapsedTimer clock;
            if (traced)
                clock.start();
            int done = 0;
            unsigned lastRead = 0;
            for (PhyStep& step : steps) {
                // Counted before the access, so a failing step is included in the list that is
                // returned.
                ++done;
                // Needs a read step earlier in the list. With 0x1140 read, mask 0x0F00 and value
                // 0x0200, the kept bits are 0x1040 and the written value is 0x1240. Storing it
                // back into the step lets the log, the trace and the verification use the number
                // really sent.
                if (step.modify)
                    step.value = (lastRead & ~step.mask) | (step.value & step.mask);
                step.result = step.write
                                  ? d->writePhy(index, step.address, static_cast<unsigned short>(step.value & 0xFFFF))
                                  : d->readPhy(index, step.address);
                if (!step.result.ok())
                    break;
                // Writes also return a register value, their read-back, which must not replace the
                // value a later modify step builds on.
                if (!step.write)
                    lastRead = step.result.value;
            }
            // Drops the steps after a failure, so that nobody takes their untouched results for
            // outcomes.
            steps.resize(done);
            if (traced) {
                QList<mdiotrace::Step> record;
                // A write is recorded with the value sent, a read with the value received.
                for (const PhyStep& step : std::as_const(steps))
                    record.append(
                        {step.write, step.address, step.write ? step.value : step.result.value, step.result.ok()});
                mdiotrace::recordSteps(index, start, clock.nsecsElapsed() / 1000, record,
                                       steps.isEmpty() ? QString() : steps.last().result.error);
            }
            // The job counts as a success even if a step failed: the failure is in that step's
            // result. A failed job thus means that the steps were not run.
            return lan9500::Result<QList<PhyStep>>::success(steps);
        },
        [first, finish = std::move(finish)](lan9500::Result<QList<PhyStep>>&& job) {
            if (job.ok())
                return finish(job.value);
            // The job did not run (aborted while queued): its first step fails with that reason.
            PhyStep step = first;
            // Putting the job's error into a step lets callers handle it in the same loop as a
            // failed register access.
            step.result = lan9500::Result<std::uint16_t>::failedWith(job);
            return finish(QList<PhyStep>{step});
        },
        lan9500::DriverWorker::Dropped::DefaultResult);
}

// The order matters, because register 14 takes an address or data depending on the function last
// written to register 13. For selector 3 and address 0x14 the steps are 13 <- 0x0003, 14 <-
// 0x0014, 13 <- 0x4003. Selectors go up to 31, so they do not overlap the function bit. None of
// these steps verifies.
QList<Adapter::PhyStep> Adapter::selectMmdRegister(unsigned selector, unsigned address)
{
    return {{kMmdControl, selector, true, false, {}},
            {kMmdAddressData, address, true, false, {}},
            {kMmdControl, selector | kMmdDataNoIncrement, true, false, {}}};
}

QFuture<std::optional<unsigned int>> Adapter::readRegister45(unsigned selector, unsigned address)
{
    if (refuseOutOfRange(kReadFailed, selector, address))
        return QtFuture::makeReadyFuture(std::optional<unsigned int>());
    QList<PhyStep> steps = selectMmdRegister(selector, address);
    steps.append({kMmdAddressData, 0, false, false, {}});
    return runPhySteps(steps, [this](const QList<PhyStep>& done) -> std::optional<unsigned int> {
        // The three selection writes are logged one by one, and the read that follows them ends
        // the loop with its value.
        for (const PhyStep& step : done) {
            // A selection step that fails fails the read: the reason is reported as a read's.
            if (!step.write || !step.result.ok())
                return finishRead(step.address, step.result);
            finishWrite(step.address, step.value, step.verify, step.result);
        }
        return std::nullopt;
    });
}

QFuture<bool> Adapter::writeRegister45(unsigned selector, unsigned address, unsigned value, bool verify)
{
    if (refuseOutOfRange(kWriteFailed, selector, address, value))
        return QtFuture::makeReadyFuture(false);
    QList<PhyStep> steps = selectMmdRegister(selector, address);
    steps.append({kMmdAddressData, value, true, verify, {}});
    // Lets `finish` tell a complete access from a shortened one, as the selection steps alone do
    // not make a write.
    const qsizetype count = steps.size();
    return runPhySteps(steps, [this, count](const QList<PhyStep>& done) {
        for (const PhyStep& step : done) {
            if (!finishWrite(step.address, step.value, step.verify, step.result))
                return false;
        }
        return done.size() == count;
    });
}

// A negative `selector` gives two steps, read and write, on the register itself. Otherwise three
// selection steps come first, five in all. Bits of `bits` outside `mask` are ignored, and the
// write takes place even if the new value equals the old one.
QFuture<std::optional<Adapter::Modification>> Adapter::modifyRegister(int selector, unsigned address, unsigned mask,
                                                                      unsigned bits, bool verify)
{
    QList<PhyStep> steps;
    unsigned target = address;
    if (selector >= 0) {
        steps = selectMmdRegister(unsigned(selector), address);
        target = kMmdAddressData;  // stays on the selected register for the write
    }
    // The read has to come directly before the write, since the write is computed on the worker
    // from the last value read.
    steps.append({target, 0, false, false, {}});
    PhyStep write{target, bits, true, verify, {}};
    write.modify = true;
    write.mask = mask;
    steps.append(write);
    const qsizetype count = steps.size();
    return runPhySteps(steps, [this, count](const QList<PhyStep>& done) -> std::optional<Modification> {
        Modification modification;
        for (const PhyStep& step : done) {
            if (!step.write) {
                const std::optional<unsigned int> value = finishRead(step.address, step.result);
                if (!value)
                    return std::nullopt;
                modification.before = *value;
            } else if (!finishWrite(step.address, step.value, step.verify, step.result)) {
                return std::nullopt;
            }
        }
        if (done.size() != count)
            return std::nullopt;
        // This is the value computed and sent, not the read-back. If the caller did not ask for
        // verification, the register may hold something else.
        modification.after = done.last().value;
        return modification;
    });
}

QFuture<bool> Adapter::setLinkState(bool up)
{
    lan9500::Lan9500Driver* d = &driver;
    const int index = selectedIndex;
    return query<bool>(
               [d, index, up] {
                   const QString state = up ? QStringLiteral("up") : QStringLiteral("down");
                   return traced(
                       index, mdiotrace::kLink, QStringLiteral("link ") + state, true,
                       [d, index, up] { return d->setLinkState(index, up); }, [state](bool) { return state; });
               },
               QStringLiteral("Unable to set link state: "))
        .then(QtFuture::Launch::Sync, [](const std::optional<bool>& ok) { return ok.has_value(); });
}

QFuture<std::optional<Adapter::Statistics>> Adapter::getStatistics()
{
    lan9500::Lan9500Driver* d = &driver;
    const int index = selectedIndex;
    return query<lan9500::Statistics>(
               [d, index] {
                   return traced(
                       index, mdiotrace::kStatistics, QStringLiteral("counters"), false,
                       [d, index] { return d->statistics(index); },
                       [](const lan9500::Statistics& stats) {
                           return QStringLiteral("tx good %1, rx good %2").arg(stats.tx[0]).arg(stats.rx[0]);
                       });
               },
               QStringLiteral("Unable to get statistics due: "))
        .then(QtFuture::Launch::Sync, [](const std::optional<lan9500::Statistics>& stats) -> std::optional<Statistics> {
            if (!stats)
                return std::nullopt;
            return Statistics::fromDriver(*stats);
        });
}

QFuture<std::optional<QString>> Adapter::getDriverDescription()
{
    lan9500::Lan9500Driver* d = &driver;
    const int index = selectedIndex;
    return query<QString>(
        [d, index] {
            return traced(
                index, mdiotrace::kDriver, QStringLiteral("description"), false,
                [d, index] { return d->driverDescription(index); }, asText);
        },
        QStringLiteral("Unable to get driver description due to: "));
}

QFuture<std::optional<QString>> Adapter::getDriverVersion()
{
    lan9500::Lan9500Driver* d = &driver;
    const int index = selectedIndex;
    return query<QString>(
        [d, index] {
            return traced(
                index, mdiotrace::kDriver, QStringLiteral("version"), false,
                [d, index] { return d->driverVersionText(index); }, asText);
        },
        QStringLiteral("Unable to get driver version due to: "));
}

QFuture<std::optional<QString>> Adapter::getDeviceName(int index)
{
    lan9500::Lan9500Driver* d = &driver;
    // A negative index is resolved now, on the calling thread, so the name belongs to the dongle
    // selected at the time of the request.
    const int target = index < 0 ? selectedIndex : index;
    return query<QString>(
        [d, target] {
            return traced(
                target, mdiotrace::kDriver, QStringLiteral("connection name"), false,
                [d, target] { return d->connectionName(target); }, asText);
        },
        QStringLiteral("Unable to get device name due to: "));
}

// The name query, the reads and the writes form one job and one sequence, so they are not
// interleaved with other accesses to the dongle. Option failures end up in the report and not in
// the stored error message.
QFuture<Adapter::PowerSavingReport> Adapter::disablePowerSaving(const QString& connection)
{
    lan9500::Lan9500Driver* d = &driver;
    const int index = selectedIndex;
    return submit([d, index, connection]() -> lan9500::Result<PowerSavingReport> {
               lan9500::Lan9500Driver::Sequence sequence(*d, index);
               const auto name = traced(
                   index, mdiotrace::kDriver, QStringLiteral("connection name"), false,
                   [d, index] { return d->connectionName(index); }, asText);
               // An abort ends the whole job with an empty report. Any other failure to get the
               // name costs just the label, and the options are still handled.
               if (name.aborted())
                   return lan9500::Result<PowerSavingReport>::success({});
               const QString known = name.ok() ? name.value : connection;
               // Without any name the label falls back to the index, for example: adapter 2.
               const QString label =
                   known.isEmpty() ? QStringLiteral("adapter %1").arg(index) : QStringLiteral("\"%1\"").arg(known);
               const QString sleep = QStringLiteral("Sleep PHY on inactive");
               const QString suspend = QStringLiteral("Selective Suspend");
               const auto read = [index](const QString& what, auto call) {
                   return traced(index, mdiotrace::kPowerSaving, what, false, call, onOff);
               };
               const auto write = [index](const QString& what, bool on, auto call) {
                   return traced(index, mdiotrace::kPowerSaving, what, true, call, [on](bool) { return onOff(on); });
               };
               QList<PowerOption> options;
               // Linux has no counterpart of the PHY's sleep; selective suspend stands for USB autosuspend there.
               if (reachedThroughKernel(index))
                   qCInfo(lcAdapter).noquote()
                       << QStringLiteral(
                              "Power saving: Sleep PHY on inactive of %1 is skipped, Linux has no such option")
                              .arg(label);
               else
                   options.append({sleep, [=] { return read(sleep, [=] { return d->sleepPhyOnLinkDown(index); }); },
                                   [=](bool on) {
                                       return write(sleep, on, [=] { return d->setSleepPhyOnLinkDown(index, on); });
                                   }});
               options.append(
                   {suspend, [=] { return read(suspend, [=] { return d->selectiveSuspend(index); }); },
                    [=](bool on) { return write(suspend, on, [=] { return d->setSelectiveSuspend(index, on); }); }});
               // Runs on the worker inside the sequence, so its log lines come out while the job
               // is in progress.
               return lan9500::Result<PowerSavingReport>::success(turnOffPowerSaving(label, options));
           })
        .then(QtFuture::Launch::Sync, [](const lan9500::Result<PowerSavingReport>& result) { return result.value; });
}

// The state read back at the end decides about an option, not the outcome of the write. An option
// found off is not written and appears in no list. One found on ends in `turnedOff`, `failures` or
// `unchecked`, and one whose first read failed is written all the same. An aborted step leaves the
// option in progress out of all three lists.
Adapter::PowerSavingReport Adapter::turnOffPowerSaving(const QString& label, const QList<PowerOption>& options)
{
    PowerSavingReport report;
    for (const PowerOption& option : options) {
        const QString prefix = QStringLiteral("Power saving: %1 of %2").arg(option.name, label);

        const lan9500::Result<bool> first = option.read();
        if (first.aborted())
            break;
        if (!first.ok()) {
            qCWarning(lcAdapter).noquote() << prefix << "cannot be read:" << first.error << "- trying to turn it off";
        } else if (!first.value) {
            qCInfo(lcAdapter).noquote() << prefix << "is off already";
            continue;
        } else {
            qCInfo(lcAdapter).noquote() << prefix << "is on, turning it off";
        }

        const lan9500::Result<bool> write = option.write(false);
        if (write.aborted())
            break;
        // No early exit here: the read-back below may still find the option off, and if not, this
        // error becomes part of the reason.
        if (!write.ok())
            qCWarning(lcAdapter).noquote() << prefix << "cannot be turned off:" << write.error;

        const lan9500::Result<bool> again = option.read();
        if (again.aborted())
            break;
        QString reason;
        if (!again.ok()) {
            // Neither on nor off: what it is now is not known.
            reason = QStringLiteral("cannot be read back (") + again.error + QLatin1Char(')');
            qCWarning(lcAdapter).noquote() << prefix << reason;
            report.unchecked << QStringLiteral("%1: %2 %3").arg(label, option.name, reason);
            continue;
        }
        if (!again.value) {
            qCInfo(lcAdapter).noquote()
                << prefix << "turned off and verified, the driver applies it after the dongle is plugged in again";
            // If the first read failed, the option may have been off all along, so it is not
            // claimed as switched off by this run.
            if (first.ok())
                report.turnedOff << option.name;
            continue;
        } else if (!write.ok()) {
            reason = QStringLiteral("is on and cannot be turned off (") + write.error + QLatin1Char(')');
        } else {
            reason = QStringLiteral("is still on after turning it off");
        }
        qCWarning(lcAdapter).noquote() << prefix << reason;
        // With the label "LAN" in quotes, a refused write gives an entry such as: "LAN": Selective
        // Suspend is on and cannot be turned off (error text).
        report.failures << QStringLiteral("%1: %2 %3").arg(label, option.name, reason);
    }
    return report;
}

// Uses submit and not query, so a failure here is logged without replacing the error message of an
// operation the user asked for.
void Adapter::logDriverDetails()
{
    lan9500::Lan9500Driver* d = &driver;
    const int index = selectedIndex;
    // Only logged; the future is not handed out.
    submit([d, index] {
        return traced(
            index, mdiotrace::kDriver, QStringLiteral("details"), false,
            [d, index] { return d->diagnosticSummary(index); }, asText);
    }).then(QtFuture::Launch::Sync, [](const lan9500::Result<QString>& result) {
        if (result.ok())
            qCInfo(lcAdapter).noquote() << "Adapter driver:" << result.value;
        else
            qCWarning(lcAdapter).noquote() << "Unable to get the driver details:" << result.error;
    });
}

void Adapter::selectDevice(unsigned index, bool logDetails)
{
    // Selecting the current dongle again changes nothing and sends no signal. The test for a
    // negative index keeps "none selected" from matching an index through the unsigned conversion.
    if (selectedIndex >= 0 && static_cast<unsigned>(selectedIndex) == index)
        return;
    // The index and the count are set before the details are requested and the signal goes out:
    // logDriverDetails() copies the index, and slots may compare the serial.
    selectedIndex = static_cast<int>(index);
    ++selectionCount;
    qCInfo(lcAdapter) << "Adapter selected:" << index;
    if (logDetails)
        logDriverDetails();
    emit selected();
}

// Counts and signals even if nothing was selected. Calls already queued keep the index they copied
// and still run; abort() is what ends them.
void Adapter::deselectDevice()
{
    selectedIndex = -1;
    ++selectionCount;
    emit deselected();
}

void Adapter::abort()
{
    // The queue goes first, so that no waiting call starts once the running one has been broken
    // off.
    worker.abort();
    driver.cancelPending();
}
