#pragma once

#include "base/result.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

namespace lan9500 {

// Runs driver calls one at a time, in submission order, on one pool thread, and completes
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

    void abort();

private:
    std::unique_ptr<QThreadPool> pool;
    std::atomic<int> generation{0};
};

template <typename F, typename R>
QFuture<R> DriverWorker::submit(F&& call)
{
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    const int ticket = generation.load();
    QFuture<R> future = promise->future();

    // QThreadPool::start wants a copyable callable: the promise is shared.
    pool->start(
        [promise, worker = this, ticket, call = std::decay_t<F>(std::forward<F>(call))]() mutable {
            R result;
            if (worker->generation.load() == ticket)
                result = call();
            else
                result = R::abortedResult();
            QMetaObject::invokeMethod(
                worker,
                [promise, result = std::move(result)]() mutable {
                    const QFuture<R> f = promise->future();
                    if (f.isCanceled() || f.isFinished()) {
                        promise->finish();
                        return;
                    }
                    promise->addResult(std::move(result));
                    promise->finish();
                },
                Qt::QueuedConnection);
        },
        0);
    return future;
}

}  // namespace lan9500
