#include "base/filesave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// What a save may take the place of: a regular file (or nothing) is replaced whole; a pipe or a folder in the
// file's place is left alone and the save fails with the reason (as root, a device node would otherwise be
// replaced by a file of ours).
class TestFileSave : public QObject
{
    Q_OBJECT

private slots:
    void target_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("saved");
        QTest::newRow("no file yet") << "none" << true;
        QTest::newRow("regular file") << "file" << true;
        QTest::newRow("pipe") << "fifo" << false;
        QTest::newRow("folder") << "folder" << false;
    }

    void target()
    {
        QFETCH(QString, kind);
        QFETCH(bool, saved);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("target"));
        if (kind == QLatin1String("file")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write("old content"), qint64(11));
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("target")));
        }

        const filesave::Outcome outcome = filesave::replaceFile(path, QByteArrayLiteral("new content"));
        QCOMPARE(outcome.saved, saved);
        const QFileInfo after(path);
        if (saved) {
            QVERIFY(outcome.error.isEmpty());
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArrayLiteral("new content"));
        } else {
            QCOMPARE(outcome.error, QStringLiteral("%1 is not a regular file").arg(path));
            // Still what it was, and nothing left beside it.
            QCOMPARE(after.isDir(), kind == QLatin1String("folder"));
            QCOMPARE(after.isFile(), false);
            QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                     QStringList{QStringLiteral("target")});
        }
    }
};

QTEST_GUILESS_MAIN(TestFileSave)
#include "tst_filesave.moc"
