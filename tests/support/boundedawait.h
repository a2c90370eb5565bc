#pragma once

// A bounded await for tests: waits for a future in a nested event loop (user input excluded) for
// at most a few seconds. When it does not finish in time, the test fails with a message naming
// what did not arrive, and a default value is returned so that the test function can go on to
// its end instead of waiting for the test's time-out.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QString>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace testwait {

inline constexpr int kBoundMs = 5000;

template <typename T>
T awaitWithin(QFuture<T> future, const char* what, const char* file = __FILE__, int line = __LINE__,
              int boundMs = kBoundMs)
{
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        timer.start(boundMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!future.isFinished()) {
        QTest::qFail(qPrintable(QStringLiteral("%1 did not arrive within %2 ms").arg(QLatin1String(what)).arg(boundMs)),
                     file, line);
        return T{};
    }
    if (future.resultCount() == 0)
        return T{};
    return future.result();
}

// Handles events until the future is finished or `boundMs` have passed; true when it finished. For tests that
// wait on a slow outside program (a service, NetworkManager) and say themselves what did not arrive.
template <typename T>
bool waitFor(const QFuture<T>& future, int boundMs = 30000)
{
    QDeadlineTimer deadline(boundMs);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return future.isFinished();
}

// A thread that the test joins with a bound. One that does not end in time is left running
// (detached); whatever it uses must then be shared with it, not borrowed from the test's stack.
class BoundedThread
{
public:
    explicit BoundedThread(std::function<void()> body)
        : state(std::make_shared<State>())
    {
        thread = std::thread([s = state, body = std::move(body)] {
            body();
            std::lock_guard guard(s->lock);
            s->done = true;
            s->ended.notify_all();
        });
    }
    ~BoundedThread()
    {
        if (joinWithin(0))
            return;
        thread.detach();
    }
    BoundedThread(const BoundedThread&) = delete;
    BoundedThread& operator=(const BoundedThread&) = delete;

    bool joinWithin(int boundMs = kBoundMs)
    {
        if (!thread.joinable())
            return true;
        std::unique_lock guard(state->lock);
        if (!state->ended.wait_for(guard, std::chrono::milliseconds(boundMs), [this] { return state->done; }))
            return false;
        guard.unlock();
        thread.join();
        return true;
    }

private:
    struct State
    {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
    };
    std::shared_ptr<State> state;
    std::thread thread;
};

}  // namespace testwait

// await with a bound, naming the awaited expression in the failure message.
#define AWAIT(future) testwait::awaitWithin((future), #future, __FILE__, __LINE__)
