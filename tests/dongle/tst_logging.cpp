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

class TestLogging : public QObject
{
    Q_OBJECT

private slots:
    void categorisedLineIsUnchanged();
    void rulesSwitchAnAreaOff();

private:
    // The lines written to log.txt in a fresh working directory while `body` runs, without the
    // time stamp ("dd.MM.yyyy hh:mm:ss.zzz", 23 characters).
    static QStringList logLines(const std::function<void()>& body)
    {
        QTemporaryDir dir;
        const QString previousDir = QDir::currentPath();
        QDir::setCurrent(dir.path());
        const QtMessageHandler previous = startup::installMessageHandler(false);
        body();
        qInstallMessageHandler(previous);
        QFile file(QString::fromLatin1(startup::LOG_FILE));
        QStringList lines;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    lines << QString::fromUtf8(line).mid(23);
        QDir::setCurrent(previousDir);
        return lines;
    }
};

void TestLogging::categorisedLineIsUnchanged()
{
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
    QLoggingCategory::setFilterRules(QString());
    QCOMPARE(lines, (QStringList{" Info: driver info", " Debug: adapter debug"}));
}

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
