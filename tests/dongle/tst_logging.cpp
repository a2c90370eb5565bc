// Logging categories of the dongle access: a categorised message reaches log.txt as the same line
// as an uncategorised one (the category name never shows), and rules switch an area's debug
// lines off without touching the others.

#include "app/startup.h"
#include "base/logging.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

// Compares logging by its final text. Two tests run a few log statements through the application's
// own message handler and read back the lines that reached the log file. The third catches the
// message in a handler of its own and sets it against what snprintf writes for the same format and
// values. Message handler, filter rules and working directory are global to the process, so each
// is put back before the comparison that could end a test early.
class TestLogging : public QObject
{
    Q_OBJECT

private slots:
    void categorisedLineIsUnchanged();
    void rulesSwitchAnAreaOff();
    void logLineFormatsAsPrintf_data();
    void logLineFormatsAsPrintf();

private:
    // The lines written to log.txt in a fresh working directory while `body` runs, without the
    // time stamp ("dd.MM.yyyy hh:mm:ss.zzz", 23 characters).
    static QStringList logLines(const std::function<void()>& body)
    {
        QTemporaryDir dir;
        const QString previousDir = QDir::currentPath();
        // Must come before the handler is installed and the body runs, since the log file is named
        // relative to the working directory.
        QDir::setCurrent(dir.path());
        const QtMessageHandler previous = startup::installMessageHandler(false);
        body();
        // The previous handler returns before the file is read, so messages from here on no longer
        // go to the log under test.
        qInstallMessageHandler(previous);
        QFile file(QString::fromLatin1(startup::LOG_FILE));
        QStringList lines;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    lines << QString::fromUtf8(line).mid(23);
        // Leaves the temporary directory before its destructor deletes it; otherwise the process
        // would be left in a directory that is gone.
        QDir::setCurrent(previousDir);
        return lines;
    }
};

void TestLogging::categorisedLineIsUnchanged()
{
    // Each statement appears twice, without and with a category, and the two lines must be equal.
    // The quotes around the warning come from QDebug streaming a QString, and noquote leaves them
    // out of the debug lines.
    const QStringList lines = logLines([] {
        qInfo() << "Adapter selected:" << 2;
        qCInfo(lcAdapter) << "Adapter selected:" << 2;
        qWarning() << QStringLiteral("Unable to read register due to: Access failed");
        qCWarning(lcAdapter) << QStringLiteral("Unable to read register due to: Access failed");
        qDebug().noquote() << "PHY read reg 3 = 0xb821";
        qCDebug(lcDriver).noquote() << "PHY read reg 3 = 0xb821";
    });
    QCOMPARE(lines, (QStringList{" Info: Adapter selected: 2", " Info: Adapter selected: 2",
                                 " Warning: \"Unable to read register due to: Access failed\"",
                                 " Warning: \"Unable to read register due to: Access failed\"",
                                 " Debug: PHY read reg 3 = 0xb821", " Debug: PHY read reg 3 = 0xb821"}));
}

void TestLogging::rulesSwitchAnAreaOff()
{
    // Filter rules match on these names, so a renamed category would make existing rules stop
    // working without any error.
    QCOMPARE(QString::fromLatin1(lcDriver().categoryName()), QStringLiteral("tarvik.driver"));
    QCOMPARE(QString::fromLatin1(lcAdapter().categoryName()), QStringLiteral("tarvik.adapter"));
    QCOMPARE(QString::fromLatin1(lcRegisters().categoryName()), QStringLiteral("tarvik.registers"));
    QCOMPARE(QString::fromLatin1(lcNetwork().categoryName()), QStringLiteral("tarvik.network"));
    QCOMPARE(QString::fromLatin1(lcMacros().categoryName()), QStringLiteral("tarvik.macros"));
    QCOMPARE(QString::fromLatin1(lcUi().categoryName()), QStringLiteral("tarvik.ui"));
    QCOMPARE(QString::fromLatin1(lcApp().categoryName()), QStringLiteral("tarvik.app"));

    QLoggingCategory::setFilterRules(QStringLiteral("tarvik.driver.debug=false"));
    const QStringList lines = logLines([] {
        qCDebug(lcDriver) << "driver debug";
        qCInfo(lcDriver) << "driver info";
        qCDebug(lcAdapter) << "adapter debug";
    });
    // Cleared before the comparison, since a failure there returns at once and the rule would go
    // on silencing driver debug lines.
    QLoggingCategory::setFilterRules(QString());
    QCOMPARE(lines, (QStringList{" Info: driver info", " Debug: adapter debug"}));
}

void TestLogging::logLineFormatsAsPrintf_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QList<unsigned>>("values");
    // Leaves room for five more characters within the 255-byte limit. Of 1234567 only 12345 fits,
    // and of 12 padded to eight digits only five zeros do.
    const QByteArray longText(250, 'x');
    QTest::newRow("read") << QByteArray("PHY read reg %u = 0x%04x") << QList<unsigned>{3, 0xb821, 0};
    QTest::newRow("read, small") << QByteArray("PHY read reg %u = 0x%04x") << QList<unsigned>{0, 0x1, 0};
    // 0x10000 is wider than the four digits asked for. The width is a minimum, so all five digits
    // must appear.
    QTest::newRow("write") << QByteArray("PHY write reg %u = 0x%04x, read back 0x%04x")
                           << QList<unsigned>{31, 0x10000, 0xffffffff};
    QTest::newRow("widths") << QByteArray("[%5u] [%010x] [%1u] [%12x]") << QList<unsigned>{42, 0xabc, 4294967295u, 7};
    QTest::newRow("percent") << QByteArray("%u%% of %x%%") << QList<unsigned>{99, 255, 0};
    // Conversions it leaves to the C library.
    QTest::newRow("signed") << QByteArray("%d and %u") << QList<unsigned>{42, 7, 0};
    QTest::newRow("flags") << QByteArray("[%-6u] [%#x] [%X] [%00u]") << QList<unsigned>{5, 0xbeef, 0xbeef, 3};
    QTest::newRow("cut at 255 bytes") << longText + "%u and more" << QList<unsigned>{1234567, 0, 0};
    QTest::newRow("cut inside padding") << longText + "%08u" << QList<unsigned>{12, 0, 0};
    QTest::newRow("not ASCII") << QByteArray("reg %u \xc2\xb5s") << QList<unsigned>{17, 0, 0};
}

// The short path for the lines of register accesses writes what printf writes.
void TestLogging::logLineFormatsAsPrintf()
{
    QFETCH(QByteArray, format);
    QFETCH(QList<unsigned>, values);
    // Static because a handler is a plain function pointer, so the lambda cannot capture a local
    // variable. It outlives the row and is therefore cleared first.
    static QString line;
    line.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { line = text; });
    logLine(QtInfoMsg, lcAdapter(), format.constData(), values[0], values[1], values[2]);
    qInstallMessageHandler(previous);
    char expected[256];
    const int length = std::snprintf(expected, sizeof expected, format.constData(), values[0], values[1], values[2]);
    // snprintf returns the length the full text would have had, 250 + 7 + 9 = 266 for the cut row
    // with text after the number, so it is limited to the 255 bytes really in the buffer.
    QCOMPARE(line, QString::fromUtf8(expected, std::min(length, int(sizeof expected) - 1)));
}

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
