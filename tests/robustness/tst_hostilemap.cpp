// The program starts whatever the configured register map is: a map made to crash or exhaust the reader,
// or a pipe in the place of the file. The main window appears, and the configured map is read from the
// disk once, however many views show it.

#include "logcapture.h"
#include "settings/config.h"
#include "testsupport.h"
#include "ui/mainwindow.h"

#include "../registers/hostilemaps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Gives a program stuck opening the pipe at `path` for reading a writer after a while, so that a test
// that would hang fails instead.
class PipeRelease
{
public:
    explicit PipeRelease(const QString& path)
        : m_path(QFile::encodeName(path))
        , m_thread([this] { run(); })
    {}
    ~PipeRelease()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    bool released() const { return m_released; }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, std::chrono::seconds(30), [this] { return m_stop; }))
            return;
#ifdef Q_OS_UNIX
        const int writer = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            m_released = true;
            ::close(writer);
        }
#endif
    }

    QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<bool> m_released = false;
    std::thread m_thread;
};

}  // namespace

class TestHostileMap : public QObject
{
    Q_OBJECT

    QTemporaryDir m_workDir;
    QTemporaryDir m_deviceDir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_workDir.isValid());
        QVERIFY(m_deviceDir.isValid());
        QVERIFY(QDir::setCurrent(m_workDir.path()));
        testsupport::initResources();
        // No dongle: the start-up reads the map and nothing else.
        qputenv("TARVIK_DEVICE_DIR", m_deviceDir.path().toLocal8Bit());
        qputenv("QT_LOGGING_RULES", "tarvik.registers.debug=true");
    }

    void cleanupTestCase() { Configuration::get().set_register_map(QString()); }

    void startUp_data()
    {
        QTest::addColumn<QString>("kind");        // "file" or "pipe"
        QTest::addColumn<QByteArray>("content");  // of the file
        QTest::addColumn<int>("reads");           // of the configured map during the start-up
        QTest::newRow("plain map") << QStringLiteral("file") << hostilemaps::manyGroups(3) << 1;
        QTest::newRow("description nested 100,000 deep")
            << QStringLiteral("file") << hostilemaps::nestedDescription(100000) << 1;
        QTest::newRow("entity of 4,000 characters used 250,000 times")
            << QStringLiteral("file") << hostilemaps::entityFlood(4000, 250000) << 1;
        QTest::newRow("entities nested nine levels") << QStringLiteral("file") << hostilemaps::entityLevels(9) << 1;
        QTest::newRow("pipe") << QStringLiteral("pipe") << QByteArray() << 0;
    }

    void startUp()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(int, reads);

        const QString path =
            m_workDir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + QStringLiteral(".dev"));
        if (kind == QLatin1String("pipe")) {
#ifdef Q_OS_UNIX
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#else
            QSKIP("pipes of this kind exist on POSIX systems");
#endif
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), content.size());
        }
        Configuration::get().set_register_map(path);

        LogCapture log;
        PipeRelease release(path);
        {
            MainWindow window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        QVERIFY2(!release.released(), "the start-up waited for a writer of the pipe");
        QCOMPARE(log.matching(QStringLiteral("Loading register file \"%1\"").arg(path)).size(), reads);
    }
};

QTEST_MAIN(TestHostileMap)
#include "tst_hostilemap.moc"
