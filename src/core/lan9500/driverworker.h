#pragma once

#include "base/result.h"

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace lan9500 {

// Runs driver calls one at a time, in submission order, on a thread of its own, and completes
// their futures on the thread that owns the worker (the user-interface thread). abort() makes
// every call that has not started yet complete with "Command was aborted" instead of running.
class DriverWorker : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DriverWorker)

public:
    explicit DriverWorker(QObject* parent = nullptr);
    // Drops the calls that have not started (their futures are cancelled) and waits for the
    // running one.
    ~DriverWorker() override;

    // `call` takes nothing and returns a Result; it captures by value what it needs.
    template <typename F, typename R = std::invoke_result_t<std::decay_t<F>&>>
    QFuture<R> submit(F&& call);
    // The same, with `finish` run on the owner's thread on the Result of `call` (aborted or not) just
    // before the future completes with what it returns: a continuation without a future of its own.
    // It does not run when the future was cancelled.
    template <typename F, typename Finish, typename R = std::invoke_result_t<std::decay_t<F>&>,
              typename V = std::invoke_result_t<std::decay_t<Finish>&, R&&>>
    QFuture<V> submit(F&& call, Finish&& finish);

    void abort();

private:
    // Queues a job for the worker thread, which is started with the first one.
    void enqueue(std::function<void()> job);
    void run();

    std::atomic<int> generation{0};
    std::mutex queueLock;  // guards the queue and `stopping`
    std::condition_variable queueWake;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    std::thread thread;
};

template <typename F, typename R>
QFuture<R> DriverWorker::submit(F&& call)
{
    return submit(std::forward<F>(call), [](R&& result) { return std::move(result); });
}

template <typename F, typename Finish, typename R, typename V>
QFuture<V> DriverWorker::submit(F&& call, Finish&& finish)
{
    auto promise = std::make_shared<QPromise<V>>();
    promise->start();
    const int ticket = generation.load();
    QFuture<V> future = promise->future();

    // std::function wants a copyable callable: the promise is shared.
    enqueue([promise, worker = this, ticket, call = std::decay_t<F>(std::forward<F>(call)),
             finish = std::decay_t<Finish>(std::forward<Finish>(finish))]() mutable {
        R result;
        if (worker->generation.load() == ticket)
            result = call();
        else
            result = R::abortedResult();
        QMetaObject::invokeMethod(
            worker,
            [promise, finish = std::move(finish), result = std::move(result)]() mutable {
                const QFuture<V> f = promise->future();
                if (f.isCanceled() || f.isFinished()) {
                    promise->finish();
                    return;
                }
                promise->addResult(finish(std::move(result)));
                promise->finish();
            },
            Qt::QueuedConnection);
    });
    return future;
}

}  // namespace lan9500
