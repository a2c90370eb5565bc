/*
 * Tests the widgets that show work in progress: the small indicator, the badge that overlays a
 * window's corner, and the modal wait dialog. Each test builds its own widgets, so no state passes
 * between tests. To avoid waiting out real display times, helpers reach into the badge for its
 * timer and animation and bring them to their end. A result is thus followed through fade-in, hide
 * timer and fade-out in that order. The dialog tests check that a wait cannot be dismissed, that
 * keys typed meanwhile are kept, and when the native window is released.
 */
#include <QGraphicsOpacityEffect>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QCloseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <QTimer>

#include "ui/busyindicator.h"
#include "ui/busyoverlay.h"
#include "ui/waitprogressdialog.h"

namespace {

// Direct children only: the indicator inside the badge has a timer of its own, which a recursive
// search could return instead. The empty name matches any timer.
QTimer* hideTimer(BusyOverlay& overlay)
{
    return overlay.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
}

// The tests tell the direction of the fade by the end value of this animation: 1.0 is fading in,
// 0.0 fading out.
QPropertyAnimation* animation(BusyOverlay& overlay)
{
    return overlay.findChild<QPropertyAnimation*>();
}

// The cast is unchecked and relies on the badge carrying an opacity effect from its construction
// on.
double opacity(BusyOverlay& overlay)
{
    return static_cast<QGraphicsOpacityEffect*>(overlay.graphicsEffect())->opacity();
}

// Lets the running fade reach its end at once.
void finishFade(BusyOverlay& overlay)
{
    // An animation set to its total duration stops and emits finished() within the call, so what
    // the badge does at the end of a fade, such as hiding, is done when this returns. Without a
    // running fade nothing happens.
    QPropertyAnimation* fade = animation(overlay);
    if (fade->state() == QAbstractAnimation::Running)
        fade->setCurrentTime(fade->totalDuration());
}

// Lets the single-shot hide timer fire now instead of after its remaining time.
void fireHideTimer(BusyOverlay& overlay)
{
    QTimer* timer = hideTimer(overlay);
    QVERIFY(timer->isActive());
    // start(0) also overwrites the interval, so a test that checks the 2000 ms must do so before
    // calling this helper. The wait below runs the event loop, where the single-shot timer fires
    // and becomes inactive.
    timer->start(0);
    QTRY_VERIFY(!timer->isActive());
}

}  // namespace

class TestBusyWidgets : public QObject
{
    Q_OBJECT

private slots:
    void indicatorStatesAndAutoReset();
    void resultWithoutBusyShowsThenHides_data();
    void resultWithoutBusyShowsThenHides();
    void secondResultRestartsTheDisplay();
    void busyDuringResultKeepsTheBadge();
    void badgeFollowsTheParentCorner();
    void waitDialogHasNoWayOut();
    void keysTypedDuringTheWaitArriveAfterIt();
    void waitDialogGivesItsWindowBackBetweenWaits();
};

void TestBusyWidgets::indicatorStatesAndAutoReset()
{
    BusyIndicator indicator;
    QCOMPARE(indicator.size(), QSize(16, 16));
    QCOMPARE(indicator.sizeHint(), QSize(16, 16));
    QCOMPARE(indicator.state(), int(BusyIndicator::Idle));

    indicator.start();
    QCOMPARE(indicator.state(), int(BusyIndicator::Busy));
    QTRY_VERIFY(indicator.angle() > 0);
    // The angle moves in steps of 8, so the check holds however many ticks have passed by now.
    QCOMPARE(indicator.angle() % 8, 0);

    // Looked up by name, so that no other timer of the indicator is taken for it.
    auto* resetTimer = indicator.findChild<QTimer*>(QStringLiteral("resetTimer"));
    QVERIFY(resetTimer);
    indicator.finish(true, true);
    QCOMPARE(indicator.state(), int(BusyIndicator::Success));
    QVERIFY(resetTimer->isActive());
    // Read before start(0) below, which replaces the interval.
    QCOMPARE(resetTimer->interval(), 900);
    resetTimer->start(0);
    QTRY_COMPARE(indicator.state(), int(BusyIndicator::Idle));

    // A new start during the pending reset cancels it.
    indicator.finish(false, true);
    QCOMPARE(indicator.state(), int(BusyIndicator::Failure));
    indicator.start();
    // Were the timer still running, it would set the indicator to idle in the middle of the new
    // work.
    QVERIFY(!resetTimer->isActive());
    QCOMPARE(indicator.state(), int(BusyIndicator::Busy));

    // Without auto reset the outcome stays.
    indicator.finish(false, false);
    QVERIFY(!resetTimer->isActive());
    indicator.reset();
    QCOMPARE(indicator.state(), int(BusyIndicator::Idle));

    // Each state renders without trouble at the fixed size.
    for (int step = 0; step < 3; ++step) {
        // The three passes draw busy, success (step 1) and failure (step 2). grab() renders the
        // widget without it being shown.
        if (step == 0)
            indicator.start();
        else
            indicator.finish(step == 1, false);
        QVERIFY(!indicator.grab().isNull());
    }
}

void TestBusyWidgets::resultWithoutBusyShowsThenHides_data()
{
    QTest::addColumn<bool>("success");
    QTest::newRow("check mark") << true;
    QTest::newRow("cross") << false;
}

void TestBusyWidgets::resultWithoutBusyShowsThenHides()
{
    QFETCH(bool, success);

    QWidget parent;
    parent.resize(400, 300);
    // Declared after its parent, so it is destroyed first and leaves the parent's list of
    // children; the other way round, the parent would delete an object on the stack.
    BusyOverlay overlay(&parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // Showing a parent also shows its children unless they were hidden explicitly, so the badge
    // must keep itself hidden until it has something to say.
    QVERIFY(!overlay.isVisible());
    QCOMPARE(opacity(overlay), 0.0);

    overlay.showResult(success, QStringLiteral("Done"));
    QVERIFY(overlay.isVisible());
    QCOMPARE(overlay.text(), QStringLiteral("Done"));
    QCOMPARE(overlay.indicator()->state(), int(success ? BusyIndicator::Success : BusyIndicator::Failure));

    // Fade in (180 ms), shown for 2000 ms, fade out (180 ms): gone about 2.2 s after the result.
    QCOMPARE(animation(overlay)->duration(), 180);
    QCOMPARE(animation(overlay)->endValue().toDouble(), 1.0);
    finishFade(overlay);
    QCOMPARE(opacity(overlay), 1.0);
    QCOMPARE(hideTimer(overlay)->interval(), 2000);
    QVERIFY(hideTimer(overlay)->isSingleShot());

    fireHideTimer(overlay);
    // The timer only begins the fade-out. The badge stays visible until that fade ends, and then
    // the indicator goes back to idle too.
    QVERIFY(overlay.isVisible());
    QCOMPARE(animation(overlay)->state(), QAbstractAnimation::Running);
    QCOMPARE(animation(overlay)->endValue().toDouble(), 0.0);
    finishFade(overlay);
    QVERIFY(!overlay.isVisible());
    QCOMPARE(overlay.indicator()->state(), int(BusyIndicator::Idle));
}

void TestBusyWidgets::secondResultRestartsTheDisplay()
{
    QWidget parent;
    parent.resize(400, 300);
    BusyOverlay overlay(&parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    overlay.showResult(true, QStringLiteral("First"));
    finishFade(overlay);
    // One second of the display has passed.
    hideTimer(overlay)->start(1000);

    overlay.showResult(false, QStringLiteral("Second"));
    // The timer had at most 1000 ms left, so more than 1500 can only come from a fresh start at
    // 2000. The gap of 500 ms leaves room for a slow machine.
    QVERIFY(hideTimer(overlay)->remainingTime() > 1500);
    QCOMPARE(overlay.text(), QStringLiteral("Second"));
    finishFade(overlay);
    QVERIFY(overlay.isVisible());

    fireHideTimer(overlay);
    finishFade(overlay);
    QVERIFY(!overlay.isVisible());
}

void TestBusyWidgets::busyDuringResultKeepsTheBadge()
{
    QWidget parent;
    parent.resize(400, 300);
    BusyOverlay overlay(&parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    overlay.showResult(true, QStringLiteral("Saved"));
    finishFade(overlay);
    fireHideTimer(overlay);
    // The fade-out has begun when new work starts.
    QCOMPARE(animation(overlay)->endValue().toDouble(), 0.0);

    overlay.showBusy(QStringLiteral("Loading"));
    // A hide timer left running would take the badge away while the work goes on.
    QVERIFY(!hideTimer(overlay)->isActive());
    QCOMPARE(overlay.indicator()->state(), int(BusyIndicator::Busy));
    QCOMPARE(animation(overlay)->endValue().toDouble(), 1.0);
    // The end of this fade must not hide the badge, although the fade-out it replaced would have
    // done so.
    finishFade(overlay);
    QVERIFY(overlay.isVisible());
    QCOMPARE(opacity(overlay), 1.0);
}

void TestBusyWidgets::badgeFollowsTheParentCorner()
{
    QWidget parent;
    parent.resize(400, 300);
    BusyOverlay overlay(&parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    overlay.showBusy(QStringLiteral("Reading registers"));
    QCOMPARE(overlay.y(), 12);
    // The right edge stays 12 pixels inside the parent: at 388 for a width of 400, and at 628
    // after the resize to 640.
    QCOMPARE(overlay.x() + overlay.width(), 400 - 12);

    parent.resize(640, 480);
    QTRY_COMPARE(parent.width(), 640);
    QCOMPARE(overlay.y(), 12);
    QCOMPARE(overlay.x() + overlay.width(), 640 - 12);

    // A longer text widens the badge to the left.
    const int narrow = overlay.width();
    overlay.showBusy(QStringLiteral("Reading the registers of the selected adapter"));
    QVERIFY(overlay.width() > narrow);
    QCOMPARE(overlay.x() + overlay.width(), 640 - 12);
}

void TestBusyWidgets::waitDialogHasNoWayOut()
{
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    WaitProgressDialog dialog(&parent);
    QVERIFY(!dialog.isVisible());

    dialog.open(QStringLiteral("Restarting the adapter..."));
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.labelText(), QStringLiteral("Restarting the adapter..."));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Processing operation"));
    QCOMPARE(dialog.windowModality(), Qt::WindowModal);
    QCOMPARE(dialog.size(), QSize(280, 100));

    auto* bar = dialog.findChild<QProgressBar*>();
    QVERIFY(bar);
    // With minimum and maximum both 0, QProgressBar shows an endless busy animation instead of a
    // percentage.
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 0);
    QVERIFY(dialog.findChild<QLabel*>()->wordWrap());
    // No button unless setCancellable(true) is called, as the last test does; the dialog is then
    // 130 high instead of 100.
    QCOMPARE(dialog.findChild<QPushButton*>(), nullptr);

    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));

    // Neither Escape nor the window system's close request ends the wait.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    // A close event to the native window is what the window system's close button sends.
    QCloseEvent closeRequest;
    QVERIFY(dialog.windowHandle());
    QCoreApplication::sendEvent(dialog.windowHandle(), &closeRequest);
    // A new QCloseEvent starts out accepted, so this shows that the dialog refused it.
    QVERIFY(!closeRequest.isAccepted());
    QVERIFY(dialog.isVisible());

    dialog.setLabelText(QStringLiteral("Waiting for the adapter..."));
    QCOMPARE(dialog.labelText(), QStringLiteral("Waiting for the adapter..."));
    // The owner ends the wait from code; cancel() hides the dialog even though the user has no way
    // to.
    dialog.cancel();
    QVERIFY(!dialog.isVisible());
}

// Down twice in a list while a wait comes up: both steps arrive, after the wait, in the list.
void TestBusyWidgets::keysTypedDuringTheWaitArriveAfterIt()
{
    QWidget parent;
    auto* list = new QComboBox(&parent);
    list->addItems({"None", "Ethernet 2", "Ethernet 3", "Ethernet 4"});
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // The list must have the focus before the dialog opens, as the held keys are meant for it.
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());

    WaitProgressDialog dialog(&parent);
    dialog.open(QStringLiteral("Loading Adapter Information"));
    QTest::keyClick(&dialog, Qt::Key_Down);
    QTest::keyClick(&dialog, Qt::Key_Down);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    // Both Down keys are held back while the dialog is up. After cancel() the event loop delivers
    // them, and the list moves from entry 0 to entry 2. The Escape changes neither the dialog nor
    // that result.
    QCOMPARE(list->currentIndex(), 0);
    QVERIFY(dialog.isVisible());
    dialog.cancel();
    QTRY_COMPARE(list->currentIndex(), 2);
}

// The dialog lives as long as its owner but is seen only during a wait: its window goes once it is hidden and
// comes back, the same, with the next wait; a wait that starts again at once keeps the window it has.
void TestBusyWidgets::waitDialogGivesItsWindowBackBetweenWaits()
{
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    WaitProgressDialog dialog(&parent);
    dialog.setCancellable(true);
    dialog.open(QStringLiteral("Reading the registers"));
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.cancel();
    // The native window is released from the event loop, not within cancel(), hence the retry.
    QTRY_VERIFY(!dialog.windowHandle());

    dialog.open(QStringLiteral("Reading the registers again"));
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The dialog now has a newly created window, so modality and size are checked again.
    QCOMPARE(dialog.windowModality(), Qt::WindowModal);
    QCOMPARE(dialog.size(), QSize(280, 130));
    QCOMPARE(dialog.labelText(), QStringLiteral("Reading the registers again"));
    QPushButton* cancel = dialog.findChild<QPushButton*>();
    QVERIFY(cancel && cancel->isVisible());
    QSignalSpy canceled(&dialog, &QProgressDialog::canceled);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QCOMPARE(canceled.count(), 1);
    QVERIFY(!dialog.isVisible());

    // Hidden and opened again before the event loop runs: the window stays.
    dialog.open(QStringLiteral("Once more"));
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.cancel();
    dialog.open(QStringLiteral("Once more"));
    QWindow* window = dialog.windowHandle();
    QVERIFY(window);
    QCoreApplication::processEvents();
    // processEvents() gives a release left over from cancel() its chance to run. The same pointer
    // afterwards shows that it spared the reopened dialog.
    QCOMPARE(dialog.windowHandle(), window);
    QVERIFY(dialog.isVisible());
    dialog.cancel();
    QTRY_VERIFY(!dialog.windowHandle());
}

QTEST_MAIN(TestBusyWidgets)
#include "tst_busywidgets.moc"
