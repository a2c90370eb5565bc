#pragma once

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
    future.waitForFinished();
    if (future.resultCount() == 0)
        return T{};
    return future.result();
}
