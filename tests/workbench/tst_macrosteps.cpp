// The masked compare and the poll step of macros: their records, texts and place in the macro file, and their
// runs against a private emulator (a match, a mismatch, a poll that succeeds later, one that times out, one
// cancelled).
#include "base/await.h"
#include "dongle/adapter.h"
#include "emulatorprocess.h"
#include "macroscenarios.h"
#include "macros/macro.h"
#include "macros/macroloader.h"
#include "macros/macrorunner.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

using scenarios::maskedStep;

}  // namespace

// Runs masked compares and polls through the Adapter singleton against one emulator process that
// the tests share. initTestCase starts it and checks that it answers. init then clears faults and
// zeroes the polled register before each test and data row, so a test sets up only what differs.
// Control lines reach the emulator beside the adapter, which lets a test change the register or
// inject a fault while a MacroRunner is busy. The record and file tests touch neither the runner
// nor the register.
class TestMacroSteps : public QObject
{
    Q_OBJECT

    testsupport::EmulatorProcess emulator{{QStringLiteral("--adapter"), QStringLiteral("0")}};
    QTemporaryDir dir;

    QString control(const QString& line) { return emulator.control(line); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(emulator.start());
        Adapter::get().selectDevice(0, false);
        // Awaiting one register read proves that the selected device answers, so a broken setup
        // stops here and not in some later poll.
        QVERIFY(await(Adapter::get().readRegister(0)).has_value());
    }

    void init()
    {
        QCOMPARE(control(QStringLiteral("fault clear")), QStringLiteral("ok"));
        // 51713 is 0xCA01, the register the steps read at MMD 31. A value left by one test would
        // otherwise let the next poll match at once.
        QCOMPARE(control(QStringLiteral("mmd-write 0 31 51713 0x0000")), QStringLiteral("ok"));
    }

    void cleanupTestCase()
    {
        // The device is let go while the emulator still runs; stopping the process first would
        // take it away from a selected adapter.
        Adapter::get().deselectDevice();
        emulator.stop();
    }

    void records()
    {
        const Macro::Data compare = maskedStep(Macro::CompareMasked, 0x8000, 0x8000);
        QCOMPARE(Macro::toString(compare), QStringLiteral("Read at 31.0xCA01 and compare 0x8000 under mask 0x8000"));
        const Macro::Data poll = maskedStep(Macro::Poll, 0x8000, 0x0000, 2500);
        QCOMPARE(Macro::toString(poll), QStringLiteral("Poll 31.0xCA01 until 0x0000 under mask 0x8000 within 2500 ms"));
        // The layout is fixed and little-endian: type 4, address 0xCA01 as 01ca, mask 0x8000 as
        // 0080, selector 31 as 1f000000, time-out 2500 (0x09C4) as c409, then the value 0x0000. A
        // change in order or width would make macro files already saved unreadable.
        QCOMPARE(poll.toBytes().toHex(), QByteArray("04000000"
                                                    "01ca"
                                                    "0080"
                                                    "1f000000"
                                                    "c409"
                                                    "0000"));
        QCOMPARE(Macro::Data::fromBytes(poll.toBytes().constData()), poll);
        QVERIFY(Macro::isValidOperation(Macro::CompareMasked));
        QVERIFY(Macro::isValidOperation(Macro::Poll));
        // Poll is stored as 4, so 5 is the first number past the known operations and must be
        // refused.
        QVERIFY(!Macro::isValidOperation(5));
        // The older operations keep their places; the editor offers these after them.
        QCOMPARE(Macro::operations().size(), 3);
    }

    // Saved with the others in the macro file and read back as they were; a Read beside them keeps its bytes.
    void macroFile()
    {
        auto macro = QSharedPointer<Macro>::create();
        macro->setName(QStringLiteral("Wait for PLCA"));
        Macro::Data read;
        read.setSelector(31);
        read.setAddress(0xCA03);
        macro->addData(read);
        macro->addData(maskedStep(Macro::CompareMasked, 0x00FF, 0x0005));
        macro->addData(maskedStep(Macro::Poll, 0x8000, 0x8000, 1000));
        const QString path = dir.filePath(QStringLiteral("macros.mcr"));
        QVERIFY(MacroLoader::saveMacros(path, {macro}));
        const QList<QSharedPointer<Macro>> loaded = MacroLoader::loadMacros(path);
        QCOMPARE(loaded.size(), 1);
        // The comparison covers the whole step list, so a lost step, a swapped order or a changed
        // field fails it.
        QCOMPARE(loaded[0]->getConstData(), macro->getConstData());
    }

    // Each row gives the register content before the run, the step, whether it must succeed and
    // the exact message, which is empty on success.
    void runs_data()
    {
        QTest::addColumn<quint16>("stored");
        QTest::addColumn<Macro::Data>("action");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::newRow("masked compare, equal")
            << quint16(0x8000) << maskedStep(Macro::CompareMasked, 0x8000, 0x8000) << true << "";
        // 0xC000 under mask 0x8000 gives 0x8000, which matches although bit 14 is set as well.
        QTest::newRow("masked compare, other bits do not count")
            << quint16(0xC000) << maskedStep(Macro::CompareMasked, 0x8000, 0x8000) << true << "";
        QTest::newRow("masked compare, differs")
            << quint16(0x0000) << maskedStep(Macro::CompareMasked, 0x8000, 0x8000) << false
            << "Comparison failed, expected 0x8000 under mask 0x8000 but read 0x0000";
        // The first read already matches, so the 5000 ms are a limit and not a wait.
        QTest::newRow("poll, already there")
            << quint16(0x8000) << maskedStep(Macro::Poll, 0x8000, 0x8000, 5000) << true << "";
        // Nothing changes the register during this run, so the poll can end only through its 60 ms
        // limit.
        QTest::newRow("poll, times out") << quint16(0x0000) << maskedStep(Macro::Poll, 0x8000, 0x8000, 60) << false
                                         << "Poll timed out after 60 ms, expected 0x8000 under mask 0x8000 but read "
                                            "0x0000";
        // Even with a limit of 0 the message reports a value read, so the register has to be read
        // before the time is checked.
        QTest::newRow("poll, no time at all: one read")
            << quint16(0x0000) << maskedStep(Macro::Poll, 0x8000, 0x8000, 0) << false
            << "Poll timed out after 0 ms, expected 0x8000 under mask "
               "0x8000 but read 0x0000";
    }
    void runs()
    {
        QFETCH(quint16, stored);
        QFETCH(Macro::Data, action);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        // The value is put in as decimal, so 0x8000 is sent as 32768; the command takes decimal
        // and 0x numbers alike.
        QCOMPARE(control(QStringLiteral("mmd-write 0 31 51713 %1").arg(stored)), QStringLiteral("ok"));
        MacroRunner runner;
        const auto [done, text] = runner.runAction(action);
        QCOMPARE(done, ok);
        QCOMPARE(text, message);
    }

    // The field comes to the value while the poll runs.
    void pollSucceedsLater()
    {
        Macro macro;
        // The limit is far longer than the wait for the trace below, so a slow machine does not
        // turn the late match into a time-out.
        macro.addData(maskedStep(Macro::Poll, 0x8000, 0x8000, 30000));
        MacroRunner runner;
        int reads = 0;
        // The signal comes before the step's first read. The zero timer puts the change off until
        // the event loop turns inside run(), when the poll is under way; the locals captured by
        // reference are still alive then.
        connect(&runner, &MacroRunner::stepStarting, this, [&] {
            // After the first reads of the poll, the enable bit is set.
            QTimer::singleShot(0, this, [&] {
                // If the wait fails, the macro returns from this lambda only and reads stays 0,
                // which the last check of the test also catches.
                QTRY_VERIFY(control(QStringLiteral("trace")).count(QLatin1String("10:0:14")) >= 2);
                // This marks that the wait was passed; it is not a count of the reads made.
                reads = 2;
                QCOMPARE(control(QStringLiteral("mmd-write 0 31 51713 0x8000")), QStringLiteral("ok"));
            });
        });
        // Entries from earlier tests would satisfy the wait before this poll has read anything, so
        // the trace is emptied first.
        QCOMPARE(control(QStringLiteral("trace clear")), QStringLiteral("ok"));
        const MacroRunner::Outcome outcome = runner.run(macro);
        QVERIFY2(outcome.completed, qPrintable(outcome.message));
        QCOMPARE(reads, 2);
    }

    // A dongle that refuses or never answers during a poll ends the step with the access's error, within the
    // call's time-out; the step is not reported as done, and the next access works.
    void pollOnAFailingDongle_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << "fault status 1 1"
                                 << "Unable to read register due to: Access failed";
        // The 300 ms in the message is the call time-out set in the test function; the two must
        // change together.
        QTest::newRow("hung") << "fault hang 1"
                              << "Unable to read register due to: The dongle did not answer within 300 ms";
    }
    void pollOnAFailingDongle()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        Adapter::get().setCallTimeout(300);
        // A failed check returns early, so the guard puts the time-out back to 0 on every way out
        // and later tests do not inherit 300 ms.
        const auto restore = qScopeGuard([] { Adapter::get().setCallTimeout(0); });
        QCOMPARE(control(fault), QStringLiteral("ok"));
        Macro macro;
        macro.setName(QStringLiteral("Wait"));
        // The poll's own limit is 30 s, so the expected message shows that the failed access ended
        // the step and not the poll's time-out.
        macro.addData(maskedStep(Macro::Poll, 0x8000, 0x8000, 30000));
        MacroRunner runner;
        const MacroRunner::Outcome outcome = runner.run(macro);
        QVERIFY(outcome.failed);
        QVERIFY(!outcome.completed);
        QVERIFY(!outcome.cancelled);
        QCOMPARE(outcome.stepsDone, 0);
        QCOMPARE(outcome.message, message);
        // The fault is not cleared before this read, so it shows that the adapter works again by
        // itself after the failure.
        QVERIFY(await(Adapter::get().readRegister(0)).has_value());
    }

    void pollCancelled()
    {
        Macro macro;
        macro.addData(maskedStep(Macro::Poll, 0x8000, 0x8000, 30000));
        MacroRunner runner;
        // The bit is never set, so the cancel 100 ms into the step is what ends the poll before
        // its 30 s. The runner is the timer's context, so the timer cannot fire on a destroyed
        // runner.
        connect(&runner, &MacroRunner::stepStarting, this,
                [&] { QTimer::singleShot(100, &runner, &MacroRunner::cancel); });
        const MacroRunner::Outcome outcome = runner.run(macro);
        QVERIFY(outcome.cancelled);
        QVERIFY(!outcome.completed);
        QCOMPARE(outcome.stepsDone, 0);
    }
};

// No widgets are used, so a core application is enough; it still supplies the event loop that the
// timers and awaited calls need.
QTEST_GUILESS_MAIN(TestMacroSteps)
#include "tst_macrosteps.moc"
