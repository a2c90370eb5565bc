// The command runner: one process at a time in request order, the time-out in force at the start,
// failures as texts, decoding of the output, and the log lines.

#include "settings/config.h"
#include "network/commandinterface.h"
#include "networktestsupport.h"

#include <QTemporaryDir>
#include <QTest>

using Outcome = CommandInterface::Outcome;
using nettest::waitFor;

namespace {

// The script stays one argument, so sh does the splitting and quoting itself and the runner passes
// the text through. It fits runners built with "sh" as their program.
QList<QString> shell(const QString& script)
{
    return {QStringLiteral("-c"), script};
}

}  // namespace

class CommandInterfaceTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Kept so that cleanupTestCase can leave m_dir before the temporary directory is removed with
    // the test object.
    QString m_oldDir;

private slots:
    void initTestCase()
    {
        // The configuration file goes to the working directory.
        QVERIFY(m_dir.isValid());
        m_oldDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        Configuration::get().load();
    }
    // Runs before each test function and each data row, so a time-out changed by one test
    // (timeOutInForceAtTheStart ends with 10000) does not reach the next. 4000 ms lies below the
    // 5000 ms default of waitFor: a single command that hangs is ended by the runner before the
    // wait gives up.
    void init() { Configuration::get().set_command_timeout_ms(4000); }
    void cleanupTestCase() { QDir::setCurrent(m_oldDir); }

    // Checks the order in two independent ways: through files that the scripts leave on disk and
    // through the order in which the results are delivered.
    void commandsRunOneAfterTheOther()
    {
        const QString first = m_dir.filePath(QStringLiteral("first-ended"));
        const QString second = m_dir.filePath(QStringLiteral("second-started"));
        CommandInterface runner(QStringLiteral("sh"));
        QStringList order;
        bool secondStartedEarly = true;
        // "first-ended" appears only after the 0.3 s sleep. If both commands were started
        // together, the second script's `test -e` would fail, its echo would be skipped and it
        // would exit with 1 and no output.
        QFuture<Outcome> a = runner.runCommand(shell(QStringLiteral("sleep 0.3; echo first; : > '%1'").arg(first)));
        QFuture<Outcome> b =
            runner.runCommand(shell(QStringLiteral(": > '%1'; test -e '%2' && echo second").arg(second, first)));
        // Launch::Sync runs the continuation directly where the future is finished, so the check
        // for the second file happens at the moment of delivery and not some events later.
        // secondStartedEarly begins as true, so a continuation that did not run fails the test as
        // well.
        a.then(QtFuture::Launch::Sync, [&](const Outcome&) {
            order << QStringLiteral("first");
            secondStartedEarly = QFile::exists(second);
        });
        b.then(QtFuture::Launch::Sync, [&](const Outcome&) { order << QStringLiteral("second"); });

        // Waiting for b is enough: when commands run in order, a has its result by then and
        // a.result() returns at once.
        QVERIFY2(waitFor(b), "the second command did not finish within 5 s");
        QCOMPARE(a.result(), Outcome(true, QStringLiteral("first\n")));
        QCOMPARE(b.result(), Outcome(true, QStringLiteral("second\n")));
        QCOMPARE(order, QStringList({QStringLiteral("first"), QStringLiteral("second")}));
        QVERIFY2(!secondStartedEarly, "the second command started before the first one's result was delivered");
    }

    void timeOutInForceAtTheStart()
    {
        // Has to be set before runCommand, because an idle runner starts the command right away
        // with the value it finds.
        Configuration::get().set_command_timeout_ms(300);
        CommandInterface runner(QStringLiteral("sh"));
        // Longer than the bound of the wait below: only the time-out can end it in time.
        QFuture<Outcome> slow = runner.runCommand(shell(QStringLiteral("sleep 20")));
        // Changed while it runs: the running command keeps its 300 ms, the next one gets 10 s.
        Configuration::get().set_command_timeout_ms(10000);
        // Takes 500 ms, more than the old limit of 300 ms, so it could not succeed if the first
        // command's time-out still applied to it.
        QFuture<Outcome> next = runner.runCommand(shell(QStringLiteral("sleep 0.5; echo done")));

        QVERIFY2(waitFor(slow), "the time-out did not end the command within 5 s");
        QCOMPARE(
            slow.result(),
            Outcome(false,
                    QStringLiteral("Command took longer than 300 ms and was killed (see Settings > Command timeout)")));
        QVERIFY2(waitFor(next), "the command after the killed one did not finish within 5 s");
        QCOMPARE(next.result(), Outcome(true, QStringLiteral("done\n")));
    }

    // The first two rows fail before a process exists, the third one has a process that starts and
    // then dies. Both kinds must give a failed Outcome and let the queue go on.
    void failuresAndTheNextCommand_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QList<QString>>("arguments");
        QTest::addColumn<QString>("text");  // start of the failure text

        QTest::newRow("program not on PATH") << QStringLiteral("tarvik-no-such-program") << QList<QString>{}
                                             << QStringLiteral("Unable to start tarvik-no-such-program: ");
        QTest::newRow("no such file") << QStringLiteral("/nonexistent/netsh") << QList<QString>{QStringLiteral("x")}
                                      << QStringLiteral("Unable to start /nonexistent/netsh: ");
        // $$ is the process number of the shell itself, so the process the runner watches dies by
        // the signal. A crashing child of the shell would only show up as an ordinary exit code.
        QTest::newRow("crash") << QStringLiteral("sh") << shell(QStringLiteral("kill -SEGV $$"))
                               << QStringLiteral("Error occurred during command execution: ");
    }
    void failuresAndTheNextCommand()
    {
        QFETCH(QString, program);
        QFETCH(QList<QString>, arguments);
        QFETCH(QString, text);
        LogCapture log;
        CommandInterface runner(QStringLiteral("sh"));
        // This call names its own program; the next one uses the "sh" given to the constructor.
        QFuture<Outcome> failing = runner.runCommand(program, arguments);
        QFuture<Outcome> next = runner.runCommand(shell(QStringLiteral("echo next")));
        QVERIFY2(waitFor(next), "the command after the failing one did not finish within 5 s");
        // Checked without another wait: the next command may only have run after the failing one
        // was settled.
        QVERIFY(failing.isFinished());
        QCOMPARE(failing.result().first, false);
        QVERIFY2(failing.result().second.startsWith(text), qPrintable(failing.result().second));
        QVERIFY(failing.result().second.size() > text.size());  // the process's error string follows
        QCOMPARE(next.result(), Outcome(true, QStringLiteral("next\n")));

        // The program name is left without its closing quote, so the search text is a plain prefix
        // of the quoted name. One match is expected because the command that follows succeeds and
        // logs no error.
        const QStringList warnings = log.matching(QStringLiteral("Warning: Command Error : \"") + program);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(QStringLiteral(") -> ( ")) &&
                     warnings.first().endsWith(QLatin1Char('"') + failing.result().second + QLatin1Char('"')),
                 qPrintable(warnings.first()));
    }

    void outcomeOfACommandThatRan_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("text");
        // The expected text is a null QString, not just an empty one; the last check of the test
        // function tells the two apart.
        QTest::newRow("empty output") << QStringLiteral("true") << true << QString();
        QTest::newRow("exit code 1 keeps the output")
            << QStringLiteral("echo 'not found'; exit 1") << false << QStringLiteral("not found\n");
        // The expected text also fixes the order: what was written to standard output first comes
        // first in the merged text.
        QTest::newRow("standard error is merged")
            << QStringLiteral("echo out; echo err >&2") << true << QStringLiteral("out\nerr\n");
        // "Subnetzpräfix" and "Über" with the letters in the local 8-bit encoding.
        QTest::newRow("8-bit output") << QStringLiteral("printf 'Subnetzpr\\303\\244fix \\303\\234ber'") << true
                                      << QStringLiteral("Subnetzpr\u00e4fix \u00dcber");
    }
    void outcomeOfACommandThatRan()
    {
        QFETCH(QString, script);
        QFETCH(bool, success);
        QFETCH(QString, text);
        CommandInterface runner(QStringLiteral("sh"));
        QFuture<Outcome> future = runner.runCommand(shell(script));
        QVERIFY2(waitFor(future), "the command did not finish within 5 s");
        QCOMPARE(future.result(), Outcome(success, text));
        // QCOMPARE treats a null and an empty QString as equal, so null needs a check of its own.
        QCOMPARE(future.result().second.isNull(), text.isNull());
    }

    // Works on bytes directly, without a process. Line ends must come through unchanged, since
    // NetConfig's patterns depend on the carriage returns in netsh output.
    void decodeOutput()
    {
        QVERIFY(CommandInterface::decodeOutput(QByteArray()).isEmpty());
        QCOMPARE(CommandInterface::decodeOutput(QByteArray("IP Address:  10.0.0.1\r\n")),
                 QStringLiteral("IP Address:  10.0.0.1\r\n"));
        // The two bytes c3 a4 must become one character.
        QCOMPARE(CommandInterface::decodeOutput(QByteArray("Schnittstelle \xc3\xa4")),
                 QStringLiteral("Schnittstelle \u00e4"));
    }

    // Any exit code other than 0 counts as a failure in the log: the exit 3 command gets a
    // "Command Error" warning and no "Command finished" line, so each of the two searches finds
    // one line.
    void logLines()
    {
        LogCapture log;
        CommandInterface runner(QStringLiteral("sh"));
        QFuture<Outcome> ok = runner.runCommand(shell(QStringLiteral("exit 0")));
        QFuture<Outcome> failing = runner.runCommand(shell(QStringLiteral("echo no; exit 3")));
        QVERIFY2(waitFor(failing), "the commands did not finish within 5 s");
        QCOMPARE(log.matching(QStringLiteral("Executing command:")),
                 QStringList({QStringLiteral("Info: Executing command: \"sh\" QList(\"-c\", \"exit 0\")"),
                              QStringLiteral("Info: Executing command: \"sh\" QList(\"-c\", \"echo no; exit 3\")")}));
        const QStringList finished = log.matching(QStringLiteral("Command finished:"));
        QCOMPARE(finished.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^Info: Command finished: \"sh\" with exit code 0 after \\d+ ms$"))
                     .match(finished.first())
                     .hasMatch(),
                 qPrintable(finished.first()));
        const QStringList errors = log.matching(QStringLiteral("Command Error"));
        QCOMPARE(errors.size(), 1);
        // The duration varies, hence \d+. The output "no" plus line feed is logged quoted and
        // escaped, so the pattern looks for a backslash and an n, not for a real line break.
        QVERIFY2(QRegularExpression(QStringLiteral("^Warning: Command Error : \"sh\" QList\\(\"-c\", \"echo no; exit "
                                                   "3\"\\) -> \\( 3 \\) after \\d+ ms \"no\\\\n\"$"))
                     .match(errors.first())
                     .hasMatch(),
                 qPrintable(errors.first()));
    }

    // Separates two ways of stopping: abort() ends just the running command and the queue moves
    // on, while destruction ends the whole queue.
    void abortAndDestruction()
    {
        // Held by pointer so that the runner can be destroyed in the middle of the test while the
        // futures live on.
        auto runner = std::make_unique<CommandInterface>(QStringLiteral("sh"));
        QFuture<Outcome> running = runner->runCommand(shell(QStringLiteral("sleep 5")));
        QFuture<Outcome> queued = runner->runCommand(shell(QStringLiteral("sleep 5")));
        QFuture<Outcome> last = runner->runCommand(shell(QStringLiteral("sleep 5")));
        runner->abort();
        QVERIFY2(waitFor(running), "the aborted command did not finish within 5 s");
        QCOMPARE(running.result(), Outcome(false, QStringLiteral("Command was aborted")));
        // The next one runs now; destroying the runner kills it and drops the rest unfinished.
        QVERIFY(!queued.isFinished());
        runner.reset();
        // Cancelled futures let a caller that waits on them go on, although no Outcome was
        // delivered.
        QVERIFY(queued.isCanceled());
        QVERIFY(last.isCanceled());
    }
};

// A QCoreApplication is enough: the futures need an event loop but no display.
QTEST_GUILESS_MAIN(CommandInterfaceTest)
#include "tst_commandinterface.moc"
