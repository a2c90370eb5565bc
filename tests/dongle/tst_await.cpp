// await in a widget application: user input stays queued while it waits, and an application
// told to quit does not leave it blocked on a result that only its own thread can deliver.

#include "base/await.h"

#include <QApplication>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#ifdef TARVIK_HAVE_QPA
#include <qpa/qwindowsysteminterface.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Should await block for good, finishes the promise from another thread after a few seconds (and wakes
// the waiting thread), so that the test fails at its check instead of hanging until the test's time-out.
class Rescue
{
public:
    explicit Rescue(QPromise<int>& promise)
        : watchdog([this, &promise] {
            std::unique_lock lock(mutex);
            if (!wake.wait_for(lock, std::chrono::seconds(5), [this] { return returned; })) {
                rescued = true;
                promise.addResult(-1);
                promise.finish();
                // A wait that sleeps until an event comes is woken by one.
                QMetaObject::invokeMethod(
                    qApp, [] {}, Qt::QueuedConnection);
            }
        })
    {}
    ~Rescue() { awaitReturned(); }
    Rescue(const Rescue&) = delete;
    Rescue& operator=(const Rescue&) = delete;

    // Call when await has returned; true when it returned on its own.
    bool awaitReturned()
    {
        {
            std::lock_guard lock(mutex);
            returned = true;
        }
        wake.notify_all();
        if (watchdog.joinable())
            watchdog.join();
        return !rescued;
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool returned = false;
    std::atomic<bool> rescued{false};
    std::thread watchdog;
};

}  // namespace

class TestAwait : public QObject
{
    Q_OBJECT

private slots:
    void userClickWaitsUntilAwaitReturns();
    void resultPostedFromAnotherThread();
    void waitInsideAWait();
    void objectDeletedLaterOutlivesTheWait();
    // Last: the quit request stays in force for the rest of the process.
    void applicationQuitDuringAwait();
};

void TestAwait::userClickWaitsUntilAwaitReturns()
{
#ifndef TARVIK_HAVE_QPA
    QSKIP("needs the window system interface to queue input as the user makes it");
#else
    QPushButton button(QStringLiteral("Apply"));
    button.resize(120, 40);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    int clicks = 0;
    connect(&button, &QPushButton::clicked, [&clicks] { ++clicks; });

    // A click as the window system reports it: queued, delivered by the event loop.
    const auto click = [&button] {
        using WSI = QWindowSystemInterface;
        const QPointF local(60, 20);
        const QPointF global = button.mapToGlobal(QPoint(60, 20));
        WSI::handleMouseEvent<WSI::AsynchronousDelivery>(button.windowHandle(), local, global, Qt::LeftButton,
                                                         Qt::LeftButton, QEvent::MouseButtonPress);
        WSI::handleMouseEvent<WSI::AsynchronousDelivery>(button.windowHandle(), local, global, Qt::NoButton,
                                                         Qt::LeftButton, QEvent::MouseButtonRelease);
    };

    // An ordinary event loop pass delivers it.
    click();
    QTRY_COMPARE(clicks, 1);

    // The click is made while await waits; the result arrives a few loop passes later.
    QPromise<int> promise;
    promise.start();
    int clicksSeenBeforeResult = -1;
    QTimer::singleShot(0, [&] {
        click();
        QTimer::singleShot(0, [&] {
            QTimer::singleShot(0, [&] {
                clicksSeenBeforeResult = clicks;
                promise.addResult(5);
                promise.finish();
            });
        });
    });
    Rescue rescue(promise);
    const int value = await(promise.future());
    QVERIFY2(rescue.awaitReturned(), "the result did not arrive within 5 s");
    QCOMPARE(value, 5);
    QCOMPARE(clicksSeenBeforeResult, 1);
    QCOMPARE(clicks, 1);

    // Once await has returned, the click gets through.
    QTRY_COMPARE(clicks, 2);
#endif
}

// As the driver worker completes a call: from its own thread, through an event posted to the waiting
// thread, after which nothing else happens. The wait ends with that event, whichever event dispatcher
// runs (ctest runs this test with the GLib one and with the plain one).
void TestAwait::resultPostedFromAnotherThread()
{
    for (int round = 0; round < 20; ++round) {
        QPromise<int> promise;
        promise.start();
        Rescue rescue(promise);
        std::thread worker([&promise, round] {
            QMetaObject::invokeMethod(
                qApp,
                [&promise, round] {
                    promise.addResult(round);
                    promise.finish();
                },
                Qt::QueuedConnection);
        });
        const int value = await(promise.future());
        worker.join();
        QVERIFY2(rescue.awaitReturned(), "the posted result did not end the wait within 5 s");
        QCOMPARE(value, round);
    }
}

// A wait started by an event handled during another wait, whose result comes first: the inner wait ends with its
// own result, and the outer one with its as soon as the event that started the inner one has been handled.
void TestAwait::waitInsideAWait()
{
    QPromise<int> outer;
    QPromise<int> inner;
    outer.start();
    inner.start();
    Rescue rescueOuter(outer);
    Rescue rescueInner(inner);
    int innerValue = -1;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            outer.addResult(1);
            outer.finish();
            QTimer::singleShot(0, [&] {
                inner.addResult(2);
                inner.finish();
            });
        });
        innerValue = await(inner.future());
    });
    const int outerValue = await(outer.future());
    QVERIFY2(rescueInner.awaitReturned(), "the inner result did not end the inner wait within 5 s");
    QVERIFY2(rescueOuter.awaitReturned(), "the outer wait did not end within 5 s of the inner one");
    QCOMPARE(innerValue, 2);
    QCOMPARE(outerValue, 1);
}

// Code that hands an object to deleteLater() and then waits still has it when the wait returns: as in an event
// loop's nested run, the deletion waits for the loop the code runs in (here, a slot run by a timer's event).
void TestAwait::objectDeletedLaterOutlivesTheWait()
{
    bool handled = false;
    QTimer::singleShot(0, [&handled] {
        QPointer<QObject> object = new QObject;
        object->deleteLater();
        QPromise<int> promise;
        promise.start();
        Rescue rescue(promise);
        QTimer::singleShot(0, [&promise] {
            promise.addResult(3);
            promise.finish();
        });
        QCOMPARE(await(promise.future()), 3);
        QVERIFY(rescue.awaitReturned());
        QVERIFY2(object, "the object was deleted inside the wait");
        handled = true;
    });
    QTRY_VERIFY(handled);
}

void TestAwait::applicationQuitDuringAwait()
{
    QPromise<int> promise;
    promise.start();

    Rescue rescue(promise);

    // The window is closed while await waits: every event loop of the thread is told to end.
    // The result is already on its way as a queued event of this thread.
    QTimer::singleShot(0, [&promise] {
        QCoreApplication::exit(0);
        QTimer::singleShot(0, [&promise] {
            promise.addResult(7);
            promise.finish();
        });
    });
    const int value = await(promise.future());
    QVERIFY2(rescue.awaitReturned(), "the result did not arrive within 5 s after the quit request");
    QCOMPARE(value, 7);

    // Later waits still return once their result is there.
    QPromise<int> later;
    later.start();
    QTimer::singleShot(0, [&later] {
        later.addResult(8);
        later.finish();
    });
    Rescue rescueLater(later);
    const int laterValue = await(later.future());
    QVERIFY2(rescueLater.awaitReturned(), "the later result did not arrive within 5 s");
    QCOMPARE(laterValue, 8);
}

QTEST_MAIN(TestAwait)
#include "tst_await.moc"
