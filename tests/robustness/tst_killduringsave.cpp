// A program killed while it saves a register map or the macro file loses nothing: afterwards the file
// holds the old content or the new one, whole, and nothing left behind stops a later save. A helper
// process saves two contents in turn and is killed (SIGKILL) at points spread over its saves.

#include "savecontent.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

constexpr int kKills = 30;
constexpr int kWaitMs = 10000;  // helper start-up or one save under a sanitizer on a busy machine

// Reads the helper's next line, waiting at most kWaitMs.
QByteArray nextLine(QProcess& helper)
{
    QElapsedTimer timer;
    timer.start();
    while (!helper.canReadLine()) {
        const qint64 left = kWaitMs - timer.elapsed();
        if (left <= 0 || helper.state() != QProcess::Running || !helper.waitForReadyRead(int(left)))
            break;
    }
    return helper.canReadLine() ? helper.readLine().trimmed() : QByteArray();
}

}  // namespace

class TestKillDuringSave : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "*.debug=false"); }

    void killAtManyPoints_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("register map") << QStringLiteral("map");
        QTest::newRow("macro file") << QStringLiteral("macros");
    }

    void killAtManyPoints()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = kind == QLatin1String("map") ? QStringLiteral("map.dev") : QStringLiteral("macros.ini");
        const QString path = dir.filePath(name);
        const auto generationOf = [&](QString& why) {
            return kind == QLatin1String("map") ? savecontent::mapGeneration(path, why)
                                                : savecontent::macroGeneration(path, why);
        };
        const auto runOnce = [&](int generation) {
            QProcess helper;
            helper.start(QStringLiteral(TARVIK_SAVE_HELPER),
                         {kind, path, QStringLiteral("once"), QString::number(generation)});
            const bool finished = helper.waitForFinished(kWaitMs);
            if (!finished) {
                helper.kill();
                helper.waitForFinished(kWaitMs);
            }
            return finished && helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0;
        };

        // The old content, and how long one save takes here.
        QElapsedTimer timer;
        timer.start();
        QVERIFY2(runOnce(0), "the helper could not save the first content");
        const qint64 saveMs = qMax<qint64>(timer.elapsed() / 2, 5);

        int seen[2] = {0, 0};
        QStringList strays;
        for (int i = 0; i < kKills; ++i) {
            QProcess helper;
            helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            helper.start(QStringLiteral(TARVIK_SAVE_HELPER), {kind, path, QStringLiteral("loop")});
            QVERIFY2(helper.waitForStarted(kWaitMs), "the helper did not start");
            QCOMPARE(nextLine(helper), QByteArray("ready"));
            // Kill i lands after i % 3 completed saves, at a point spread over the length of a save.
            for (int n = 1; n <= i % 3; ++n) {
                const QByteArray line = nextLine(helper);
                if (line != QByteArray("saved ") + QByteArray::number(n)) {
                    QFile lock(path + QStringLiteral(".lock"));
                    const QByteArray held = lock.open(QIODevice::ReadOnly) ? lock.readAll() : QByteArray("(none)");
                    QFAIL(qPrintable(
                        QStringLiteral("kill %1: save %2 did not end within %3 ms (\"%4\"); lock file: \"%5\"")
                            .arg(i)
                            .arg(n)
                            .arg(kWaitMs)
                            .arg(QString::fromLatin1(line), QString::fromLatin1(held.toPercentEncoding()))));
                }
            }
            const qint64 delayUs = saveMs * 1200 * ((i * 7) % kKills) / kKills;
            QThread::usleep(static_cast<unsigned long>(delayUs));
            helper.kill();
            QVERIFY2(helper.waitForFinished(kWaitMs), "the helper did not end after SIGKILL");

            QString why;
            const int generation = generationOf(why);
            QVERIFY2(generation >= 0, qPrintable(QStringLiteral("after kill %1 (%2 us into save %3): %4")
                                                     .arg(i)
                                                     .arg(delayUs)
                                                     .arg(i % 3 + 1)
                                                     .arg(why)));
            ++seen[generation];

            // What a kill leaves beside the file is the settings' lock file and the guard of its removal,
            // which the next save (the next helper) must get past. Anything else is a stray: the system
            // replaces the file in a few steps (link the finished temporary file under a temporary name,
            // rename it over the file), and a kill between two of them leaves a whole copy under a name of
            // its own, in nobody's way. That happens rarely; a stray after many kills would be a fault.
            const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
            for (const QString& other : files) {
                if (other != name && other != name + QStringLiteral(".lock") &&
                    other != name + QStringLiteral(".lock.rmlock") && !strays.contains(other)) {
                    strays.append(other);
                }
            }
        }
        QVERIFY2(strays.size() <= 2,
                 qPrintable(QStringLiteral("%1 kills left stray files: %2").arg(strays.size()).arg(strays.join(u' '))));
        // Both contents were there at some point: the kills did land on both sides of a save.
        QVERIFY2(seen[0] > 0 && seen[1] > 0,
                 qPrintable(QStringLiteral("old content seen %1 times, new %2 times").arg(seen[0]).arg(seen[1])));

        // A later save succeeds and releases its lock.
        QVERIFY2(runOnce(1), "a save after the kills failed or did not finish");
        QString why;
        QVERIFY2(generationOf(why) == 1, qPrintable(why));
        QVERIFY(!QFile::exists(path + QStringLiteral(".lock")));
    }

    // The lock file of the macro file, or the guard of its removal, as a kill can leave them: just
    // created and still empty, or written by a process that is gone. The next save gets past them at
    // once.
    void leftLockFile_data()
    {
        QTest::addColumn<QByteArray>("lock");
        QTest::addColumn<QByteArray>("guard");  // null: none
        const QByteArray gone("%1\ntarvik-save-helper\n%2\n");
        QTest::newRow("empty lock") << QByteArray("") << QByteArray();
        QTest::newRow("lock of a process gone") << gone << QByteArray();
        QTest::newRow("lock of a process gone, empty removal guard") << gone << QByteArray("");
        QTest::newRow("lock and removal guard of a process gone") << gone << gone;
    }

    void leftLockFile()
    {
        QFETCH(QByteArray, lock);
        QFETCH(QByteArray, guard);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("macros.ini"));
        QVERIFY(MacroLoader::saveMacros(path, savecontent::macros(0)));

        QProcess gone;
        gone.start(QStringLiteral(TARVIK_SAVE_HELPER), {});
        QVERIFY(gone.waitForStarted(kWaitMs));
        const qint64 pid = gone.processId();
        QVERIFY(gone.waitForFinished(kWaitMs));
        const auto plant = [&](const QString& file, const QByteArray& content) {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            if (!content.isEmpty())
                out.write(QString::fromLatin1(content).arg(pid).arg(QSysInfo::machineHostName()).toLatin1());
        };
        plant(path + QStringLiteral(".lock"), lock);
        if (!guard.isNull())
            plant(path + QStringLiteral(".lock.rmlock"), guard);

        QProcess helper;
        helper.start(QStringLiteral(TARVIK_SAVE_HELPER),
                     {QStringLiteral("macros"), path, QStringLiteral("once"), QStringLiteral("1")});
        const bool finished = helper.waitForFinished(kWaitMs);
        if (!finished) {
            helper.kill();
            helper.waitForFinished(kWaitMs);
        }
        QVERIFY2(finished, "the save waited on the left lock file");
        QCOMPARE(helper.exitCode(), 0);
        QString why;
        QVERIFY2(savecontent::macroGeneration(path, why) == 1, qPrintable(why));
        QVERIFY(!QFile::exists(path + QStringLiteral(".lock")));
    }
};

QTEST_GUILESS_MAIN(TestKillDuringSave)
#include "tst_killduringsave.moc"
