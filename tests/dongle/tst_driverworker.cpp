// The driver worker and await: order, thread of completion, abort, destruction.

#include "boundedawait.h"
#include "base/await.h"
#include "lan9500/driverworker.h"

#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>

using lan9500::DriverWorker;
using lan9500::Result;

// Tests that use a worker build their own, so an abort or a destruction in one leaves nothing
// behind for the next. Semaphores hold or observe the first call, so that the state of the queue
// is known when the worker is aborted or destroyed.
class TestDriverWorker : public QObject
{
    Q_OBJECT

private slots:
    void completesInOrderOnOwnerThread();
    void abortCompletesQueuedCallsWithoutRunningThem();
    void callAfterAbortRuns();
    void destructionDropsQueuedCalls();
    void droppedCallEndsWithDefaultResult();
    void awaitFinishedFuture();
    void awaitNested();
};

void TestDriverWorker::completesInOrderOnOwnerThread()
{
    DriverWorker worker;
    QThread* const ui = QThread::currentThread();
    std::atomic<bool> ranOnUi{false};
    // Needs no lock: the calls append one at a time, and the test reads the list only after the
    // fifth continuation has run.
    QList<int> ran;            // worker thread, one at a time
    QList<int> continuations;  // UI thread
    QList<QFuture<void>> done;
    for (int i = 0; i < 5; ++i) {
        done << worker
                    .submit([i, ui, &ran, &ranOnUi] {
                        if (QThread::currentThread() == ui)
                            ranOnUi = true;
                        ran << i;
                        return Result<int>::success(i * 10);
                    })
                    .then(QtFuture::Launch::Sync, [i, ui, &continuations](const Result<int>& r) {
                        // A failed check returns from this lambda only. The index is then not
                        // appended, so the wait for five entries fails too.
                        QCOMPARE(QThread::currentThread(), ui);
                        QCOMPARE(r.value, i * 10);
                        continuations << i;
                    });
    }
    // Runs the event loop while it waits, which lets the completions reach this thread.
    QTRY_COMPARE(continuations.size(), 5);
    QCOMPARE(continuations, (QList<int>{0, 1, 2, 3, 4}));
    QCOMPARE(ran, (QList<int>{0, 1, 2, 3, 4}));
    QVERIFY(!ranOnUi);
}

void TestDriverWorker::abortCompletesQueuedCallsWithoutRunningThem()
{
    DriverWorker worker;
    QSemaphore entered;
    QSemaphore release;
    std::atomic<int> queuedRan{0};
    // Occupies the worker until `release` is signalled, so the three calls submitted next are
    // still queued when abort comes. The bound lets the call end even if the signal never arrives.
    auto running = worker.submit([&] {
        entered.release();
        release.tryAcquire(1, testwait::kBoundMs);
        return Result<int>::success(7);
    });
    // Without this wait, abort could find the first call still queued, and it would not end with
    // 7.
    QVERIFY(entered.tryAcquire(1, 10000));
    QList<QFuture<Result<int>>> queued;
    for (int i = 0; i < 3; ++i)
        queued << worker.submit([&queuedRan] {
            ++queuedRan;
            return Result<int>::success(1);
        });
    // Abort has to come before the release; the other way round, the worker could start a queued
    // call first and `queuedRan` would not stay 0.
    worker.abort();
    release.release();

    const Result<int> first = AWAIT(running);
    QVERIFY(first.ok());
    QCOMPARE(first.value, 7);
    for (auto& f : queued) {
        const Result<int> r = AWAIT(f);
        QCOMPARE(r.error, "Command was aborted");
        QCOMPARE(r.value, 0);
    }
    QCOMPARE(queuedRan.load(), 0);
}

void TestDriverWorker::callAfterAbortRuns()
{
    DriverWorker worker;
    // With nothing running or queued, even a repeated abort must not be held against the next
    // call.
    worker.abort();
    worker.abort();
    const auto r = AWAIT(worker.submit([] { return Result<QString>::success("fresh"); }));
    QVERIFY(r.ok());
    QCOMPARE(r.value, "fresh");
}

void TestDriverWorker::destructionDropsQueuedCalls()
{
    auto worker = std::make_unique<DriverWorker>();
    QSemaphore entered;
    QList<QFuture<Result<int>>> futures;
    // This call may well have returned 1 before the worker is destroyed. Its future still ends
    // cancelled and without a result, because the completion was never delivered.
    futures << worker->submit([&] {
        entered.release();
        return Result<int>::success(1);
    });
    QVERIFY(entered.tryAcquire(1, 10000));
    for (int i = 0; i < 3; ++i)
        futures << worker->submit([] { return Result<int>::success(2); });
    worker.reset();  // no event loop ran: no completion was delivered
    for (auto& f : futures) {
        QVERIFY(f.isFinished());
        QVERIFY(f.isCanceled());
        QCOMPARE(f.resultCount(), 0);
    }
    // await on a dropped call still returns.
    QCOMPARE(AWAIT(futures.first()).error, QString());
}

// A call submitted to end as a failure when dropped: its future finishes with a default result, not
// cancelled, so that continuations run; its `finish` does not run.
void TestDriverWorker::droppedCallEndsWithDefaultResult()
{
    auto worker = std::make_unique<DriverWorker>();
    QSemaphore entered;
    QSemaphore release;
    const auto first = worker->submit([&] {
        entered.release();
        release.acquire();
        return Result<int>::success(1);
    });
    QVERIFY(entered.tryAcquire(1, 10000));
    int finished = 0;
    // Maps the worker's result to the future's own type, `std::optional<int>`, and counts its
    // runs, so a delivered completion would show up as a value and a count.
    const auto finish = [&finished](Result<int>&& r) {
        ++finished;
        return std::optional<int>(r.value);
    };
    QFuture<std::optional<int>> dropped =
        worker->submit([] { return Result<int>::success(2); }, finish, DriverWorker::Dropped::DefaultResult);
    QList<std::optional<int>> seen;
    // Attached before the worker is destroyed; a continuation taking the value is skipped when the
    // future is cancelled, so an entry in `seen` proves a normal finish.
    const QFuture<void> continuation =
        dropped.then(QtFuture::Launch::Sync, [&seen](const std::optional<int>& v) { seen << v; });
    // The counterpart without the `Dropped` argument: the same `finish`, but this future ends
    // cancelled.
    const QFuture<std::optional<int>> cancelled = worker->submit([] { return Result<int>::success(3); }, finish);
    // The first call waits without a bound, so it would never end without this. Whether the queued
    // calls still start before the destruction is left open; the checks look only at what was
    // delivered.
    release.release();
    worker.reset();  // no event loop ran: no completion was delivered
    QVERIFY(dropped.isFinished());
    QVERIFY(!dropped.isCanceled());
    QCOMPARE(dropped.resultCount(), 1);
    // An empty optional, not 2: the value comes from the default, not from the call.
    QCOMPARE(dropped.result(), std::optional<int>());
    QVERIFY(continuation.isFinished());
    QCOMPARE(seen, QList<std::optional<int>>{std::nullopt});
    QVERIFY(cancelled.isCanceled());
    QCOMPARE(finished, 0);
    QVERIFY(first.isCanceled());
}

void TestDriverWorker::awaitFinishedFuture()
{
    // The future is finished beforehand, so no later event will come to end the wait.
    QCOMPARE(await(QtFuture::makeReadyFuture(42)), 42);
    QCOMPARE(await(QtFuture::makeReadyFuture(std::optional<QString>("x"))), std::optional<QString>("x"));
}

void TestDriverWorker::awaitNested()
{
    DriverWorker worker;
    QList<QString> order;
    // Fires only once the outer await below processes events, by which time the outer call is
    // already submitted. The outer await cannot return before this handler does, so "outer" comes
    // last even if its result is ready first.
    QTimer::singleShot(0, [&] {
        order << "inner start";
        order << await(worker.submit([] { return Result<QString>::success("inner"); })).value;
    });
    order << await(worker.submit([] { return Result<QString>::success("outer"); })).value;
    QCOMPARE(order, (QList<QString>{"inner start", "inner", "outer"}));
}

// Provides a core application, enough for events and timers, without needing a display.
QTEST_GUILESS_MAIN(TestDriverWorker)
#include "tst_driverworker.moc"
