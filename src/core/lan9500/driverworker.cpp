#include "lan9500/driverworker.h"

namespace lan9500 {

DriverWorker::DriverWorker(QObject* parent)
    : QObject(parent)
    , pool(std::make_unique<QThreadPool>())
{
    pool->setMaxThreadCount(1);
}

DriverWorker::~DriverWorker()
{
    pool->clear();
    pool->waitForDone();
}

void DriverWorker::abort()
{
    generation.fetch_add(1);
}

}  // namespace lan9500
