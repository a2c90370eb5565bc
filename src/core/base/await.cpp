#include "base/await.h"

#include <QAbstractEventDispatcher>
#include <QPointer>
#include <QThread>

namespace detail {

namespace {

// Per thread: the innermost wait, whether a wait may have held user input back since the dispatcher was last
// woken for it, and the dispatcher whose signals are connected.
thread_local WaitScope* innermost = nullptr;
thread_local bool inputHeld = false;
thread_local QPointer<QAbstractEventDispatcher> watched;

}  // namespace

void WaitScope::enter()
{
    outer = innermost;
    innermost = this;
    loopLevel = QThread::currentThread()->loopLevel();
    if (excludesInput)
        inputHeld = true;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) {
        // A thread that has run no event loop yet gets its dispatcher with its first one.
        const QEventLoop first;
        dispatcher = QAbstractEventDispatcher::instance();
    }
    if (dispatcher && watched != dispatcher) {
        // Once per dispatcher, for as long as it lives.
        watched = dispatcher;
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, &WaitScope::beforeSleep,
                         Qt::DirectConnection);
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, &WaitScope::afterWake,
                         Qt::DirectConnection);
    }
}

WaitScope::~WaitScope()
{
    innermost = outer;
}

// The wait whose pass of the dispatcher this is: none when an event loop runs inside the innermost wait.
const WaitScope* WaitScope::running()
{
    const WaitScope* wait = innermost;
    if (wait && QThread::currentThread()->loopLevel() != wait->loopLevel)
        return nullptr;
    return wait;
}

void WaitScope::handOnHeldInput(const WaitScope* wait)
{
    if (!inputHeld || (wait && wait->excludesInput))
        return;
    inputHeld = false;
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}

void WaitScope::beforeSleep()
{
    if (!innermost && !inputHeld)
        return;
    const WaitScope* wait = running();
    if (wait && wait->finished(wait->future)) {
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->interrupt();
    }
    handOnHeldInput(wait);
}

void WaitScope::afterWake()
{
    if (inputHeld)
        handOnHeldInput(running());
}

}  // namespace detail
