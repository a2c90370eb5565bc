// The macro runner on its own, in a process without widgets, as a command-line tool uses it:
// the same scenarios as the engine test, cancelling, and the progress it reports.

#include "emulatorprocess.h"
#include "logcapture.h"
#include "macroscenarios.h"

#include "dongle/adapter.h"
#include "base/await.h"
#include "macros/macrorunner.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using scenarios::delay;
using scenarios::read;
using scenarios::write;

// Runs macros through MacroRunner against one emulator process, which initTestCase starts and the
// tests share. Each test builds a macro with the scenario helpers, calls run(), which returns when
// the run has ended, and checks the returned Outcome, often along with the log, the result text or
// the emulator's trace of accesses. Faults planted in the emulator are cleared before each test,
// but the trace is not, so a test that compares it clears it first. The cancel tests depend on
// run() handling events while it waits, because their timers fire while run() is still on the
// stack.
class TestMacroRunner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void scenarios_data();
    void scenarios();
    void progressSignals();
    void cancelDuringDelay_data();
    void cancelDuringDelay();
    void cancelDuringHungAccess();
    void cancelOutsideARunAbortsNothing();

private:
    std::unique_ptr<testsupport::EmulatorProcess> m_emulator;
};

void TestMacroRunner::initTestCase()
{
    // QApplication derives from QGuiApplication, so this one check rules out both. The GUI-less
    // main at the end of the file creates a plain QCoreApplication.
    QVERIFY2(!QCoreApplication::instance()->inherits("QGuiApplication"), "the runner is tested without a GUI");
    m_emulator = std::make_unique<testsupport::EmulatorProcess>();
    QVERIFY(m_emulator->start());
    Adapter::get().selectDevice(0);
    // Selecting logs the driver details with calls of its own; they are done once this one is.
    QVERIFY(await(Adapter::get().getDevices()));
}

// Qt Test calls this before each test function and each data row, so a fault left by one row, or
// by a row that failed half way, cannot reach the next.
void TestMacroRunner::init()
{
    QCOMPARE(m_emulator->control(QStringLiteral("fault clear")), "ok");
}

void TestMacroRunner::cleanupTestCase()
{
    m_emulator.reset();
}

void TestMacroRunner::scenarios_data()
{
    // A row carries just the position of its scenario. scenarios() calls scenarios::all() again
    // and looks it up there, so the list must come out in the same order on each call.
    QTest::addColumn<int>("index");
    const auto all = scenarios::all();
    for (int i = 0; i < all.size(); ++i)
        QTest::newRow(qPrintable(all[i].name)) << i;
}

void TestMacroRunner::scenarios()
{
    QFETCH(int, index);
    const scenarios::Scenario scenario = scenarios::all().at(index);
    for (const QString& command : scenario.setup)
        QCOMPARE(m_emulator->control(command), "ok");
    // Cleared after the setup commands, so that the trace compared below starts with the macro
    // itself.
    QCOMPARE(m_emulator->control(QStringLiteral("trace clear")), "ok");

    const Macro macro = scenarios::macro(QStringLiteral("Scenario"), scenario.actions);
    MacroRunner runner;
    LogCapture log;
    const MacroRunner::Outcome outcome = runner.run(macro);

    QCOMPARE(outcome.written, scenario.written);
    QCOMPARE(outcome.cancelled, false);
    // An empty failedAction marks a scenario that is expected to succeed. Nothing cancels here, so
    // completed and failed are opposites; in a cancelled delay both are false.
    QCOMPARE(outcome.completed, scenario.failedAction.isEmpty());
    QCOMPARE(outcome.failed, !scenario.failedAction.isEmpty());
    QCOMPARE(outcome.failedAction, scenario.failedAction);
    QCOMPARE(outcome.message, scenario.message);
    // A value that differs is told apart from an access that failed (the command-line tool's exit status).
    QCOMPARE(outcome.mismatch, scenario.mismatch);
    // The step count is the length of the macro, also when the run stops early at a failed action.
    QCOMPARE(outcome.stepCount, scenario.actions.size());
    QCOMPARE(MacroRunner::resultText(macro.getName(), outcome), scenario.result);
    if (!scenario.trace.isEmpty())
        QCOMPARE(m_emulator->control(QStringLiteral("trace")), scenario.trace);

    // The checks below go by position, so log lines that mention none of these words must be
    // dropped first. The match is case-sensitive, hence both spellings of "macro".
    const QStringList lines = log.all().filter(QRegularExpression(QStringLiteral("macro|Macro|Failed")));
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.first(), "Info: Executing macro \"Scenario\"");
    if (scenario.failedAction.isEmpty()) {
        QCOMPARE(lines.last(), "Info: Macro finished: \"Scenario\"");
        // One line for the start, one per step and one for the end: two actions give four lines,
        // an empty macro two.
        QCOMPARE(lines.size(), scenario.actions.size() + 2);
    } else {
        QCOMPARE(lines.last(),
                 QStringLiteral("Warning: \"Failed Action: %1 %2\"").arg(scenario.failedAction, scenario.message));
    }
    // An empty macro has no step line, and first() must not be called on an empty list.
    if (!scenario.actions.isEmpty())
        QCOMPARE(lines.at(1), QStringLiteral("Info: Macro step 1 of %1 : \"%2\"")
                                  .arg(scenario.actions.size())
                                  .arg(Macro::toString(scenario.actions.first())));
}

void TestMacroRunner::progressSignals()
{
    MacroRunner runner;
    QSignalSpy starting(&runner, &MacroRunner::stepStarting);
    QSignalSpy finished(&runner, &MacroRunner::stepFinished);
    const Macro macro = scenarios::macro(QStringLiteral("Two"), {delay(1), write(-1, 18, 4)});
    QVERIFY(runner.run(macro).completed);
    QCOMPARE(starting.size(), 2);
    // Steps are numbered from 1, so the second emission reads step 2 of 2. The text has the value
    // as four hex digits and the register in decimal.
    QCOMPARE(starting.at(1), (QList<QVariant>{2, 2, QStringLiteral("Write 0x0004 to 18")}));
    QCOMPARE(finished.size(), 2);
    QCOMPARE(finished.at(0), (QList<QVariant>{1, 2}));
    QVERIFY(!runner.isRunning());
}

void TestMacroRunner::cancelDuringDelay_data()
{
    // stepsDone counts the steps that ended before the delay, not the delay itself. In the
    // expected trace a write leaves two entries: 11:0:18:1 with the value, then 10:0:18, the same
    // form a plain read leaves in cancelDuringHungAccess.
    QTest::addColumn<QList<Macro::Data>>("actions");
    QTest::addColumn<QList<MacroRunner::WrittenRegister>>("written");
    QTest::addColumn<int>("stepsDone");
    QTest::addColumn<QString>("trace");

    QTest::newRow("first step") << QList<Macro::Data>{delay(10000), write(-1, 18, 1)}
                                << QList<MacroRunner::WrittenRegister>{} << 0 << "ok";
    QTest::newRow("after a write") << QList<Macro::Data>{write(-1, 18, 1), delay(10000), write(-1, 18, 2)}
                                   << QList<MacroRunner::WrittenRegister>{{-1, 18, 1}} << 1 << "ok 11:0:18:1 10:0:18";
    // A delay cut short did not run to its end, also when it is the last step.
    QTest::newRow("last step") << QList<Macro::Data>{write(-1, 18, 1), delay(10000)}
                               << QList<MacroRunner::WrittenRegister>{{-1, 18, 1}} << 1 << "ok 11:0:18:1 10:0:18";
}

void TestMacroRunner::cancelDuringDelay()
{
    QFETCH(QList<Macro::Data>, actions);
    QFETCH(QList<MacroRunner::WrittenRegister>, written);
    QFETCH(int, stepsDone);
    QFETCH(QString, trace);

    MacroRunner runner;
    QCOMPARE(m_emulator->control(QStringLiteral("trace clear")), "ok");
    // Cancel once the delay is under way.
    connect(&runner, &MacroRunner::stepStarting, &runner, [&runner](int, int, const QString& text) {
        // stepStarting comes before the step itself, so the cancel is put off by 200 ms to land
        // inside the delay. In a row that begins with a write, the first signal carries the text
        // of that write and arms nothing.
        if (text.startsWith(QLatin1String("Delay")))
            QTimer::singleShot(200, &runner, &MacroRunner::cancel);
    });
    LogCapture log;
    const MacroRunner::Outcome outcome = runner.run(scenarios::macro(QStringLiteral("Wait"), actions));
    // A delay that ran to its end would leave the run completed.
    QVERIFY(outcome.cancelled);
    QVERIFY(!outcome.completed);
    QVERIFY(!outcome.failed);
    QCOMPARE(outcome.written, written);
    QCOMPARE(outcome.stepsDone, stepsDone);
    QCOMPARE(m_emulator->control(QStringLiteral("trace")), trace);
    // The end of the run is logged and told.
    const QString end = QStringLiteral("Macro aborted after step %1 of %2").arg(stepsDone).arg(actions.size());
    QCOMPARE(log.matching(QStringLiteral("Macro aborted")), QStringList{"Info: " + end + " : \"Wait\""});
    QCOMPARE(log.matching(QStringLiteral("Macro finished")), QStringList());
    QCOMPARE(MacroRunner::resultText(QStringLiteral("Wait"), outcome),
             QStringLiteral("Macro Wait aborted after step %1 of %2").arg(stepsDone).arg(actions.size()));
}

void TestMacroRunner::cancelDuringHungAccess()
{
    QCOMPARE(m_emulator->control(QStringLiteral("fault hang 1")), "ok");
    QCOMPARE(m_emulator->control(QStringLiteral("trace clear")), "ok");
    MacroRunner runner;
    // Cancel once the read has reached the device and hangs there.
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, &runner, [&] {
        // The trace equals this text once the read has arrived and nothing has followed it. The
        // poll goes on until run() returns, so cancel() may be called more than once.
        if (m_emulator->control(QStringLiteral("trace")) == "ok 10:0:2")
            runner.cancel();
    });
    poll.start();
    bool gaveUp = false;
    // Keeps the test from waiting forever if the trace never matches. With runner as its context,
    // a shot still pending when the test returns is dropped and cannot touch gaveUp.
    QTimer::singleShot(5000, &runner, [&] {
        gaveUp = true;
        runner.cancel();
    });
    const MacroRunner::Outcome outcome =
        runner.run(scenarios::macro(QStringLiteral("Hang"), {read(-1, 2), write(-1, 18, 1)}));
    poll.stop();
    QVERIFY2(!gaveUp, "the hung read never reached the device");

    QVERIFY(outcome.failed);
    // Aborting an access makes that access fail, so both flags are set here, unlike in a cancelled
    // delay. resultText must therefore look at the cancellation first.
    QVERIFY(outcome.cancelled);
    QCOMPARE(outcome.failedAction, "Read at 2");
    QCOMPARE(outcome.message, "Unable to read register due to: Command was aborted");
    // Aborted by the user, not failed.
    QCOMPARE(MacroRunner::resultText(QStringLiteral("Hang"), outcome), "Macro Hang aborted after step 0 of 2");
    // Still the read alone: the write behind it was not sent.
    QCOMPARE(m_emulator->control(QStringLiteral("trace")), "ok 10:0:2");
    // The adapter is usable again at once.
    QVERIFY(await(Adapter::get().readRegister(2)));
}

void TestMacroRunner::cancelOutsideARunAbortsNothing()
{
    // Slows the read down so that it is still pending when cancel() is called on a runner that
    // runs nothing. The read must succeed all the same, and the later run shows that the early
    // cancel is not remembered.
    QCOMPARE(m_emulator->control(QStringLiteral("fault delay 300 1")), "ok");
    auto pending = Adapter::get().readRegister(2);
    MacroRunner runner;
    runner.cancel();
    QVERIFY(await(pending));
    QVERIFY(runner.run(scenarios::macro(QStringLiteral("After"), {read(-1, 2)})).completed);
}

QTEST_GUILESS_MAIN(TestMacroRunner)
#include "tst_macrorunner.moc"
