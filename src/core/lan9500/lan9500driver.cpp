/*
 * Carries out LAN9500 driver operations as 4096-byte device-control exchanges and reads or changes
 * the driver's registry settings. An operation opens a CallScope and sends a Request through
 * transact(), which checks the driver's status and returns the answer buffer for the operation to
 * decode. Registry operations first ask the driver for the adapter's key, then open the store
 * under it. Call scopes and sequences form thread-local stacks, so nested operations share the
 * outermost ticket, time-out and adapter lock. cancelPending() and the watchdog thread reach a
 * running exchange only through the fields guarded by pendingLock.
 */
#include "lan9500/lan9500driver.h"
#include "lan9500/lan9500driver_p.h"

#include "lan9500/devicefile.h"
#include "base/logging.h"
#include "lan9500/registry.h"

#include <QDebug>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>

namespace lan9500 {

namespace {

std::int64_t steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Read by transact() on whichever thread calls it, while setClock() may replace it, hence atomic.
// It only measures slow calls; deadlines use SteadyClock directly.
std::atomic<detail::Clock> currentClock{&steadyMilliseconds};

// Writes little-endian whatever the host's byte order. There is no bounds check: the caller must
// pass a buffer of at least offset + 4 bytes.
void putU32(QByteArray& buffer, std::size_t offset, std::uint32_t v)
{
    qToLittleEndian<quint32>(v, buffer.data() + offset);
}

// 0 where the buffer is too short.
std::uint32_t getU32(const QByteArray& buffer, std::size_t offset)
{
    // In a 4096-byte buffer the last readable offset is 4092, since 4092 + 4 does not exceed 4096.
    if (offset + 4 > static_cast<std::size_t>(buffer.size()))
        return 0;
    return qFromLittleEndian<quint32>(buffer.constData() + offset);
}

std::uint16_t getU16(const QByteArray& buffer, std::size_t offset)
{
    if (offset + 2 > static_cast<std::size_t>(buffer.size()))
        return 0;
    return qFromLittleEndian<quint16>(buffer.constData() + offset);
}

// Passes a failure on under the caller's own result type. T has to be named; U follows from the
// argument.
template <typename T, typename U>
Result<T> failedWith(const Result<U>& other)
{
    return Result<T>::failedWith(other);
}

// The innermost call scope and the innermost sequence of this thread.
thread_local Lan9500Driver::CallScope* currentCall = nullptr;
thread_local Lan9500Driver::Sequence* currentSequence = nullptr;

// While a lock is waited for, cancelPending() is looked for this often.
constexpr std::uint32_t kLockWaitSliceMs = 50;

QString lockBusyText(std::uint32_t timeoutMs)
{
    return QStringLiteral("The dongle stayed in use by another program for more than %1 ms").arg(timeoutMs);
}

}  // namespace

// Serves both the device opened in transact() and the adapter lock opened in lockAdapter(), so the
// two failures read alike.
QString detail::openErrorText(std::uint32_t code)
{
    switch (code) {
    case syserr::kFileNotFound:
        return QStringLiteral("LAN9500 driver is not available (ERROR_FILE_NOT_FOUND), check that the "
                              "driver is installed and the adapter is plugged in");
    case syserr::kAccessDenied:
        return QStringLiteral("Unable to open the LAN9500 driver, access denied. Run this application as "
                              "Administrator");
    default:
        return QStringLiteral("Unable to open the LAN9500 driver: ") + systemMessage(code);
    }
}

namespace {

QString driverKeyPath(const QString& key)
{
    return QString::fromLatin1(kRegistryDriver).arg(key);
}

template <typename T>
Result<T> missingDriverKeys()
{
    return Result<T>::failure(ErrorCode::MissingValue, QStringLiteral("Driver does not contain expected keys"));
}

}  // namespace

QString timedOutText(std::uint32_t timeoutMs)
{
    return QStringLiteral("The dongle did not answer within %1 ms").arg(timeoutMs);
}

QString systemMessage(std::uint32_t code)
{
    // Trimmed so that the code in brackets follows the text directly, and so that a text of
    // nothing but white space counts as empty.
    const QString text = QString::fromStdU16String(device::systemMessageText(code)).trimmed();
    if (text.isEmpty())
        return QString::number(code);
    // One multi-argument call: system texts keep their own "%1" inserts, which a chained
    // arg() would fill with the code.
    return QStringLiteral("%1 (%2)").arg(text, QString::number(code));
}

// Takes the ticket now, so earlier cancellations do not touch this call. With cancelCount at 3 the
// ticket is 3; the next cancelPending() makes it 4 and the call counts as cancelled.
Lan9500Driver::CallScope::CallScope(Lan9500Driver& driver)
    : CallScope(driver, driver.cancelTicket())
{}

Lan9500Driver::CallScope::CallScope(Lan9500Driver& driver, std::uint32_t ticket, std::uint32_t timeoutMs)
    : driver(&driver)
    , ticket(ticket)
    , timeoutMs(timeoutMs > 0 ? timeoutMs : kDefaultCallTimeoutMs)
    , outer(currentCall)
    , active(true)
{
    // Scopes of other driver objects are passed over: a call of one driver made inside a call of
    // another keeps its own ticket and time-out. At most one scope per driver and thread is
    // therefore active, the outermost.
    for (CallScope* s = outer; s; s = s->outer) {
        if (s->driver == &driver && s->active) {
            active = false;  // inside a call of this driver already: that one's ticket counts
            break;
        }
    }
    // Inactive scopes are linked in as well, so the destructor can restore the previous top
    // without a case distinction.
    currentCall = this;
}

Lan9500Driver::CallScope::~CallScope()
{
    // Correct only if scopes end on the thread that made them and in reverse order, as local
    // variables do.
    currentCall = outer;
}

// Only links the scope in. No lock is taken until transact() sends the first exchange for this
// adapter.
Lan9500Driver::Sequence::Sequence(Lan9500Driver& driver, int adapter)
    : driver(&driver)
    , adapter(adapter)
    , outer(currentSequence)
{
    currentSequence = this;
}

// Releases the lock, if this scope took it.
Lan9500Driver::Sequence::~Sequence()
{
    // The lock itself goes with the member `lock`, which is destroyed after this body has run.
    currentSequence = outer;
}

Lan9500Driver::~Lan9500Driver()
{
    {
        // The flag is set under the lock; otherwise watch() could test it, miss the notification
        // and then sleep on, and the join below would not return.
        std::lock_guard pending(pendingLock);
        watchdogStop = true;
    }
    watchdogWake.notify_all();
    // Not joinable when no exchange ever started the thread. No other thread may still be using
    // this object at this point.
    if (watchdog.joinable())
        watchdog.join();
}

// Walks from the innermost scope outwards and skips inactive ones. Null means that this thread is
// not inside a call of this driver.
Lan9500Driver::CallScope* Lan9500Driver::callScope() const
{
    for (CallScope* s = currentCall; s; s = s->outer)
        if (s->driver == this && s->active)
            return s;
    return nullptr;
}

// Compares for inequality, not order, so the counter may wrap from 4294967295 to 0. Outside a call
// there is no ticket and the answer is false.
bool Lan9500Driver::callCancelled() const
{
    const CallScope* call = callScope();
    return call && call->ticket != cancelCount.load();
}

// The failure is kept in the active scope, where transact() finds it before it sends anything
// else. Pass the scope from callScope(), as the code of an inactive one is not looked at.
Result<QByteArray> Lan9500Driver::endCall(CallScope& call, ErrorCode code, const QString& text)
{
    call.endCode = code;
    call.endText = text;
    return Result<QByteArray>::failure(code, text);
}

// Success carries an empty array that transact() ignores; the real result is sequence.lock.
// Failing to open, failing to lock and running out of time each end the whole call, while a
// cancellation is recognised later by its ticket.
Result<QByteArray> Lan9500Driver::lockAdapter(Sequence& sequence, CallScope& call)
{
    std::uint32_t error = 0;
    std::unique_ptr<device::AdapterLock> lock = device::openAdapterLock(sequence.adapter, error);
    if (!lock)
        return endCall(call, device::errorCode(error), detail::openErrorText(error));

    // Fixed once before the loop, so the slices together cannot stretch the wait beyond the
    // time-out.
    const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(call.timeoutMs);
    for (;;) {
        if (callCancelled())
            return Result<QByteArray>::abortedResult();
        // Rounded up, so 0.4 ms left still counts as 1 ms and is waited for. The slice is then
        // limited: 5000 ms left gives 50, 20 gives 20, and -3 gives 0, a last attempt without
        // waiting.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        const auto slice = static_cast<std::uint32_t>(std::clamp<std::int64_t>(left, 0, kLockWaitSliceMs));
        switch (lock->acquire(slice, error)) {
        case device::AdapterLock::Outcome::Taken:
            // Stored only once taken, so a non-null sequence.lock means that the lock is held.
            sequence.lock = std::move(lock);
            return Result<QByteArray>::success({});
        case device::AdapterLock::Outcome::Failed:
            return endCall(call, ErrorCode::DeviceFailure,
                           QStringLiteral("Unable to lock the dongle: ") + systemMessage(error));
        case device::AdapterLock::Outcome::Busy:
            // Judged by the time left before this attempt, so the lock gets one try at the
            // deadline itself. The break below leaves only the switch; the loop then tries the
            // next slice.
            if (left <= 0)
                return endCall(call, ErrorCode::TimedOut, lockBusyText(call.timeoutMs));
            break;
        }
    }
}

// Holds pendingLock except while it waits, so each look at the pending fields sees a consistent
// exchange.
void Lan9500Driver::watch()
{
    std::unique_lock pending(pendingLock);
    while (!watchdogStop) {
        // Nothing to time: no exchange is in progress, or the current one has been broken off
        // already. The maximum stored here makes the next deadline count as earlier, so transact()
        // sends a wake-up.
        if (!pendingThread || pendingTimedOut) {
            watchdogSleepsUntil = SteadyClock::time_point::max();
            watchdogWake.wait(pending);
            continue;
        }
        // An exchange that starts while this one's wait runs (after it ended) is looked at when the wait
        // ends, unless its deadline comes earlier: transact() wakes the watchdog then.
        const std::uint64_t exchange = pendingExchange;
        watchdogSleepsUntil = pendingDeadline;
        if (watchdogWake.wait_until(pending, pendingDeadline) != std::cv_status::timeout)
            continue;  // woken: look again
        // The wait may end for an exchange that is already over. If exchange 7 was due at 5000 ms
        // but finished, and exchange 8 is due at 9000 ms, the time-out at 5000 sees 8 instead of 7
        // and goes round to sleep until 9000.
        if (!watchdogStop && pendingThread && pendingExchange == exchange && !pendingTimedOut) {
            // Flag and cancel happen under one hold of the lock. transact() clears pendingThread
            // under the same lock before it destroys the handle, so the pointer is still valid
            // here.
            pendingTimedOut = true;
            pendingThread->cancel();
        }
    }
}

// Null brings back the steady clock. An exchange already running keeps the clock it started with.
void detail::setClock(Clock clock)
{
    currentClock.store(clock ? clock : &steadyMilliseconds);
}

namespace {

// Makes `buffer` the 4096-byte request of `request`: zeros, the header and the payload. A buffer that an earlier
// answer still shares is replaced, not copied.
void fillRequest(QByteArray& buffer, const Lan9500Driver::Request& request)
{
    if (buffer.size() != qsizetype(protocol::kBufferSize) || !buffer.isDetached())
        buffer = QByteArray(qsizetype(protocol::kBufferSize), Qt::Uninitialized);
    // A reused buffer still holds the previous answer. Clearing it sends the fields that are not
    // set below as zero.
    std::memset(buffer.data(), 0, protocol::kBufferSize);
    // Adapter 0 is a valid index; only negative numbers mean that none is addressed, and the
    // adapter field then stays zero.
    if (request.adapter >= 0) {
        putU32(buffer, protocol::kOffsetKind, protocol::kKindAdapter);
        putU32(buffer, protocol::kOffsetAdapter, static_cast<std::uint32_t>(request.adapter));
    } else {
        putU32(buffer, protocol::kOffsetKind, protocol::kKindNoAdapter);
    }
    putU32(buffer, protocol::kOffsetCommand, static_cast<std::uint32_t>(request.command));
    putU32(buffer, protocol::kOffsetArgument, request.argument);
    // A payload that is too large is left out here, since there is no result to report it with.
    // transact() rejects such a request before it gets this far.
    if (request.payload && request.payloadSize > 0 && request.payloadSize <= protocol::kMaxPayload)
        std::memcpy(buffer.data() + protocol::kHeaderSize, request.payload, request.payloadSize);
}

}  // namespace

// Uses the same fillRequest() as transact(), so the bytes match what would be sent, but in a
// buffer of its own and without touching the driver.
QByteArray Lan9500Driver::requestBuffer(const Request& request)
{
    QByteArray buffer;
    fillRequest(buffer, request);
    return buffer;
}

// Takes its locks in a fixed order: the adapter's lock, then transactLock, then pendingLock for
// short moments. A thread waiting for an adapter's lock therefore does not hold up exchanges of
// other threads with other adapters.
Result<QByteArray> Lan9500Driver::transact(const Request& request)
{
    CallScope scope(*this);
    // Not necessarily `scope`: inside an operation that one is inactive and the operation's own
    // scope is returned. It cannot be null, because `scope` is active when no outer one is.
    CallScope& call = *callScope();
    // A call that ran out of time sends nothing more, and neither does a cancelled one: the driver
    // may hang.
    if (call.endCode != ErrorCode::None)
        return Result<QByteArray>::failure(call.endCode, call.endText);
    if (callCancelled())
        return Result<QByteArray>::abortedResult();
    // Checked before any lock is taken or the device is opened, so a request that does not fit has
    // no side effects and does not end the call.
    if (request.payloadSize > protocol::kMaxPayload || request.inputSize > protocol::kBufferSize)
        return Result<QByteArray>::failure(ErrorCode::InvalidRequest,
                                           QStringLiteral("Request does not fit the driver buffer"));

    // The first exchange of a sequence with this adapter takes the adapter's lock.
    Sequence* sequence = nullptr;
    // Runs on to the end instead of stopping at the first match. When writeRegister() runs inside
    // a caller's Sequence, the lock goes to the caller's scope and outlives the inner one.
    for (Sequence* s = currentSequence; s; s = s->outer)
        if (s->driver == this && s->adapter == request.adapter && request.adapter >= 0)
            sequence = s;  // the outermost one holds it
    if (sequence && !sequence->lock) {
        const Result<QByteArray> locked = lockAdapter(*sequence, call);
        if (!locked.ok())
            return locked;
    }

    // One exchange at a time for this object: exchangeBuffer and the pending fields have room for
    // just one.
    std::lock_guard exchange(transactLock);

    QByteArray& buffer = exchangeBuffer;
    fillRequest(buffer, request);
    // Loaded once, so both readings come from the same clock even if setClock() is called in
    // between. The time measured includes opening the device but not the waits for the locks.
    const detail::Clock clock = currentClock.load();
    const std::int64_t started = clock();

    std::uint32_t openError = 0;
    std::unique_ptr<device::DeviceFile> file = device::openDevice(openError);
    // Not recorded in the call, unlike a time-out: a later exchange of the same call tries to open
    // the device again.
    if (!file)
        return Result<QByteArray>::failure(device::errorCode(openError), detail::openErrorText(openError));

    std::unique_ptr<device::CancelHandle> cancel = file->openCancelHandle();
    bool wakeWatchdog = false;
    {
        std::lock_guard pending(pendingLock);
        // A cancelPending() while the device was being opened found no call to break off; it
        // must not be lost, or the call may wait for a hung driver.
        if (callCancelled())
            return Result<QByteArray>::abortedResult();
        // Borrowed: `cancel` keeps ownership and must live until this pointer is cleared below.
        pendingThread = cancel.get();
        pendingExchange = ++exchangeCount;
        // The time-out starts here and anew for each exchange. A call with two exchanges and 5000
        // ms gives each of them the full 5000.
        pendingDeadline = SteadyClock::now() + std::chrono::milliseconds(call.timeoutMs);
        pendingTimedOut = false;
        // A new thread blocks on pendingLock until this block ends and then finds the exchange
        // fully set up.
        if (cancel && !watchdog.joinable())
            watchdog = std::thread(&Lan9500Driver::watch, this);
        // If the watchdog sleeps until 5000 ms, a deadline of 9000 needs no wake-up, but one of
        // 3000 does.
        wakeWatchdog = pendingDeadline < watchdogSleepsUntil;
    }
    if (wakeWatchdog)
        watchdogWake.notify_all();

    // The buffer serves both ways: the driver gets its first inputSize bytes and may write its
    // answer over the full 4096.
    const std::uint32_t systemError =
        file->control(protocol::kIoctlMpAccess, reinterpret_cast<unsigned char*>(buffer.data()),
                      static_cast<std::uint32_t>(request.inputSize), protocol::kBufferSize);

    const std::int64_t elapsed = clock() - started;
    // Exactly 500 ms is not logged, 501 is. Failed exchanges are logged too.
    if (elapsed > kSlowCallMs) {
        qCWarning(lcDriver) << "Slow driver call: command" << static_cast<std::uint32_t>(request.command)
                            << "of adapter" << request.adapter << "took" << elapsed << "ms";
    }

    bool timedOut = false;
    {
        // From here on neither cancelPending() nor the watchdog can reach the handle, so it may be
        // destroyed below. The time-out flag is taken and cleared in the same step, so it cannot
        // leak into the next exchange.
        std::lock_guard pending(pendingLock);
        pendingThread = nullptr;
        pendingExchange = 0;
        timedOut = std::exchange(pendingTimedOut, false);
    }
    cancel.reset();
    file.reset();

    // An exchange that succeeded just as the watchdog fired keeps its answer: the time-out counts
    // only together with a system error.
    if (systemError != 0) {
        // The watchdog's cancel: whatever the broken-off call reports, the dongle did not answer.
        if (timedOut)
            return endCall(call, ErrorCode::TimedOut, timedOutText(call.timeoutMs));
        // An abort is not stored in the call. If cancelPending() caused it, the changed ticket
        // stops the later exchanges.
        const ErrorCode code = device::errorCode(systemError);
        if (code == ErrorCode::Aborted)
            return Result<QByteArray>::abortedResult();
        // A failure must not carry ErrorCode::None, so a system error without a code of its own
        // becomes DeviceFailure.
        return Result<QByteArray>::failure(code == ErrorCode::None ? ErrorCode::DeviceFailure : code,
                                           QStringLiteral("Error in DeviceIoControl (IOCTL_LAN9500_MP_ACCESS): ") +
                                               systemMessage(systemError));
    }

    // A control call without a system error only means that the exchange took place. Whether the
    // command worked is in the status word of the answer.
    const std::uint32_t status = getU32(buffer, protocol::kOffsetStatus);
    if (status == protocol::kStatusSuccess)
        return Result<QByteArray>::success(buffer);
    if (status == protocol::kStatusAccessFailed)
        return Result<QByteArray>::failure(ErrorCode::DriverStatus, QStringLiteral("Access failed"));
    return Result<QByteArray>::failure(ErrorCode::DriverStatus,
                                       QStringLiteral("Access failed: Other Error (status %1)").arg(status));
}

void Lan9500Driver::cancelPending()
{
    // Counting and cancelling under one lock closes the gap with transact(), which checks the
    // ticket and publishes its handle under the same lock. Either transact() sees the new count
    // and does not start, or the handle is found here. Calls begun afterwards take the new count
    // as their ticket and are not affected.
    std::lock_guard pending(pendingLock);
    cancelCount.fetch_add(1);
    if (pendingThread)
        pendingThread->cancel();
}

// For commands without a payload; the whole buffer goes in as input.
Result<QByteArray> Lan9500Driver::query(protocol::Command command, int adapter, std::uint32_t argument)
{
    Request request;
    request.command = command;
    request.adapter = adapter;
    request.argument = argument;
    request.inputSize = protocol::kBufferSize;
    return transact(request);
}

// Declares only the header and the payload as input, so a 4-byte payload gives kHeaderSize + 4.
// The payload is copied before this returns, so a local array will do.
Result<QByteArray> Lan9500Driver::send(protocol::Command command, int adapter, std::uint32_t argument,
                                       const void* payload, std::size_t payloadSize)
{
    Request request;
    request.command = command;
    request.adapter = adapter;
    request.argument = argument;
    request.payload = payload;
    request.payloadSize = payloadSize;
    request.inputSize = protocol::kHeaderSize + payloadSize;
    return transact(request);
}

// Reads 16-bit units up to the first zero, kMaxTextUnits or the end of the buffer, so a text
// without a terminator ends as well. Surrogate pairs survive because their halves are appended in
// order.
static QString textResult(const QByteArray& buffer)
{
    QString text;
    for (std::size_t i = 0; i < protocol::kMaxTextUnits; ++i) {
        const std::size_t offset = protocol::kOffsetResult + 2 * i;
        if (offset + 2 > static_cast<std::size_t>(buffer.size()))
            break;
        const std::uint16_t unit = getU16(buffer, offset);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

// Adapter n is bit n % 32 of word n / 32: adapter 33 is bit 1 of the second word, and a first word
// of 5 gives adapters 0 and 2. The list is in ascending order.
static QList<unsigned> adapterBitmap(const QByteArray& buffer)
{
    QList<unsigned> indices;
    for (unsigned n = 0; n < unsigned(protocol::kMaxAdapters); ++n) {
        const std::uint32_t word = getU32(buffer, protocol::kOffsetResult + 4 * (n / 32));
        if (word & (1u << (n % 32)))
            indices.append(n);
    }
    return indices;
}

Result<QString> Lan9500Driver::queryString(protocol::Command command, int adapter)
{
    CallScope call(*this);
    const auto response = query(command, adapter);
    if (!response.ok())
        return failedWith<QString>(response);
    return Result<QString>::success(textResult(response.value));
}

Result<QString> Lan9500Driver::adapterLocation(int adapter)
{
    CallScope call(*this);
    return queryString(protocol::Command::AdapterLocation, adapter);
}

Result<QString> Lan9500Driver::adapterRegistryKey(int adapter)
{
    CallScope call(*this);
    return queryString(protocol::Command::AdapterRegistryKey, adapter);
}

Result<QString> Lan9500Driver::adapterPdoName(int adapter)
{
    CallScope call(*this);
    return queryString(protocol::Command::AdapterPdoName, adapter);
}

Result<std::uint32_t> Lan9500Driver::adapterPort(int adapter)
{
    CallScope call(*this);
    const auto response = query(protocol::Command::AdapterPort, adapter);
    if (!response.ok())
        return failedWith<std::uint32_t>(response);
    return Result<std::uint32_t>::success(getU32(response.value, protocol::kOffsetResult));
}

Result<VersionNumber> Lan9500Driver::driverVersion(int adapter)
{
    CallScope call(*this);
    const auto response = query(protocol::Command::DriverVersion, adapter);
    if (!response.ok())
        return failedWith<VersionNumber>(response);
    VersionNumber version;
    // Each part is a 32-bit word of its own; part 2, for instance, lies 8 bytes after
    // kOffsetResult.
    for (std::size_t i = 0; i < version.parts.size(); ++i)
        version.parts[i] = getU32(response.value, protocol::kOffsetResult + 4 * i);
    return Result<VersionNumber>::success(version);
}

Result<std::uint32_t> Lan9500Driver::readRegister(int adapter, unsigned address)
{
    CallScope call(*this);
    const auto response = query(protocol::Command::ReadRegister, adapter, address);
    if (!response.ok())
        return failedWith<std::uint32_t>(response);
    return Result<std::uint32_t>::success(getU32(response.value, protocol::kOffsetResult));
}

// Returns what the register holds after the write, which may differ from `value`; comparing the
// two is up to the caller.
Result<std::uint32_t> Lan9500Driver::writeRegister(int adapter, unsigned address, unsigned value)
{
    CallScope call(*this);
    // Keeps other processes away from the adapter between the write and the read-back. The
    // read-back in the return statement is finished before this scope ends.
    Sequence writeAndReadBack(*this, adapter);
    // Lowest byte first: 0x12345678 is sent as 78 56 34 12.
    const unsigned char payload[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                      static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    const auto response = send(protocol::Command::WriteRegister, adapter, address, payload, sizeof payload);
    if (!response.ok())
        return failedWith<std::uint32_t>(response);
    return readRegister(adapter, address);
}

Result<std::uint16_t> Lan9500Driver::readPhy(int adapter, unsigned reg)
{
    CallScope call(*this);
    const auto response = query(protocol::Command::ReadPhy, adapter, reg);
    if (!response.ok())
        return failedWith<std::uint16_t>(response);
    return Result<std::uint16_t>::success(getU16(response.value, protocol::kOffsetResult));
}

// Like writeRegister(), but with a two-byte payload: 0x1234 is sent as 34 12. The result is the
// value read back.
Result<std::uint16_t> Lan9500Driver::writePhy(int adapter, unsigned reg, unsigned short value)
{
    CallScope call(*this);
    Sequence writeAndReadBack(*this, adapter);
    {
        // Let go of the answer before the read-back, which reuses its buffer.
        const unsigned char payload[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
        const auto response = send(protocol::Command::WritePhy, adapter, reg, payload, sizeof payload);
        if (!response.ok())
            return failedWith<std::uint16_t>(response);
    }
    return readPhy(adapter, reg);
}

// Two exchanges without a Sequence, so the send and receive counters come from slightly different
// moments. While `tx` holds on to its answer, fillRequest() gives the second exchange a new
// buffer, and both can be decoded at the end.
Result<Statistics> Lan9500Driver::statistics(int adapter)
{
    CallScope call(*this);
    const auto tx = query(protocol::Command::TxStatistics, adapter);
    if (!tx.ok())
        return failedWith<Statistics>(tx);
    const auto rx = query(protocol::Command::RxStatistics, adapter);
    if (!rx.ok())
        return failedWith<Statistics>(rx);
    Statistics stats;
    for (std::size_t i = 0; i < stats.tx.size(); ++i)
        stats.tx[i] = getU32(tx.value, protocol::kOffsetResult + 4 * i);
    for (std::size_t i = 0; i < stats.rx.size(); ++i)
        stats.rx[i] = getU32(rx.value, protocol::kOffsetResult + 4 * i);
    // Taken from the send answer alone.
    stats.unavailable = getU32(tx.value, protocol::kOffsetUnavailable);
    return Result<Statistics>::success(stats);
}

// Success means that the driver accepted the command; the link state is not read back.
Result<bool> Lan9500Driver::setLinkState(int adapter, bool up)
{
    CallScope call(*this);
    const std::uint32_t word = up ? 1 : 0;
    const unsigned char payload[4] = {static_cast<unsigned char>(word), 0, 0, 0};
    const auto response = send(protocol::Command::SetLinkState, adapter, 0, payload, sizeof payload);
    if (!response.ok())
        return failedWith<bool>(response);
    return Result<bool>::success(true);
}

Result<bool> Lan9500Driver::setLinkMode(int adapter, LinkMode mode)
{
    CallScope call(*this);
    // The enum's number is sent as it is, without a range check.
    const auto word = static_cast<std::uint32_t>(mode);
    const unsigned char payload[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                                      static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
    const auto response = send(protocol::Command::SetLinkMode, adapter, 0, payload, sizeof payload);
    if (!response.ok())
        return failedWith<bool>(response);
    return Result<bool>::success(true);
}

// The query is addressed to adapter 0, though the answer covers the others too. No bit set gives
// an empty list and still a success.
Result<QList<unsigned>> Lan9500Driver::adapterIndices()
{
    CallScope call(*this);
    const auto response = query(protocol::Command::AdapterList, 0);
    if (!response.ok())
        return failedWith<QList<unsigned>>(response);
    return Result<QList<unsigned>>::success(adapterBitmap(response.value));
}

// Needs a working exchange first, since the driver itself names the registry key. A value that is
// not there is a MissingValue failure, not an empty QVariant.
Result<QVariant> Lan9500Driver::driverRegistryValue(const QString& name, int adapter)
{
    CallScope call(*this);
    const auto key = adapterRegistryKey(adapter);
    if (!key.ok())
        return failedWith<QVariant>(key);
    auto store = registry::open(driverKeyPath(key.value));
    if (!store->contains(name))
        return missingDriverKeys<QVariant>();
    return Result<QVariant>::success(store->value(name));
}

Result<bool> Lan9500Driver::setDriverRegistryValue(const QString& name, const QVariant& value, int adapter)
{
    CallScope call(*this);
    const auto key = adapterRegistryKey(adapter);
    if (!key.ok())
        return failedWith<bool>(key);
    auto store = registry::open(driverKeyPath(key.value));
    // Only changes values that exist already; a missing name is reported and not created.
    if (!store->contains(name))
        return missingDriverKeys<bool>();
    store->setValue(name, value);
    store->sync();
    // Success is judged by reading the value back, so writing the value already present also
    // succeeds. The store's write error is asked for only when the two differ.
    if (store->value(name) == value)
        return Result<bool>::success(true);
    const ErrorCode code = store->writeError();
    return Result<bool>::failure(code == ErrorCode::None ? ErrorCode::ValueUnchanged : code,
                                 QStringLiteral("Value did not change, elevated priviledges required"));
}

Result<QString> Lan9500Driver::driverDescription(int adapter)
{
    CallScope call(*this);
    const auto value = driverRegistryValue(QString::fromLatin1(kDriverDescription), adapter);
    if (!value.ok())
        return failedWith<QString>(value);
    return Result<QString>::success(value.value.toString());
}

Result<QString> Lan9500Driver::driverVersionText(int adapter)
{
    CallScope call(*this);
    const auto value = driverRegistryValue(QString::fromLatin1(kDriverVersion), adapter);
    if (!value.ok())
        return failedWith<QString>(value);
    return Result<QString>::success(value.value.toString());
}

Result<bool> Lan9500Driver::sleepPhyOnLinkDown(int adapter)
{
    CallScope call(*this);
    const auto value = driverRegistryValue(QString::fromLatin1(kDriverSleepPhy), adapter);
    if (!value.ok())
        return failedWith<bool>(value);
    // For text, QVariant takes an empty string, "0" and "false" as false and other text as true,
    // which fits the "1" and "0" that the setter writes.
    return Result<bool>::success(value.value.toBool());
}

Result<bool> Lan9500Driver::selectiveSuspend(int adapter)
{
    CallScope call(*this);
    const auto value = driverRegistryValue(QString::fromLatin1(kDriverSuspend), adapter);
    if (!value.ok())
        return failedWith<bool>(value);
    return Result<bool>::success(value.value.toBool());
}

Result<bool> Lan9500Driver::setSleepPhyOnLinkDown(int adapter, bool on)
{
    CallScope call(*this);
    // Written as text, not as a number; the read-back comparison then sees a string on the written
    // side.
    return setDriverRegistryValue(QString::fromLatin1(kDriverSleepPhy), on ? QStringLiteral("1") : QStringLiteral("0"),
                                  adapter);
}

Result<bool> Lan9500Driver::setSelectiveSuspend(int adapter, bool on)
{
    CallScope call(*this);
    return setDriverRegistryValue(QString::fromLatin1(kDriverSuspend), on ? QStringLiteral("1") : QStringLiteral("0"),
                                  adapter);
}

// Two lookups in a row: a value under the driver key supplies the part that is put into the path
// of the network key, and the name is read there.
Result<QString> Lan9500Driver::connectionName(int adapter)
{
    CallScope call(*this);
    const auto instance = driverRegistryValue(QString::fromLatin1(kDriverNetCfg), adapter);
    if (!instance.ok())
        return failedWith<QString>(instance);
    auto store = registry::open(QString::fromLatin1(kRegistryNetwork).arg(instance.value.toString()));
    const QString name = QString::fromLatin1(kNetworkName);
    if (!store->contains(name))
        return Result<QString>::failure(ErrorCode::MissingValue,
                                        QStringLiteral("Register does not contain expected keys"));
    return Result<QString>::success(store->value(name).toString());
}

// Collects what it can get. Without the driver key there is no summary, but a missing registry
// value shows as "-", and a version or location that fails for another reason than abort or
// time-out is left out.
Result<QString> Lan9500Driver::diagnosticSummary(int adapter)
{
    CallScope call(*this);
    const auto key = adapterRegistryKey(adapter);
    if (!key.ok())
        return failedWith<QString>(key);
    auto store = registry::open(driverKeyPath(key.value));

    QStringList parts{QStringLiteral("driver key %1").arg(key.value)};
    static const char* const names[] = {"ProviderName",      "DriverVersion",  "DriverDate",        "InfPath",
                                        "*SelectiveSuspend", "*SSIdleTimeout", "SleepPhyOnLinkDown"};
    for (const char* name : names) {
        const QString valueName = QString::fromLatin1(name);
        const QString text = store->contains(valueName) ? store->value(valueName).toString() : QStringLiteral("-");
        // Both texts go into one arg() call, so a "%1" inside a registry value stays as it is.
        parts << QStringLiteral("%1=%2").arg(valueName, text);
    }
    const auto version = driverVersion(adapter);
    // After an abort or a time-out the later exchanges of this call would fail as well, so that
    // failure is returned instead of a partial summary.
    if (version.aborted() || version.timedOut())
        return failedWith<QString>(version);
    if (version.ok()) {
        const auto& p = version.value.parts;
        parts << QStringLiteral("loaded driver %1.%2.%3.%4").arg(p[0]).arg(p[1]).arg(p[2]).arg(p[3]);
    }
    const auto location = adapterLocation(adapter);
    if (location.aborted() || location.timedOut())
        return failedWith<QString>(location);
    if (location.ok())
        parts << QStringLiteral("location %1").arg(location.value);
    return Result<QString>::success(parts.join(QStringLiteral(", ")));
}

}  // namespace lan9500
