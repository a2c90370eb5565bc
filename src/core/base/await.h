#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>

// Waits for `future` in a nested event loop that leaves user input (mouse, keyboard) queued
// until it returns, and returns the future's first result. No time-out. A future that ended
// without a result (cancelled) gives a default-constructed value.
template <typename T>
T await(QFuture<T> future)
{
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The loop also ends when the application is told to quit, which ends every loop of the
    // thread and lets no new one start. The result may still be on its way as a queued
    // event of this thread, so keep handling events until it is there: blocking here
    // instead would never see it.
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    if (future.resultCount() == 0)
        return T{};
    return future.result();
}
