/*
 * Swaps in a Qt message handler for the life of an object and lets a test read back what was
 * logged. The handler is a plain function with no object to work on, so the lines and their mutex
 * are static and shared by all instances: a new capture empties the lines of an earlier one.
 * Messages are stored and not passed on to the previous handler, which the destructor puts back.
 */
#pragma once

// Collects the log messages of all threads while it exists, as "Level: text" lines
// ("Info: PHY read reg 3 = 0xb821", "Warning: \"Unable to ...\"").

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCapture
{
public:
    LogCapture()
    {
        QMutexLocker guard(&mutex());
        lines().clear();
        previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList all() const
    {
        QMutexLocker guard(&mutex());
        return lines();
    }
    QStringList matching(const QString& part) const { return all().filter(part); }
    // Looks for a whole line, level included ("Info: text"), whereas matching() is content with a
    // part.
    bool contains(const QString& line) const { return all().contains(line); }
    void clear()
    {
        QMutexLocker guard(&mutex());
        lines().clear();
    }

private:
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        const char* level = "Debug";
        switch (type) {
        case QtInfoMsg:
            level = "Info";
            break;
        case QtWarningMsg:
            level = "Warning";
            break;
        case QtCriticalMsg:
            level = "Critical";
            break;
        case QtFatalMsg:
            level = "Fatal";
            break;
        default:
            break;
        }
        QMutexLocker guard(&mutex());
        lines() << QStringLiteral("%1: %2").arg(QLatin1String(level), text);
    }

    QtMessageHandler previous = nullptr;
};
