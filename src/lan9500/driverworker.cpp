/*
 * Keeps a pool of one thread, so tasks queued on it run one at a time.
 */
#include "lan9500/driverworker.h"

#include <thread>

namespace lan9500 {

DriverWorker::DriverWorker(QObject* parent) : QObject(parent), pool(std::make_unique<QThreadPool>())
{
    pool->setMaxThreadCount(1);
}

DriverWorker::~DriverWorker()
{
    // Drops tasks not yet started, so the wait below lasts only for a running one.
    pool->clear();
    pool->waitForDone();
}

void DriverWorker::keepWarm()
{
    const auto until = std::chrono::steady_clock::now() + kKeepWarm;
    while (waiting.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

void DriverWorker::abort()
{
    generation.fetch_add(1);
}

}  // namespace lan9500
