#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>

namespace detail {

template <typename T>
T awaitWith(QFuture<T> future, QEventLoop::ProcessEventsFlags flags)
{
    // Each pass sleeps until at least one event of this thread has been handled: the future is
    // completed by one of them (the driver worker's queued completion, a timer, a process's signal).
    // No event loop object and no watcher: a watcher would post events of its own for the loop to
    // pass through before it could end. A request to quit the application does not end this wait,
    // so that a result that is on its way as a queued event of this thread is still taken.
    while (!future.isFinished())
        QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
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
