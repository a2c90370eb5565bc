#include "lan9500/driverworker.h"

#include <QCoreApplication>

namespace lan9500 {

namespace {

QEvent::Type jobEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace

DriverWorker::Job::Job()
    : QEvent(jobEventType())
{}

DriverWorker::DriverWorker(QObject* parent)
    : QObject(parent)
{}

DriverWorker::~DriverWorker()
{
    std::deque<std::unique_ptr<Job>> dropped;
    {
        std::lock_guard lock(queueLock);
        stopping = true;
        dropped.swap(queue);
    }
    queued.release();
    // Dropping a job that has not started cancels its future.
    dropped.clear();
    if (thread.joinable())
        thread.join();
}

void DriverWorker::abort()
{
    generation.fetch_add(1);
}

void DriverWorker::enqueue(std::unique_ptr<Job> job)
{
    {
        std::lock_guard lock(queueLock);
        queue.push_back(std::move(job));
        if (!thread.joinable())
            thread = std::thread(&DriverWorker::run, this);
    }
    // Woken after the lock is released: on a busy processor the worker thread would otherwise run
    // at once only to wait for the lock this thread still holds.
    queued.release();
}

void DriverWorker::customEvent(QEvent* event)
{
    if (event->type() == jobEventType())
        static_cast<Job*>(event)->complete();
}

void DriverWorker::run()
{
    for (;;) {
        queued.acquire();
        std::unique_ptr<Job> job;
        {
            std::lock_guard lock(queueLock);
            if (stopping)
                return;
            job = std::move(queue.front());
            queue.pop_front();
        }
        job->run();
        // Back to the owner's thread, where customEvent() completes the future; Qt deletes the job after
        // that, or with the worker when it never gets there.
        QCoreApplication::postEvent(this, job.release());
    }
}

}  // namespace lan9500
