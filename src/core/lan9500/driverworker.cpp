#include "lan9500/driverworker.h"

namespace lan9500 {

DriverWorker::DriverWorker(QObject* parent)
    : QObject(parent)
{}

DriverWorker::~DriverWorker()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(queueLock);
        stopping = true;
        dropped.swap(queue);
    }
    queueWake.notify_all();
    // Dropping a job that has not started cancels its future.
    dropped.clear();
    if (thread.joinable())
        thread.join();
}

void DriverWorker::abort()
{
    generation.fetch_add(1);
}

void DriverWorker::enqueue(std::function<void()> job)
{
    {
        std::lock_guard lock(queueLock);
        queue.push_back(std::move(job));
        if (!thread.joinable())
            thread = std::thread(&DriverWorker::run, this);
    }
    // Woken after the lock is released: on a busy processor the worker thread would otherwise run
    // at once only to wait for the lock this thread still holds.
    queueWake.notify_one();
}

void DriverWorker::run()
{
    std::unique_lock lock(queueLock);
    for (;;) {
        queueWake.wait(lock, [this] { return stopping || !queue.empty(); });
        if (stopping)
            return;
        std::function<void()> job = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // what the job holds goes before the next one starts
        lock.lock();
    }
}

}  // namespace lan9500
