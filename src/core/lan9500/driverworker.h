#pragma once

#include "base/result.h"

#include <QEvent>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QSemaphore>

#include <atomic>
#include <deque>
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
    // What the future of a call that never completes (dropped with the worker, or its completion never
    // delivered) ends with: cancelled, or a default-constructed result (for callers to whom a future without
    // a result must read as a failure, with no continuation of their own to make it one).
    enum class Dropped { Cancel, DefaultResult };
    // The same, with `finish` run on the owner's thread on the Result of `call` (aborted or not) just
    // before the future completes with what it returns: a continuation without a future of its own.
    // It does not run when the future was cancelled or the call dropped.
    template <typename F, typename Finish, typename R = std::invoke_result_t<std::decay_t<F>&>,
              typename V = std::invoke_result_t<std::decay_t<Finish>&, R&&>>
    QFuture<V> submit(F&& call, Finish&& finish, Dropped dropped = Dropped::Cancel);

    void abort();

protected:
    void customEvent(QEvent* event) override;

private:
    // One submitted call, in a single allocation: it waits in the queue, runs on the worker thread and
    // travels back to the owner's thread as the event that completes its future. Deleting a job whose
    // future has not completed (dropped from the queue, or its event never delivered) cancels the future.
    struct Job : QEvent
    {
        Job();
        virtual void run() = 0;       // on the worker thread
        virtual void complete() = 0;  // on the owner's thread
    };
    template <typename F, typename Finish, typename R, typename V>
    struct JobOf;

    // Queues a job for the worker thread, which is started with the first one.
    void enqueue(std::unique_ptr<Job> job);
    void run();

    std::atomic<int> generation{0};
    std::mutex queueLock;  // guards the queue and `stopping`
    // One count per queued job, and one for the stop. A semaphore rather than a condition variable: a worker
    // woken by it takes the queue's lock uncontended, and gives it back without waking anyone.
    QSemaphore queued;
    std::deque<std::unique_ptr<Job>> queue;
    bool stopping = false;
    std::thread thread;
};

template <typename F, typename Finish, typename R, typename V>
struct DriverWorker::JobOf final : DriverWorker::Job
{
    JobOf(const DriverWorker* worker, F&& call, Finish&& finish, Dropped dropped)
        : worker(worker)
        , ticket(worker->generation.load())
        , dropped(dropped)
        , call(std::move(call))
        , finish(std::move(finish))
    {}
    ~JobOf() override
    {
        // Otherwise the promise cancels the future that it leaves unfinished.
        if (dropped == Dropped::DefaultResult && !promise.isCanceled() && !promise.future().isFinished()) {
            promise.addResult(V{});
            promise.finish();
        }
    }
    JobOf(const JobOf&) = delete;
    JobOf& operator=(const JobOf&) = delete;

    void run() override
    {
        if (worker->generation.load() == ticket)
            result = call();
        else
            result = R::abortedResult();
    }

    void complete() override
    {
        if (promise.isCanceled() || promise.future().isFinished()) {
            promise.finish();
            return;
        }
        promise.addResult(finish(std::move(result)));
        promise.finish();
    }

    QPromise<V> promise;
    const DriverWorker* worker;
    const int ticket;
    const Dropped dropped;
    F call;
    Finish finish;
    R result;
};

template <typename F, typename R>
QFuture<R> DriverWorker::submit(F&& call)
{
    return submit(std::forward<F>(call), [](R&& result) { return std::move(result); });
}

template <typename F, typename Finish, typename R, typename V>
QFuture<V> DriverWorker::submit(F&& call, Finish&& finish, Dropped dropped)
{
    using Call = std::decay_t<F>;
    using Done = std::decay_t<Finish>;
    auto job = std::make_unique<JobOf<Call, Done, R, V>>(this, Call(std::forward<F>(call)),
                                                         Done(std::forward<Finish>(finish)), dropped);
    job->promise.start();
    QFuture<V> future = job->promise.future();
    enqueue(std::move(job));
    return future;
}

}  // namespace lan9500
