// A full disk loses no file: every save either puts the complete new file in place or leaves the old one
// byte for byte, and says which. Each save runs in a child process (the save helper, or tarvik-cli for
// --output) with the disk fault library preloaded: the files of the test's folder may grow by N bytes in
// all, after that a write fails with ENOSPC. N is set at points spread over the length of the new file.
// In-place rows also make the folder refuse new files, so that the file is written over.

#include "savecontent.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kWaitMs = 60000;  // one save of the big map under a sanitizer on a busy machine

enum class Kind { Map, Macros, Output };

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

struct Run
{
    bool finished = false;
    int status = -1;
    QString err;
};

// Runs a program with the fault library: the files in `folder` may grow by `freeBytes` in all; with
// `noCreate` the folder takes no new file.
Run runFaulted(const QString& program, const QStringList& arguments, const QString& folder, qint64 freeBytes,
               bool noCreate)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TARVIK_DISKFAULT_LIB));
    environment.insert(QStringLiteral("TARVIK_DISK_PATTERN"), folder + QStringLiteral("/*"));
    environment.insert(QStringLiteral("TARVIK_DISK_FREE"), QString::number(freeBytes));
    if (noCreate)
        environment.insert(QStringLiteral("TARVIK_DISK_NOCREATE"), folder);
    // A sanitized program wants its runtime first among the preloaded libraries; the fault library only
    // passes calls on, so the order does not matter here.
    QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) +
                                                           QStringLiteral("verify_asan_link_order=0"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run run;
    run.finished = process.waitForFinished(kWaitMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(kWaitMs);
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

}  // namespace

class TestDiskFull : public QObject
{
    Q_OBJECT

    // Contents per kind and size (index: kind * 2 + small): what the file holds before the save and what a
    // save without fault writes. Small ones fit in the write buffer of a file, which is written out only when
    // it is flushed; big ones are written as they come.
    static constexpr int kSmallCount = 3;  // registers or macros of a small file
    QTemporaryDir m_scratch;
    QByteArray m_old[6];
    QByteArray m_new[6];
    QString m_macroFiles[2];  // what tarvik-cli lists for --output: big, small

    static int slot(Kind kind, bool small) { return int(kind) * 2 + (small ? 1 : 0); }

    // Writes the old content of the kind (generation 0, of which only a part, so that a save written in
    // place grows the file) or the new one (generation 1), without any fault.
    bool saveUnfaulted(Kind kind, bool small, const QString& path, bool newContent)
    {
        const int generation = newContent ? 1 : 0;
        switch (kind) {
        case Kind::Map: {
            RegisterLoader loader;
            const auto registers = savecontent::map(generation);
            const qsizetype count = small ? kSmallCount : registers.size();
            return loader.save(path, registers.mid(0, newContent ? count : count / 2));
        }
        case Kind::Macros: {
            const auto macros = savecontent::macros(generation);
            const qsizetype count = small ? kSmallCount : macros.size();
            return MacroLoader::saveMacros(path, macros.mid(0, newContent ? count : count / 2));
        }
        case Kind::Output:
            return writeBytes(path, newContent ? m_new[slot(kind, small)] : QByteArray("old output\n"));
        }
        return false;
    }

    Run saveFaulted(Kind kind, bool small, const QString& path, const QString& folder, qint64 freeBytes, bool inPlace)
    {
        if (kind == Kind::Output) {
            return runFaulted(QStringLiteral(TARVIK_CLI_PATH),
                              {QStringLiteral("macro"), QStringLiteral("list"), QStringLiteral("--macro-file"),
                               m_macroFiles[small ? 1 : 0], QStringLiteral("--json"), QStringLiteral("--output"), path},
                              folder, freeBytes, inPlace);
        }
        QStringList arguments{kind == Kind::Map ? QStringLiteral("map") : QStringLiteral("macros"), path,
                              QStringLiteral("once"), QStringLiteral("1")};
        if (small)
            arguments << QString::number(kSmallCount);
        return runFaulted(QStringLiteral(TARVIK_SAVE_HELPER), arguments, folder, freeBytes, inPlace);
    }

private slots:
    void initTestCase()
    {
        qputenv("QT_LOGGING_RULES", "*.debug=false");
        QVERIFY(m_scratch.isValid());

        // The fault library must act in a child process of this build; a sanitizer runtime that refuses
        // it is the one reason to go without.
        const QString probeFolder = m_scratch.filePath(QStringLiteral("probe"));
        QVERIFY(QDir().mkpath(probeFolder));
        const Run probe =
            runFaulted(QStringLiteral(TARVIK_SAVE_HELPER),
                       {QStringLiteral("probe"), probeFolder + QStringLiteral("/file")}, probeFolder, 10, false);
        QVERIFY2(probe.finished, "the probe did not end");
        if (probe.status != 3) {
#ifdef TARVIK_SANITIZED
            QSKIP(qPrintable(QStringLiteral("the disk fault library cannot be preloaded into this sanitized build "
                                            "(probe status %1): %2")
                                 .arg(probe.status)
                                 .arg(probe.err.left(300))));
#else
            QFAIL(qPrintable(QStringLiteral("the disk fault library does not act (probe status %1): %2")
                                 .arg(probe.status)
                                 .arg(probe.err)));
#endif
        }

        for (bool small : {false, true}) {
            const QString map = m_scratch.filePath(small ? QStringLiteral("small.dev") : QStringLiteral("big.dev"));
            const QString macros = m_scratch.filePath(small ? QStringLiteral("small.mcr") : QStringLiteral("big.mcr"));
            for (bool newContent : {false, true}) {
                QVERIFY(saveUnfaulted(Kind::Map, small, map, newContent));
                QVERIFY(saveUnfaulted(Kind::Macros, small, macros, newContent));
                (newContent ? m_new : m_old)[slot(Kind::Map, small)] = fileBytes(map);
                (newContent ? m_new : m_old)[slot(Kind::Macros, small)] = fileBytes(macros);
            }
            // tarvik-cli lists the macros of the new content.
            m_macroFiles[small ? 1 : 0] = macros;
            const QString output = m_scratch.filePath(QStringLiteral("output.json"));
            QProcess cli;
            cli.start(QStringLiteral(TARVIK_CLI_PATH),
                      {QStringLiteral("macro"), QStringLiteral("list"), QStringLiteral("--macro-file"), macros,
                       QStringLiteral("--json"), QStringLiteral("--output"), output});
            QVERIFY(cli.waitForFinished(kWaitMs));
            QCOMPARE(cli.exitCode(), 0);
            m_old[slot(Kind::Output, small)] = QByteArray("old output\n");
            m_new[slot(Kind::Output, small)] = fileBytes(output);
        }
        for (Kind kind : {Kind::Map, Kind::Macros, Kind::Output}) {
            QVERIFY(m_new[slot(kind, false)].size() > m_old[slot(kind, false)].size() + 16384);
            QVERIFY(m_new[slot(kind, true)].size() < 8192);
            QVERIFY(m_new[slot(kind, true)].size() > m_old[slot(kind, true)].size());
        }
    }

    // The free space at points over the length of the new file (or, written in place, over what it
    // grows by): none, a byte, around a page, half, one byte short. None of them fits; the old file stays
    // byte for byte and the save says so. With room for it all, the new file is there, whole.
    void fullDisk_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("small");
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<QString>("point");
        const struct
        {
            const char* name;
            Kind kind;
            bool inPlace;
        } paths[] = {{"map save", Kind::Map, false},
                     {"macro save", Kind::Macros, false},
                     {"cli --output", Kind::Output, false},
                     {"map in place", Kind::Map, true},
                     {"macro file in place", Kind::Macros, true},
                     {"cli --output in place", Kind::Output, true}};
        for (const auto& path : paths) {
            for (bool small : {false, true}) {
                QStringList points{"0", "1", "half", "short by one", "room"};
                if (!small)
                    points << "4095"
                           << "4096"
                           << "4097";
                for (const QString& point : std::as_const(points)) {
                    QTest::addRow("%s, %s, free %s", path.name, small ? "small" : "big", qPrintable(point))
                        << int(path.kind) << small << path.inPlace << point;
                }
            }
        }
    }

    void fullDisk()
    {
        QFETCH(int, kind);
        QFETCH(bool, small);
        QFETCH(bool, inPlace);
        QFETCH(QString, point);
        const Kind what = Kind(kind);
        const QByteArray& old = m_old[slot(what, small)];
        const QByteArray& wanted = m_new[slot(what, small)];
        // What the disk has to find room for: the whole new file beside the old one, or what the file
        // grows by when it is written over.
        const qint64 needed = inPlace ? wanted.size() - old.size() : wanted.size();
        const bool fits = point == QLatin1String("room");
        const qint64 freeBytes = fits ? needed + 4096  // the lock file of the macro file takes a little
                                 : point == QLatin1String("half")         ? needed / 2
                                 : point == QLatin1String("short by one") ? needed - 1
                                                                          : point.toLongLong();

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = what == Kind::Map      ? QStringLiteral("map.dev")
                             : what == Kind::Macros ? QStringLiteral("macros.mcr")
                                                    : QStringLiteral("output.json");
        const QString path = dir.filePath(name);
        QVERIFY(writeBytes(path, old));

        const Run run = saveFaulted(what, small, path, dir.path(), freeBytes, inPlace);
        QVERIFY2(run.finished, "the save did not end");
        const QByteArray after = fileBytes(path);
        if (fits) {
            QVERIFY2(run.status == 0, qPrintable(QStringLiteral("status %1: %2").arg(run.status).arg(run.err)));
            QVERIFY2(after == wanted,
                     qPrintable(QStringLiteral("%1 bytes, %2 wanted").arg(after.size()).arg(wanted.size())));
        } else {
            QVERIFY2(run.status != 0 && run.status != -2,
                     qPrintable(QStringLiteral("a save that did not fit reported status %1").arg(run.status)));
            if (what == Kind::Output)
                QVERIFY2(run.err.contains(QStringLiteral("Unable to write ") + path), qPrintable(run.err));
            QVERIFY2(
                after == old,
                qPrintable(
                    QStringLiteral("the file holds %1 bytes, the old one had %2").arg(after.size()).arg(old.size())));
        }
        // Nothing is left beside the file: no temporary file, no lock.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }

    // Written over, a new content no longer than the old one takes no room at all: it is saved on a full
    // disk, and nothing of the old content is left behind it.
    void shorterContentInPlaceOnFullDisk_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("map") << int(Kind::Map);
        QTest::newRow("macro file") << int(Kind::Macros);
    }

    void shorterContentInPlaceOnFullDisk()
    {
        QFETCH(int, kind);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("file"));
        const QByteArray wanted = m_new[slot(Kind(kind), false)];
        QVERIFY(writeBytes(path, wanted + wanted));

        const QString helperKind = Kind(kind) == Kind::Map ? QStringLiteral("map") : QStringLiteral("macros");
        const Run run =
            runFaulted(QStringLiteral(TARVIK_SAVE_HELPER),
                       {helperKind, path, QStringLiteral("once"), QStringLiteral("1")}, dir.path(), 0, true);
        QVERIFY(run.finished);
        QCOMPARE(run.status, 0);
        QCOMPARE(fileBytes(path), wanted);
    }
};

QTEST_GUILESS_MAIN(TestDiskFull)
#include "tst_diskfull.moc"
