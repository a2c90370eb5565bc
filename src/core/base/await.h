#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>

namespace detail {

// One wait of the calling thread, from its start to its end; waits started by events handled during a wait nest
// inside it. While the innermost wait's future has finished, a pass of the event dispatcher that would go to
// sleep is broken off instead: dispatchers differ in where they handle posted events, and one that handles the
// event completing the future before it looks for more would otherwise sleep on until some other event comes.
// Event loops that run inside the wait (a modal dialog's) are left alone: the wait cannot end before they do.
// User input that a wait held back is handed on by the first pass after it that takes input: the dispatcher is
// woken for it then (some look at the window system's queue only when woken).
class WaitScope
{
public:
    template <typename T>
    WaitScope(const QFuture<T>& future, QEventLoop::ProcessEventsFlags flags)
        : future(&future)
        , finished([](const void* f) { return static_cast<const QFuture<T>*>(f)->isFinished(); })
        , excludesInput(flags.testFlag(QEventLoop::ExcludeUserInputEvents))
    {
        enter();
    }
    ~WaitScope();
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

private:
    void enter();
    static void beforeSleep();
    static void afterWake();
    static const WaitScope* running();
    static void handOnHeldInput(const WaitScope* wait);

    const void* future;
    bool (*finished)(const void*);
    bool excludesInput;
    WaitScope* outer = nullptr;
    int loopLevel = 0;
};

template <typename T>
T awaitWith(QFuture<T> future, QEventLoop::ProcessEventsFlags flags)
{
    if (!future.isFinished()) {
        // Passes of the thread's event dispatcher, with the flags a nested QEventLoop passes, until the future
        // has finished: it is completed by one of the events handled (the driver worker's queued completion, a
        // timer, a process's signal). No event loop object and no connection of its own per wait, and no pass
        // after the one that completed the future. A request to quit the application does not end the wait:
        // its result may still be on its way as a queued event of this thread.
        const WaitScope wait(future, flags);
        do
            QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents | QEventLoop::EventLoopExec);
        while (!future.isFinished());
    }
    if (future.resultCount() == 0)
        return T{};
    return future.result();
}

}  // namespace detail

// Waits for `future` while handling the events of the calling thread, except user input (mouse,
// keyboard), which stays queued until it returns, and returns the future's first result. The future
// must be completed by an event of the calling thread, as every future of this program is (the
// driver worker completes its futures on the thread that owns it). No time-out of its own: every
// driver call ends by its own. A future that ended without a result (cancelled) gives a
// default-constructed value.
template <typename T>
T await(QFuture<T> future)
{
    return detail::awaitWith(future, QEventLoop::ExcludeUserInputEvents);
}

// The same, but the user's input is delivered while it waits: for a wait that the user can end
// (a progress dialog's cancel button). A window-modal dialog keeps that input away from the rest
// of the window.
template <typename T>
T awaitCancellable(QFuture<T> future)
{
    return detail::awaitWith(future, QEventLoop::AllEvents);
}
