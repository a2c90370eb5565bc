#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>

namespace detail {

template <typename T>
T awaitWith(QFuture<T> future, QEventLoop::ProcessEventsFlags flags)
{
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    loop.exec(flags);
    // The loop also ends when the application is told to quit, which ends every loop of the
    // thread and lets no new one start. The result may still be on its way as a queued
    // event of this thread, so keep handling events until it is there: blocking here
    // instead would never see it.
    while (!future.isFinished())
        QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
    if (future.resultCount() == 0)
        return T{};
    return future.result();
}

}  // namespace detail

// Waits for `future` in a nested event loop that leaves user input (mouse, keyboard) queued
// until it returns, and returns the future's first result. No time-out of its own: every driver
// call ends by its own. A future that ended without a result (cancelled) gives a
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
