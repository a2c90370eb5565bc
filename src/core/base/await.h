#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>

namespace detail {

template <typename T>
T awaitWith(QFuture<T> future, QEventLoop::ProcessEventsFlags flags)
{
    if (!future.isFinished()) {
        // The loop looks at the future whenever its dispatcher wakes and before it goes to sleep: the future
        // is completed by one of the events handled in between (the driver worker's queued completion, a
        // timer, a process's signal). Dispatchers differ in where they handle posted events relative to
        // `awake`; the look before sleeping makes sure that a future completed by the last event handled
        // does not leave the loop asleep until some other event comes. No watcher, whose own queued events
        // the loop would have to pass through before it could end.
        QEventLoop loop;
        const auto quitWhenFinished = [&loop, &future] {
            if (future.isFinished())
                loop.quit();
        };
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &loop, quitWhenFinished);
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, quitWhenFinished);
        loop.exec(flags);
    }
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
