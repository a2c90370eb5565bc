/*
 * Brings the application up and routes Qt's log messages. qMain runs in a fixed order: the base
 * directory becomes the working directory first, because the log file is named relative to it,
 * then the old log is removed and the message handler installed, and only then are configuration,
 * theme and main window set up, so that their messages are recorded. The handler formats each
 * message once and sends the same line to the file, standard output and, when chaining, the
 * replaced handler, all under one lock.
 */
#include "app/startup.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QSysInfo>
#include <cstdio>
#include <memory>
#include <mutex>

#include "app/config.h"
#include "app/console.h"
#include "app/iconbuttonfilter.h"
#include "app/theme.h"
#include "ui/mainwindow.h"

namespace {

QtMessageHandler previousHandler = nullptr;

// Built on first use, so a message logged while other static objects are still being constructed
// finds the lock ready.
std::mutex& logLock()
{
    static std::mutex lock;
    return lock;
}

// The words carry their own blanks, since formatLogLine joins the parts without separators.
const char* levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return " Debug: ";
    case QtWarningMsg:
        return " Warning: ";
    case QtCriticalMsg:
        return " Critical: ";
    case QtFatalMsg:
        return " Fatal: ";
    case QtInfoMsg:
        return " Info: ";
    }
    return "";
}

}  // namespace

// Resource initialisers must be called from outside any namespace.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace startup {

QString buildTimeText()
{
    return QStringLiteral(__DATE__ " " __TIME__);
}

QString formatLogLine(QtMsgType type, const QString& message)
{
    // A warning "low" gives "07.11.2026 20:26:01.042 Warning: low".
    return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz")) +
           QLatin1String(levelWord(type)) + message;
}

QtMessageHandler installMessageHandler(bool chainToPrevious)
{
    const QtMessageHandler previous = qInstallMessageHandler(qtMessageHandler);
    previousHandler = chainToPrevious ? previous : nullptr;
    return previous;
}

QString chooseBaseDirectory(const QString& exeDir, bool exeDirWritable, const QString& userDir)
{
    if (exeDirWritable)
        return exeDir;

    QDir().mkpath(userDir + QStringLiteral("/config"));
    const QDir source(exeDir + QStringLiteral("/config"));
    const QFileInfoList files = source.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& file : files) {
        // A file the user already has makes the copy fail, which keeps their edits; permissions
        // are set on fresh copies only, because a copy inherits those of its source, which may be
        // read-only.
        const QString target = userDir + QStringLiteral("/config/") + file.fileName();
        // QFile::copy never overwrites an existing file.
        if (QFile::copy(file.absoluteFilePath(), target))
            QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                              QFileDevice::ReadOther);
    }
    return userDir;
}

}  // namespace startup

void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    std::lock_guard<std::mutex> guard(logLock());

    const QString line = startup::formatLogLine(type, message);
    const QByteArray bytes = line.toUtf8() + '\n';

    // Opened and closed for each message, so every line has left Qt's buffer before a fatal
    // message ends the program. If the file cannot be opened, the line still goes to the other
    // outputs.
    QFile file(QString::fromLatin1(startup::LOG_FILE));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(bytes);
        file.close();
    }

    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);

    if (previousHandler)
        previousHandler(type, context, line);
}

int qMain(int argc, char** argv)
{
    platform::attachParentConsole();
    initResources();

    QApplication app(argc, argv);
    // Must precede the AppDataLocation lookup, whose path contains the application name.
    QApplication::setApplicationName(QStringLiteral("Tarvik"));

    const QString exeDir = QCoreApplication::applicationDirPath();
    const QString baseDir = startup::chooseBaseDirectory(
        exeDir, QFileInfo(exeDir).isWritable(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    QDir::setCurrent(baseDir);

    QFile::remove(QString::fromLatin1(startup::LOG_FILE));
    // Where standard error is the terminal standard output goes to, the default handler would
    // repeat every line there.
    startup::installMessageHandler(!platform::defaultLogOutputIsStandardOutput());

    const QLocale locale = QLocale::system();
    qInfo() << "Starting application, build date:" << startup::buildTimeText();
    qInfo() << "System:" << QSysInfo::prettyProductName() << "kernel" << QSysInfo::kernelVersion()
            << QSysInfo::currentCpuArchitecture() << "locale" << locale.name() << "UI language"
            << locale.uiLanguages().value(0);
    qInfo() << "Executable:" << QCoreApplication::applicationFilePath() << "working directory:" << QDir::currentPath();
    qInfo() << "Configuration: ";

    Configuration& configuration = Configuration::get();
    configuration.load();
    configuration.print();

    if (!QImageReader::supportedImageFormats().contains("svg"))
        qWarning() << "The Qt SVG plugin is missing, the icons cannot be shown";

    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(theme::lightPalette());
    app.setStyleSheet(theme::appStyleSheet());

    configuration.setBaseFontPointSize(QApplication::font().pointSizeF());

    // Declared after app and before the window: locals are destroyed in reverse order, so the
    // window goes first, then the filter, then the application both depend on.
    IconButtonFilter iconButtonFilter;
    app.installEventFilter(&iconButtonFilter);

    qDebug("Creating the main window");
    auto window = std::make_unique<MainWindow>();
    qDebug("Main window created");
    window->show();
    qDebug("Main window shown");

    return QApplication::exec();
}
