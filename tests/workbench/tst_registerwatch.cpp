// The watch engine against a private emulator: first values and changes of registers, fields and counters, one
// watch per dongle, stop(), and the end of a watch whose dongle went away.
#include "base/await.h"
#include "dongle/adapter.h"
#include "dongle/registerwatch.h"
#include "dongle/statisticscounters.h"
#include "emulatorprocess.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

RegisterSegment field(quint8 high, quint8 low)
{
    RegisterSegment segment(high, low);
    segment.setName(QStringLiteral("F"));
    return segment;
}

const RegisterAddress kPlcaControl1{true, 31, 0xCA02};
const RegisterAddress kDioConfig{false, 0, 18};

}  // namespace

class TestRegisterWatch : public QObject
{
    Q_OBJECT

    testsupport::EmulatorProcess emulator{
        {QStringLiteral("--adapter"), QStringLiteral("0"), QStringLiteral("--adapter"), QStringLiteral("1")}};

    QString control(const QString& line) { return emulator.control(line); }

    static QList<WatchChange> changes(const QSignalSpy& spy)
    {
        QList<WatchChange> list;
        for (const QList<QVariant>& arguments : spy)
            list << arguments.at(0).value<WatchChange>();
        return list;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(emulator.start());
        Adapter::get().selectDevice(0, false);
        QVERIFY(await(Adapter::get().readRegister(0)).has_value());
    }

    void init()
    {
        QCOMPARE(control(QStringLiteral("fault clear")), QStringLiteral("ok"));
        QCOMPARE(control(QStringLiteral("mmd-write 0 31 51714 0x08FF")), QStringLiteral("ok"));
        QCOMPARE(control(QStringLiteral("phy-write 0 18 0x1234")), QStringLiteral("ok"));
        if (Adapter::get().getSelectedIndex() != 0)
            Adapter::get().selectDevice(0, false);
    }

    void cleanupTestCase()
    {
        Adapter::get().deselectDevice();
        emulator.stop();
    }

    // The first round reports every item; a register and its field share one read; later rounds report only
    // what changed, with the value before.
    void firstValuesThenChanges()
    {
        RegisterWatch watch;
        QSignalSpy changed(&watch, &RegisterWatch::changed);
        QSignalSpy rounds(&watch, &RegisterWatch::roundDone);
        QSignalSpy stopped(&watch, &RegisterWatch::stopped);
        QCOMPARE(control(QStringLiteral("trace clear")), QStringLiteral("ok"));
        QVERIFY(watch.start({WatchItem::ofRegister("PLCA Control 1", kPlcaControl1),
                             WatchItem::ofField("PLCA Control 1.LOCAL_NODE_ID", kPlcaControl1, {}, field(7, 0)),
                             WatchItem::ofRegister("c22:18", kDioConfig)},
                            10));
        QVERIFY(watch.isRunning());
        QVERIFY(RegisterWatch::isWatched(0));
        QTRY_VERIFY(rounds.size() >= 1);

        QList<WatchChange> first = changes(changed).mid(0, 3);
        QCOMPARE(first.size(), 3);
        QCOMPARE(first[0].item, 0);
        QCOMPARE(first[0].value, 0x08FFu);
        QCOMPARE(first[0].previous, std::nullopt);
        QCOMPARE(first[1].value, 0xFFu);
        QCOMPARE(first[2].value, 0x1234u);
        QCOMPARE(first[2].round, 1);
        // One Clause 45 sequence (four exchanges) and one Clause 22 read in the first round: 5 exchanges.
        const QStringList trace = control(QStringLiteral("trace")).mid(3).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QVERIFY2(trace.size() >= 5, qPrintable(trace.join(' ')));

        // The node ID changes: the register and its field are reported, the other register is not.
        const qsizetype before = changed.size();
        QCOMPARE(control(QStringLiteral("mmd-write 0 31 51714 0x0805")), QStringLiteral("ok"));
        QTRY_VERIFY(changed.size() >= before + 2);
        const QList<WatchChange> later = changes(changed).mid(before);
        QCOMPARE(later.size(), 2);
        QCOMPARE(later[0].item, 0);
        QCOMPARE(later[0].value, 0x0805u);
        QCOMPARE(later[0].previous, std::optional<quint32>(0x08FF));
        QCOMPARE(later[1].item, 1);
        QCOMPARE(later[1].value, 5u);
        QCOMPARE(later[1].previous, std::optional<quint32>(0xFF));
        QCOMPARE(watch.values().at(2), std::optional<quint32>(0x1234));

        watch.stop();
        QCOMPARE(stopped.size(), 1);
        QCOMPARE(stopped.at(0).at(0).toString(), QString());
        QVERIFY(!RegisterWatch::isWatched(0));
        // A read under way when it stopped reports nothing more.
        const qsizetype after = changed.size();
        QCOMPARE(control(QStringLiteral("mmd-write 0 31 51714 0x0801")), QStringLiteral("ok"));
        QVERIFY(await(Adapter::get().readRegister(0)).has_value());
        QCOMPARE(changed.size(), after);
    }

    // A counter rises while the link is up; a watch of N rounds ends by itself after them.
    void countersAndRounds()
    {
        RegisterWatch watch;
        QSignalSpy changed(&watch, &RegisterWatch::changed);
        QSignalSpy stopped(&watch, &RegisterWatch::stopped);
        QCOMPARE(control(QStringLiteral("link 0 up")), QStringLiteral("ok"));
        const int good = *statisticscounters::indexOf(u"txGoodFrames");
        QVERIFY(watch.start({WatchItem::ofCounter(good), WatchItem::ofCounter(good + 10)}, 100, 4));
        QCOMPARE(watch.items().at(0).name, QStringLiteral("stats.txGoodFrames"));
        QTRY_COMPARE(stopped.size(), 1);
        QCOMPARE(stopped.at(0).at(0).toString(), QString());
        QCOMPARE(watch.roundsDone(), 4);
        QVERIFY(!watch.isRunning());
        quint32 last = 0;
        int rises = 0;
        for (const WatchChange& change : changes(changed)) {
            if (change.item != 0)
                continue;
            if (change.previous) {
                QVERIFY(change.value > *change.previous);
                ++rises;
            }
            last = change.value;
        }
        QVERIFY2(rises >= 1, "the counter did not rise");
        QVERIFY(last > 0);
    }

    void refusals()
    {
        RegisterWatch first;
        RegisterWatch second;
        QVERIFY(!first.start({}));
        QCOMPARE(first.error(), QStringLiteral("Nothing to watch"));
        QVERIFY(first.start({WatchItem::ofRegister("c22:18", kDioConfig)}, 1000));
        QVERIFY(!second.start({WatchItem::ofRegister("c22:18", kDioConfig)}));
        QCOMPARE(second.error(), QStringLiteral("The dongle 0 is watched already; one watch per dongle"));
        QVERIFY(!first.start({WatchItem::ofRegister("c22:18", kDioConfig)}));

        // Another dongle may have a watch of its own.
        first.stop();
        Adapter::get().deselectDevice();
        QVERIFY(!second.start({WatchItem::ofRegister("c22:18", kDioConfig)}));
        QCOMPARE(second.error(), QStringLiteral("No dongle is selected"));
    }

    // One watch per dongle among programs: another holder of the dongle's watch lock (here a file of its own
    // with a flock, as another process would hold it) refuses a watch with its process id; a running watch holds
    // the lock against others and releases it when it stops. Another dongle's lock is another file.
    void lockAgainstOtherPrograms()
    {
        const QString path = RegisterWatch::lockPath(0);
        QVERIFY2(path.endsWith(QLatin1String("/adapter0.watch.lock")), qPrintable(path));
        QCOMPARE(QFileInfo(path).absolutePath(),
                 QFileInfo(qEnvironmentVariable("TARVIK_DEVICE_DIR")).absoluteFilePath());
        QVERIFY(RegisterWatch::lockPath(1) != path);

        // An independent holder: a descriptor of its own, locked with flock.
        const auto holdLock = [&path]() -> int {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                return -1;
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                return -1;
            }
            return fd;
        };
        int other = holdLock();
        QVERIFY(other >= 0);
        const QByteArray pid = "4242\n";
        QCOMPARE(::ftruncate(other, 0), 0);
        QCOMPARE(::write(other, pid.constData(), size_t(pid.size())), ssize_t(pid.size()));

        RegisterWatch watch;
        QVERIFY(!watch.start({WatchItem::ofRegister("c22:18", kDioConfig)}, 10));
        QCOMPARE(watch.error(),
                 QStringLiteral("The dongle 0 is watched by another program (process 4242) already; one watch per "
                                "dongle"));
        QVERIFY(!watch.isRunning());
        QVERIFY(!RegisterWatch::isWatched(0));
        // Without a process id in the file the message says no number.
        QCOMPARE(::ftruncate(other, 0), 0);
        QVERIFY(!watch.start({WatchItem::ofRegister("c22:18", kDioConfig)}, 10));
        QCOMPARE(watch.error(),
                 QStringLiteral("The dongle 0 is watched by another program already; one watch per dongle"));

        // Released: the watch runs, holds the lock (the other holder cannot have it) and tells its process id.
        ::close(other);
        QSignalSpy rounds(&watch, &RegisterWatch::roundDone);
        QVERIFY2(watch.start({WatchItem::ofRegister("c22:18", kDioConfig)}, 10), qPrintable(watch.error()));
        QTRY_VERIFY(rounds.size() >= 1);
        QCOMPARE(holdLock(), -1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().trimmed(), QByteArray::number(QCoreApplication::applicationPid()));

        watch.stop();
        other = holdLock();
        QVERIFY(other >= 0);
        ::close(other);

        // A watch that ends by itself lets the lock go too.
        QVERIFY(watch.start({WatchItem::ofRegister("c22:18", kDioConfig)}, 10));
        QSignalSpy stopped(&watch, &RegisterWatch::stopped);
        Adapter::get().deselectDevice();
        QTRY_COMPARE(stopped.size(), 1);
        other = holdLock();
        QVERIFY(other >= 0);
        ::close(other);
        Adapter::get().selectDevice(0, false);
    }

    // The dongle is pulled out: the watch ends by itself with the access's error; a selection of another
    // dongle ends it too.
    void endsWhenTheDongleGoes()
    {
        RegisterWatch watch;
        QSignalSpy rounds(&watch, &RegisterWatch::roundDone);
        QSignalSpy stopped(&watch, &RegisterWatch::stopped);
        QVERIFY(watch.start({WatchItem::ofRegister("c22:18", kDioConfig)}, 10));
        QTRY_VERIFY(rounds.size() >= 1);
        QCOMPARE(control(QStringLiteral("fault status 1 1000")), QStringLiteral("ok"));
        QTRY_COMPARE(stopped.size(), 1);
        QVERIFY(!stopped.at(0).at(0).toString().isEmpty());
        QCOMPARE(watch.error(), stopped.at(0).at(0).toString());
        QVERIFY(!RegisterWatch::isWatched(0));
        QCOMPARE(control(QStringLiteral("fault clear")), QStringLiteral("ok"));

        RegisterWatch again;
        QSignalSpy ended(&again, &RegisterWatch::stopped);
        QVERIFY(again.start({WatchItem::ofRegister("c22:18", kDioConfig)}, 10));
        Adapter::get().selectDevice(1, false);
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(0).toString(), QStringLiteral("Another dongle was selected"));
        Adapter::get().selectDevice(0, false);
    }
};

QTEST_GUILESS_MAIN(TestRegisterWatch)
#include "tst_registerwatch.moc"
