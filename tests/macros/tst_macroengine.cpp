// The macro engine as the user sees it: the window-modal progress dialog with "Abort", the
// "Macro Failed" box, and aborting a delay or a hung register access with a click.

#include "dialoganswerer.h"
#include "emulatorprocess.h"
#include "logcapture.h"
#include "macroscenarios.h"

#include "dongle/adapter.h"
#include "base/await.h"
#include "macros/macroengine.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#ifdef TARVIK_HAVE_QPA
#include <qpa/qwindowsysteminterface.h>
#endif

#include <functional>

using scenarios::delay;
using scenarios::read;
using scenarios::write;

namespace {

using Box = testsupport::DialogLog::Box;

// Counts the times a widget is shown.
class ShowCounter : public QObject
{
public:
    // The filter is this object itself, so the count runs while it lives; Qt drops the filter on
    // destruction, which lets a test keep the counter on its stack.
    explicit ShowCounter(QWidget* widget) { widget->installEventFilter(this); }
    int shown = 0;

protected:
    // Returning false passes the event on, so the watched widget still handles its own show event
    // and the count does not change its behaviour.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            ++shown;
        return false;
    }
};

}  // namespace

// The emulator is started once and shared by all tests, while init() builds a fresh window and
// engine for each data row. State that outlives a row, such as injected faults, the trace and the
// adapter's time-out, has to be reset explicitly.
class TestMacroEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void scenarios_data();
    void scenarios();
    void emptyMacroOpensTheDialog();
    void nextRunShowsTheDialogAgain();
    void secondRunWhileRunningIsRefused();
    void abortDuringDelay_data();
    void abortDuringDelay();
    void abortDuringHungAccess();
    void pollOnAFailingDongle_data();
    void pollOnAFailingDongle();

private:
    // Looked up at each call through progressDialog(), so no button pointer is kept between runs.
    // The result is null if the dialog has no push button, which clickAbort() checks.
    QPushButton* abortButton() const { return m_engine->progressDialog()->findChild<QPushButton*>(); }
    void clickAbort();

    std::unique_ptr<testsupport::EmulatorProcess> m_emulator;
    std::unique_ptr<QWidget> m_window;
    // Not deleted here: the engine is constructed with m_window and goes with it, so the pointer
    // is valid only between init() and cleanup().
    MacroEngine* m_engine = nullptr;
};

void TestMacroEngine::initTestCase()
{
    m_emulator = std::make_unique<testsupport::EmulatorProcess>();
    QVERIFY(m_emulator->start());
    Adapter::get().selectDevice(0);
    // Selecting logs the driver details with calls of its own; they are done once this one is.
    QVERIFY(await(Adapter::get().getDevices()));
}

void TestMacroEngine::init()
{
    // A test may end with its fault unused, for example after an early failure. Clearing here
    // keeps it from hitting the next test's first access.
    QCOMPARE(m_emulator->control(QStringLiteral("fault clear")), "ok");
    m_window = std::make_unique<QWidget>();
    m_window->resize(400, 300);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_engine = new MacroEngine(m_window.get());
}

void TestMacroEngine::cleanup()
{
    // The window goes first and takes the engine and its dialog along. That also drops pending
    // single-shot timers that have the engine as context, whose lambdas refer to locals of the
    // finished test.
    m_window.reset();
    m_engine = nullptr;
}

void TestMacroEngine::cleanupTestCase()
{
    m_emulator.reset();
}

// A click on "Abort" as the window system reports it: queued, delivered by whatever event loop runs.
void TestMacroEngine::clickAbort()
{
    // QVERIFY leaves only this helper, not the calling test. The failure is recorded, the run goes
    // on, and the caller's 8000 ms guard then cancels it.
    QPushButton* button = abortButton();
    QVERIFY(button);
#ifdef TARVIK_HAVE_QPA
    QVERIFY(button->isVisible());
    using WSI = QWindowSystemInterface;
    QWindow* window = m_engine->progressDialog()->windowHandle();
    QVERIFY(window);
    // The event goes to the dialog's native window, so the local position is mapped from the
    // button to the dialog. A point relative to the button would land near the dialog's top left
    // corner instead.
    const QPoint centre = button->rect().center();
    const QPointF local = button->mapTo(m_engine->progressDialog(), centre);
    const QPointF global = button->mapToGlobal(centre);
    // The first button argument is the state after the event: left is down after the press,
    // nothing is down after the release. Both events are needed, since a push button emits clicked
    // on release.
    WSI::handleMouseEvent<WSI::AsynchronousDelivery>(window, local, global, Qt::LeftButton, Qt::LeftButton,
                                                     QEvent::MouseButtonPress);
    WSI::handleMouseEvent<WSI::AsynchronousDelivery>(window, local, global, Qt::NoButton, Qt::LeftButton,
                                                     QEvent::MouseButtonRelease);
#else
    // Without the platform headers the click is a direct call, so the button's slots run before
    // this returns instead of waiting in the window system queue.
    button->click();
#endif
}

void TestMacroEngine::scenarios_data()
{
    // A row carries only the index. scenarios() calls scenarios::all() again and picks by
    // position, so the list must come out in the same order each time.
    QTest::addColumn<int>("index");
    const auto all = scenarios::all();
    for (int i = 0; i < all.size(); ++i)
        QTest::newRow(qPrintable(all[i].name)) << i;
}

void TestMacroEngine::scenarios()
{
    QFETCH(int, index);
    const scenarios::Scenario scenario = scenarios::all().at(index);
    for (const QString& command : scenario.setup)
        QCOMPARE(m_emulator->control(command), "ok");
    // Cleared after the setup commands and right before the run, so the trace compared below holds
    // only what the macro caused.
    QCOMPARE(m_emulator->control(QStringLiteral("trace clear")), "ok");

    const Macro macro = scenarios::macro(QStringLiteral("Scenario"), scenario.actions);
    QList<MacroEngine::WrittenRegister> written;
    QSignalSpy finished(m_engine, &MacroEngine::finished);
    // execute() returns only when the run is over, and a failure box would wait for a click.
    // answerDialogs() therefore wraps the call and reports the boxes that came up.
    const QList<Box> boxes = testsupport::answerDialogs([&] { written = m_engine->execute(macro); }).boxes;
    // Every run ends with a short result for the badge.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0), (QList<QVariant>{scenario.failedAction.isEmpty(), scenario.result}));

    QCOMPARE(written, scenario.written);
    // A scenario with an empty trace leaves the bus traffic unchecked; it does not demand that
    // there was none.
    if (!scenario.trace.isEmpty())
        QCOMPARE(m_emulator->control(QStringLiteral("trace")), scenario.trace);
    QProgressDialog* dialog = m_engine->progressDialog();
    QCOMPARE(dialog->windowTitle(), "Executing Scenario");
    QCOMPARE(dialog->maximum(), scenario.actions.size());
    QVERIFY(!dialog->isVisible());

    if (scenario.failedAction.isEmpty()) {
        QCOMPARE(boxes.size(), 0);
        // With no actions the maximum is 0 and no step moves the bar, so its value is left
        // unchecked.
        if (!scenario.actions.isEmpty())
            QCOMPARE(dialog->value(), scenario.actions.size());
    } else {
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, "Macro Failed");
        QCOMPARE(boxes[0].text, "Failed Action: " + scenario.failedAction + "\n" + scenario.message);
        QCOMPARE(boxes[0].buttons, QMessageBox::Ok);
        QVERIFY(boxes[0].parent == m_window.get());
    }
}

void TestMacroEngine::emptyMacroOpensTheDialog()
{
    // Asking for the dialog before the run creates it, so the counter is in place before execute()
    // shows it. By the time execute() returns the dialog is hidden again, and only the count
    // proves it was up.
    ShowCounter shows(m_engine->progressDialog());
    LogCapture log;
    QVERIFY(m_engine->execute(scenarios::macro(QStringLiteral("Nothing"), {})).isEmpty());
    QCOMPARE(shows.shown, 1);
    QCOMPARE(m_engine->progressDialog()->maximum(), 0);
    QVERIFY(!m_engine->progressDialog()->isVisible());
    QCOMPARE(log.all(), (QStringList{"Info: Executing macro \"Nothing\"", "Info: Macro finished: \"Nothing\""}));
}

void TestMacroEngine::nextRunShowsTheDialogAgain()
{
    QProgressDialog* dialog = m_engine->progressDialog();
    // Leaves the bar full at 3 of 3, the state the second run must not inherit.
    QVERIFY(m_engine->execute(scenarios::macro(QStringLiteral("First"), {delay(1), delay(1), delay(1)})).isEmpty());
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->value(), 3);

    struct Seen
    {
        bool visible = false;
        bool modal = false;
        int value = 0;
        int maximum = 0;
        QString title;
        QString label;
    };
    QList<Seen> seen;
    // Fires once the event loop inside execute() runs, during the 200 ms delay, so it sees the
    // first step. It only records; the checks wait until the run is over, because a failing
    // QCOMPARE in the lambda would leave just the lambda.
    QTimer::singleShot(0, dialog, [&] {
        seen.append({dialog->isVisible(), dialog->windowModality() == Qt::WindowModal, dialog->value(),
                     dialog->maximum(), dialog->windowTitle(), dialog->labelText()});
    });
    m_engine->execute(scenarios::macro(QStringLiteral("Second"), {delay(200), write(-1, 18, 2)}));
    // Also guards the seen[0] accesses below, should the timer not have fired during the run.
    QCOMPARE(seen.size(), 1);
    QVERIFY(seen[0].visible);
    QVERIFY(seen[0].modal);
    // Less than 1 accepts both 0 and -1, the value of a progress bar that has been reset. A
    // leftover 3 from the first run would fail.
    QVERIFY2(seen[0].value < 1, "the second run did not start from the beginning");
    QCOMPARE(seen[0].maximum, 2);
    QCOMPARE(seen[0].title, "Executing Second");
    QCOMPARE(seen[0].label, "Delay 200 ms");
    QVERIFY(!dialog->isVisible());
    QVERIFY(dialog->windowFlags() & Qt::WindowCloseButtonHint);
}

void TestMacroEngine::secondRunWhileRunningIsRefused()
{
    QProgressDialog* dialog = m_engine->progressDialog();
    // Starts with a dummy entry, so an empty list afterwards proves that the inner execute() was
    // called and returned nothing. Starting empty, the check would pass even if the timer never
    // fired.
    QList<MacroEngine::WrittenRegister> inner{{0, 0, 0}};
    bool visibleAfterInner = false;
    // 50 ms falls well inside the outer run's 300 ms delay, so the inner call comes from the event
    // loop of a run in progress. The refusal must leave the outer dialog visible and its title
    // unchanged.
    QTimer::singleShot(50, m_engine, [&] {
        inner = m_engine->execute(scenarios::macro(QStringLiteral("Inner"), {write(-1, 18, 7)}));
        visibleAfterInner = dialog->isVisible();
    });
    const auto outer = m_engine->execute(scenarios::macro(QStringLiteral("Outer"), {delay(300), write(-1, 18, 5)}));
    QVERIFY(inner.isEmpty());
    QVERIFY(visibleAfterInner);
    QCOMPARE(outer, (QList<MacroEngine::WrittenRegister>{{-1, 18, 5}}));
    QCOMPARE(dialog->windowTitle(), "Executing Outer");
}

void TestMacroEngine::abortDuringDelay_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Abort button") << false;
    QTest::newRow("Escape key") << true;
}

void TestMacroEngine::abortDuringDelay()
{
    QFETCH(bool, escape);
    QCOMPARE(m_emulator->control(QStringLiteral("trace clear")), "ok");
    // A new engine has no dialog yet: the run builds the one that is aborted.
    QVERIFY(m_window->findChildren<QProgressDialog*>().isEmpty());
    QTimer::singleShot(300, m_engine, [this, escape] {
        if (escape)
            QTest::keyClick(m_engine->progressDialog(), Qt::Key_Escape);
        else
            clickAbort();
    });
    bool gaveUp = false;
    // Fires before the 10000 ms delay would end by itself, so a lost click is reported through
    // gaveUp instead of passing as a late finish.
    QTimer::singleShot(8000, m_engine, [&] {
        gaveUp = true;
        m_engine->cancel();
    });
    LogCapture log;
    QSignalSpy finished(m_engine, &MacroEngine::finished);
    QList<MacroEngine::WrittenRegister> written;
    const QList<Box> boxes =
        testsupport::answerDialogs([&] {
            written = m_engine->execute(scenarios::macro(QStringLiteral("Wait"), {delay(10000), write(-1, 18, 1)}));
        }).boxes;
    QVERIFY2(!gaveUp, "the Abort click did not end the delay");
    QCOMPARE(boxes.size(), 0);
    QVERIFY(written.isEmpty());
    QCOMPARE(m_emulator->control(QStringLiteral("trace")), "ok");  // the write never ran
    // Exactly one dialog under the window: the one the run built is the one progressDialog()
    // returns, not a second one created by the call in the timer.
    QCOMPARE(m_window->findChildren<QProgressDialog*>(), QList<QProgressDialog*>{m_engine->progressDialog()});
    QCOMPARE(m_engine->progressDialog()->windowTitle(), QStringLiteral("Executing Wait"));
    QVERIFY(!m_engine->progressDialog()->isVisible());
    QCOMPARE(log.matching(QStringLiteral("Macro finished")), QStringList());
    QCOMPARE(log.matching(QStringLiteral("Failed Action")), QStringList());
    // Aborting is not silent: a log line and the result.
    QCOMPARE(log.matching(QStringLiteral("Macro aborted")),
             QStringList{"Info: Macro aborted after step 0 of 2 : \"Wait\""});
    // The delay is the first of two steps and was cut short, so the count of completed steps is 0.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0), (QList<QVariant>{false, QStringLiteral("Macro Wait aborted after step 0 of 2")}));
}

void TestMacroEngine::abortDuringHungAccess()
{
    QCOMPARE(m_emulator->control(QStringLiteral("fault hang 1")), "ok");
    QCOMPARE(m_emulator->control(QStringLiteral("trace clear")), "ok");
    // The click comes once the read has reached the device and hangs there.
    QTimer poll;
    poll.setInterval(20);
    bool clicked = false;
    // The handler runs from the event loop inside execute(), so it gets a turn only if the engine
    // keeps processing events while the access hangs. The trace stays the same after the click,
    // hence the clicked flag against a second one.
    connect(&poll, &QTimer::timeout, m_engine, [&] {
        if (!clicked && m_emulator->control(QStringLiteral("trace")) == "ok 10:0:2") {
            clicked = true;
            clickAbort();
        }
    });
    poll.start();
    bool gaveUp = false;
    QTimer::singleShot(8000, m_engine, [&] {
        gaveUp = true;
        m_engine->cancel();
    });

    LogCapture log;
    QSignalSpy finished(m_engine, &MacroEngine::finished);
    QList<MacroEngine::WrittenRegister> written;
    const QList<Box> boxes =
        testsupport::answerDialogs([&] {
            written = m_engine->execute(scenarios::macro(QStringLiteral("Hang"), {read(-1, 2), write(-1, 18, 1)}));
        }).boxes;
    poll.stop();

    QVERIFY(clicked);
    QVERIFY2(!gaveUp, "the Abort click did not reach the engine while the register access hung");
    QCOMPARE(boxes.size(), 0);
    QVERIFY(written.isEmpty());
    QCOMPARE(m_emulator->control(QStringLiteral("trace")), "ok 10:0:2");
    // Unlike an aborted delay, an aborted access ends with an error, which is logged as a failed
    // action. No box is shown for it, since the user asked for the stop.
    QCOMPARE(log.matching(QStringLiteral("Failed Action")),
             QStringList{"Warning: \"Failed Action: Read at 2 Unable to read register due to: Command was aborted\""});
    QCOMPARE(log.matching(QStringLiteral("Macro aborted")),
             QStringList{"Info: Macro aborted after step 0 of 2 : \"Hang\""});
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0), (QList<QVariant>{false, QStringLiteral("Macro Hang aborted after step 0 of 2")}));
    QVERIFY(!m_engine->progressDialog()->isVisible());
    // The hang was set for one exchange. A further read must succeed, showing that the aborted
    // call does not block later ones.
    QVERIFY(await(Adapter::get().readRegister(2)));
}

void TestMacroEngine::pollOnAFailingDongle_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("refused") << "fault status 1 1"
                             << "Unable to read register due to: Access failed";
    // The 300 ms in this text is the call time-out set in pollOnAFailingDongle(), so the two must
    // change together.
    QTest::newRow("hung") << "fault hang 1"
                          << "Unable to read register due to: The dongle did not answer within 300 ms";
}

// A poll step whose read the dongle refuses or never answers fails the run with the access's reason, within the
// call's time-out, though the poll's own time-out is far away; the step after it is not run.
void TestMacroEngine::pollOnAFailingDongle()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    Adapter::get().setCallTimeout(300);
    // The adapter is shared by all tests and a failing check returns early, so the guard puts the
    // time-out back to 0 on each way out.
    const auto restore = qScopeGuard([] { Adapter::get().setCallTimeout(0); });
    // The first exchange of the poll's Clause 45 read meets the fault.
    QCOMPARE(m_emulator->control(fault), "ok");
    Macro::Data poll;
    poll.setType(Macro::Poll);
    poll.setSelector(31);
    poll.setAddress(0xCA01);
    // Mask and compare value are both 0x8000, so the poll is about bit 15 alone.
    poll.setMask(0x8000);
    poll.setCompareValue(0x8000);
    // 200 times the call time-out, so a run that ends with the access's message was not ended by
    // the poll's own limit.
    poll.setTimeout(60000);
    QSignalSpy finished(m_engine, &MacroEngine::finished);
    QList<MacroEngine::WrittenRegister> written;
    const QList<Box> boxes =
        testsupport::answerDialogs([&] {
            written = m_engine->execute(scenarios::macro(QStringLiteral("Wait"), {poll, write(-1, 18, 1)}));
        }).boxes;
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, "Macro Failed");
    QCOMPARE(boxes[0].text, "Failed Action: " + Macro::toString(poll) + "\n" + message);
    QVERIFY(written.isEmpty());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QVERIFY(!m_engine->progressDialog()->isVisible());
    QVERIFY(await(Adapter::get().readRegister(2)));
}

// Supplies the main() with the QApplication the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(TestMacroEngine)
#include "tst_macroengine.moc"
