/*
 * Carries out a macro while the thread's events keep being handled. run() takes the actions in
 * order and hands each to runAction(), which waits for register accesses through waitFor() and for
 * delays and poll pauses through wait(). cancel() arrives from inside those waits, with run()
 * still on the stack, so it sets m_cancelled and wakes the wait, and run() does the ending.
 * runAction() clears m_mismatch and m_cutShort at its start; run() reads them right after it, to
 * tell a wrong value from a failed access and a cut wait from a finished step.
 */
#include "macros/macrorunner.h"
#include "base/logging.h"

#include "base/await.h"
#include "dongle/adapter.h"
#include "dongle/phyconfig.h"
#include "base/singleton.h"

#include "base/numbertext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDebug>
#include <QFutureWatcher>

#include <algorithm>
#include <limits>

MacroRunner::MacroRunner(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    // Expiry leaves the loop with code 0, cancel() leaves it with -1; wait() tells the two ends
    // apart by that code.
    connect(&m_timer, &QTimer::timeout, &m_loop, &QEventLoop::quit);
}

QString MacroRunner::failureText(const QString& actionText, const QString& message)
{
    return QStringLiteral("Failed Action: ") + actionText + QLatin1Char('\n') + message;
}

QString MacroRunner::resultText(const QString& name, const Outcome& outcome)
{
    // Tested before `failed`, because an access that fails after cancel() sets both flags and is
    // reported as an abort. A cancel during a last step that still succeeded leaves the run
    // completed, and it is reported as done.
    if (outcome.cancelled && !outcome.completed)
        return QStringLiteral("Macro %1 aborted after step %2 of %3")
            .arg(name)
            .arg(outcome.stepsDone)
            .arg(outcome.stepCount);
    // stepsDone counts finished steps, so the failing one is the next: with 4 done of 10, the text
    // names step 5 of 10.
    if (outcome.failed)
        return QStringLiteral("Macro %1 failed at step %2 of %3")
            .arg(name)
            .arg(outcome.stepsDone + 1)
            .arg(outcome.stepCount);
    return QStringLiteral("Macro %1 done").arg(name);
}

void MacroRunner::cancel()
{
    if (!m_running)
        return;
    // Set before anything is woken, so that run() already finds it when the wait or the access
    // returns.
    m_cancelled = true;
    m_timer.stop();
    if (m_loop.isRunning())
        m_loop.exit(-1);
    Adapter::get().abort();
}

// Waits for a register access. Unlike await(), the loop lets user input through: the "Abort" button
// must reach cancel() while a driver call hangs. The window-modal progress dialog keeps that input
// away from the rest of the window.
template <typename T>
T MacroRunner::waitFor(QFuture<T> future)
{
    return awaitCancellable(future);
}

// Negative selectors take the Clause 22 call, 0 and above the Clause 45 call. The write in
// runAction() chooses in the same way, so a read-back reaches the register just written.
QFuture<std::optional<unsigned int>> MacroRunner::read(const Macro::Data& action)
{
    PhyConfig& phy = Singleton<PhyConfig>::get();
    if (action.selector() < 0)
        return phy.readRegister(action.address());
    return phy.readRegister45(unsigned(action.selector()), action.address());
}

bool MacroRunner::wait(quint32 ms)
{
    // cancel() may have come during a register access, when m_loop was not running and could not
    // be told to exit; without this test the wait would then last its full time.
    if (m_cancelled)
        return false;
    // Longer than a timer can count (about 24 days) is as good as forever: only cancel ends it.
    m_timer.start(int(std::min<quint32>(ms, std::numeric_limits<int>::max())));
    return m_loop.exec() == 0;
}

std::pair<bool, QString> MacroRunner::runAction(const Macro::Data& action)
{
    PhyConfig& phy = Singleton<PhyConfig>::get();
    m_mismatch = false;
    m_cutShort = false;
    switch (action.type()) {
    case Macro::Delay:
        // A cut delay still returns success; m_cutShort makes run() end the macro as aborted
        // instead of failed.
        m_cutShort = !wait(action.delay());
        return {true, QString()};
    case Macro::Read: {
        const std::optional<unsigned int> value = waitFor(read(action));
        if (!value)
            return {false, phy.getErrorMessage()};
        if (action.compare() && *value != action.compareValue()) {
            m_mismatch = true;
            return {
                false,
                QStringLiteral("Comparison failed, expected %1 but read %2").arg(action.compareValue()).arg(*value)};
        }
        return {true, QString()};
    }
    case Macro::Write: {
        // Without the access layer's own read-back check: with verify, the action reads back itself.
        const bool written =
            action.selector() < 0
                ? waitFor(phy.writeRegister(action.address(), action.value(), false))
                : waitFor(phy.writeRegister45(unsigned(action.selector()), action.address(), action.value(), false));
        if (!written)
            return {false, phy.getErrorMessage()};
        if (action.verify()) {
            // The read-back is an access of its own: when it fails, m_mismatch stays false, as no
            // other value was found.
            const std::optional<unsigned int> value = waitFor(read(action));
            if (!value)
                return {false, phy.getErrorMessage()};
            if (*value != action.value()) {
                m_mismatch = true;
                return {false,
                        QStringLiteral("Read back failed, expected %1 but read %2").arg(action.value()).arg(*value)};
            }
        }
        return {true, QString()};
    }
    case Macro::CompareMasked: {
        const std::optional<unsigned int> value = waitFor(read(action));
        if (!value)
            return {false, phy.getErrorMessage()};
        // Both sides are masked, so expected bits outside the mask do not count: with mask 0x000F,
        // an expected 0x00FF and a read 0x123F both give 0x000F and match. A mask of 0 matches
        // whatever was read.
        if ((*value & action.mask()) != (action.compareValue() & action.mask())) {
            m_mismatch = true;
            return {false, QStringLiteral("Comparison failed, expected %1 under mask %2 but read %3")
                               .arg(numbertext::hexValue(action.compareValue()), numbertext::hexValue(action.mask()),
                                    numbertext::hexValue(*value))};
        }
        return {true, QString()};
    }
    case Macro::Poll:
        return poll(action);
    default:
        return {true, QString()};
    }
}

// Reads until the bits of the mask hold the value; the time-out bounds it (a read under way at its end is the
// last), cancel() ends it like a delay.
std::pair<bool, QString> MacroRunner::poll(const Macro::Data& action)
{
    PhyConfig& phy = Singleton<PhyConfig>::get();
    QElapsedTimer clock;
    clock.start();
    // The read comes before the look at the clock, so a time-out of 0 still reads the register
    // once.
    for (;;) {
        const std::optional<unsigned int> value = waitFor(read(action));
        if (!value)
            return {false, phy.getErrorMessage()};
        if ((*value & action.mask()) == (action.compareValue() & action.mask()))
            return {true, QString()};
        // Signed, because a slow read can overrun the time-out: 100 ms less 130 elapsed gives -30
        // and ends the poll, where an unsigned difference would wrap to a huge remainder.
        const qint64 left = qint64(action.timeout()) - clock.elapsed();
        if (left <= 0) {
            m_mismatch = true;
            return {false, QStringLiteral("Poll timed out after %1 ms, expected %2 under mask %3 but read %4")
                               .arg(action.timeout())
                               .arg(numbertext::hexValue(action.compareValue()), numbertext::hexValue(action.mask()),
                                    numbertext::hexValue(*value))};
        }
        // The pause never exceeds the time left: with 7 ms left it waits 7 and then reads again.
        if (!wait(quint32(std::min<qint64>(left, kPollIntervalMs)))) {
            m_cutShort = true;
            return {true, QString()};
        }
    }
}

MacroRunner::Outcome MacroRunner::run(const Macro& macro)
{
    Outcome outcome;
    // Events handled during a run can lead back here. The second call gets the default outcome,
    // with no steps and neither completed, failed nor cancelled set.
    if (m_running) {
        qCWarning(lcMacros) << "A macro is running already, not starting" << macro.getName();
        return outcome;
    }
    m_running = true;
    m_cancelled = false;

    const QString name = macro.getName();
    // The run keeps its own list, so a change to the macro made by an event during the run does
    // not alter the steps being walked.
    const QList<Macro::Data> actions = macro.getConstData();
    const int count = int(actions.size());
    outcome.stepCount = count;
    qCInfo(lcMacros) << "Executing macro" << name;

    // Every end of a run is logged: finished, aborted or failed.
    const auto aborted = [&] {
        outcome.cancelled = true;
        qCInfo(lcMacros) << "Macro aborted after step" << outcome.stepsDone << "of" << count << ":" << name;
        m_running = false;
        return outcome;
    };

    for (int step = 1; step <= count; ++step) {
        const Macro::Data& action = actions.at(step - 1);
        const QString text = Macro::toString(action);
        emit stepStarting(step, count, text);
        if (m_cancelled)
            return aborted();

        qCInfo(lcMacros) << "Macro step" << step << "of" << count << ":" << text;
        const auto [ok, message] = runAction(action);
        if (!ok) {
            outcome.failed = true;
            outcome.mismatch = m_mismatch;
            outcome.failedAction = text;
            outcome.message = message;
            qCWarning(lcMacros) << QStringLiteral("Failed Action: ") + text + QLatin1Char(' ') + message;
            if (m_cancelled)
                return aborted();
            m_running = false;
            return outcome;
        }
        // A delay that cancel() cut short did not run to its end.
        if (m_cutShort)
            return aborted();

        if (action.type() == Macro::Write) {
            const auto same = [&action](const WrittenRegister& reg) {
                return reg.selector == action.selector() && reg.address == action.address();
            };
            // Writing 1 to register 0, then 5 to register 4, then 2 to register 0 leaves two
            // entries: register 0 with 2, then register 4 with 5.
            const auto it = std::find_if(outcome.written.begin(), outcome.written.end(), same);
            if (it != outcome.written.end())
                it->value = action.value();
            else
                outcome.written.append({action.selector(), action.address(), action.value()});
        }
        outcome.stepsDone = step;
        emit stepFinished(step, count);
    }

    qCInfo(lcMacros) << "Macro finished:" << name;
    outcome.completed = true;
    outcome.cancelled = m_cancelled;
    m_running = false;
    return outcome;
}
