#include "app/startup.h"
#include "base/logging.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QWindow>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include "settings/config.h"
#include "settings/programfolder.h"
#include "app/fontscaling.h"
#include "app/console.h"
#include "app/iconbuttonfilter.h"
#include "app/theme.h"
#include "ui/mainwindow.h"

namespace {

QtMessageHandler previousHandler = nullptr;

std::mutex& logLock()
{
    static std::mutex lock;
    return lock;
}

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
    return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz")) +
           QLatin1String(levelWord(type)) + message;
}

QtMessageHandler installMessageHandler(bool chainToPrevious)
{
    const QtMessageHandler previous = qInstallMessageHandler(qtMessageHandler);
    previousHandler = chainToPrevious ? previous : nullptr;
    return previous;
}

namespace {

// Watches for the first expose of one widget's window; see exitWhenShown.
class FirstExposeWatcher : public QObject
{
public:
    explicit FirstExposeWatcher(QWidget* window)
        : m_window(window)
    {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && object == m_window->windowHandle() &&
            m_window->windowHandle()->isExposed()) {
            qApp->removeEventFilter(this);
            // Queued: runs once the expose (and with it the first paint) has been handled.
            QMetaObject::invokeMethod(
                this,
                [] {
                    std::fputs("Main window exposed\n", stdout);
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget* m_window;
};

}  // namespace

void applyLook(QApplication& app, Configuration& configuration)
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(theme::lightPalette());
    app.setStyleSheet(theme::appStyleSheet());
    enableFontScaling(configuration, QApplication::font().pointSizeF());
}

void exitWhenShown(QWidget* window)
{
    if (qEnvironmentVariableIsEmpty("TARVIK_EXIT_WHEN_SHOWN"))
        return;
    qApp->installEventFilter(new FirstExposeWatcher(window));  // owned by nobody; the process ends soon
}

bool canCreateFileIn(const QString& dir, QString* reason)
{
    if (dir.isEmpty()) {
        if (reason)
            *reason = QStringLiteral("no folder given");
        return false;
    }
    // Created exclusively under a name of its own and removed again when the probe goes.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".write-test-XXXXXX")));
    if (probe.open())
        return true;
    if (reason)
        *reason = probe.errorString();
    return false;
}

namespace {

// Creates the directory with its missing parents; on failure the system's reason.
bool makePath(const QString& dir, QString& reason)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(dir.toStdU16String()), error);
    if (!error)
        return true;
    reason = QString::fromLocal8Bit(error.message());
    return false;
}

bool enter(const QString& dir, QString& reason)
{
    std::error_code error;
    std::filesystem::current_path(std::filesystem::path(dir.toStdU16String()), error);
    if (!error)
        return true;
    reason = QString::fromLocal8Bit(error.message());
    return false;
}

// Copies the regular files of exeDir/config into dir/config; an existing file is never replaced,
// a file that cannot be copied is left out.
void copyConfiguration(const QString& exeDir, const QString& dir)
{
    const QDir source(exeDir + QStringLiteral("/config"));
    const QFileInfoList files = source.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& file : files) {
        const QString target = dir + QStringLiteral("/config/") + file.fileName();
        // QFile::copy never overwrites an existing file.
        if (QFile::copy(file.absoluteFilePath(), target))
            QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                              QFileDevice::ReadOther);
    }
}

// Makes dir with its "config" folder usable and enters it; on failure a warning for the log.
bool prepareAndEnter(const QString& exeDir, const QString& dir, QStringList& warnings)
{
    QString reason;
    if (!makePath(dir + QStringLiteral("/config"), reason)) {
        warnings << QStringLiteral("Cannot create the folder \"%1\": %2").arg(QDir::toNativeSeparators(dir), reason);
        return false;
    }
    if (!canCreateFileIn(dir, &reason)) {
        warnings << QStringLiteral("Cannot write to the folder \"%1\": %2").arg(QDir::toNativeSeparators(dir), reason);
        return false;
    }
    copyConfiguration(exeDir, dir);
    if (!enter(dir, reason)) {
        warnings << QStringLiteral("Cannot enter the folder \"%1\": %2").arg(QDir::toNativeSeparators(dir), reason);
        return false;
    }
    return true;
}

}  // namespace

BaseDirectory chooseBaseDirectory(const QString& exeDir, bool exeDirWritable, const QString& userDir,
                                  const QString& fallbackDir)
{
    BaseDirectory result;
    QString reason;
    if (exeDirWritable) {
        if (enter(exeDir, reason)) {
            result.path = exeDir;
            return result;
        }
        result.warnings
            << QStringLiteral("Cannot enter the folder \"%1\": %2").arg(QDir::toNativeSeparators(exeDir), reason);
    }

    if (userDir.isEmpty())
        result.warnings << QStringLiteral("No per-user application data folder is known");
    else if (prepareAndEnter(exeDir, userDir, result.warnings)) {
        result.path = userDir;
        return result;
    }

    if (prepareAndEnter(exeDir, fallbackDir, result.warnings)) {
        result.warnings << QStringLiteral("Using the folder \"%1\" instead").arg(QDir::toNativeSeparators(fallbackDir));
        result.path = fallbackDir;
        return result;
    }

    // Nowhere to write: stay out of the folder the program was started from all the same.
    result.path = exeDir;
    if (enter(exeDir, reason)) {
        result.warnings << QStringLiteral("No writable folder found, the log and the settings are not saved");
    } else {
        result.warnings
            << QStringLiteral("Cannot enter the folder \"%1\": %2").arg(QDir::toNativeSeparators(exeDir), reason);
        result.path.clear();
    }
    return result;
}

}  // namespace startup

void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    std::lock_guard<std::mutex> guard(logLock());

    const QString line = startup::formatLogLine(type, message);
    const QByteArray bytes = line.toUtf8() + '\n';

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
    QApplication::setApplicationName(QStringLiteral("Tarvik"));
    // Lets desktops match the window with the installed desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.corvane.Tarvik"));
    // The per-user folder is also the place when the executable lies in one of the system's program
    // folders (an installed package), which the program never writes into.

    // The per-user folder is the place for the files when the executable's folder is not writable; a
    // folder in the temporary location stands in when the per-user one cannot be used.
    const QString exeDir = QCoreApplication::applicationDirPath();
    const startup::BaseDirectory baseDir =
        startup::chooseBaseDirectory(exeDir, startup::canCreateFileIn(exeDir) && !programfolder::isSystemFolder(exeDir),
                                     QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                                     QDir(QDir::tempPath()).filePath(QCoreApplication::applicationName()));
    if (baseDir.path.isEmpty()) {
        // Not even the executable's folder can be entered: rather than scatter the log and the
        // settings into the folder the program was started from, it does not start.
        for (const QString& warning : baseDir.warnings)
            qCCritical(lcApp).noquote() << warning;
        QMessageBox::critical(nullptr, QCoreApplication::applicationName(),
                              QStringLiteral("No working folder can be used:\n") + baseDir.warnings.join('\n'));
        return 1;
    }

    QFile::remove(QString::fromLatin1(startup::LOG_FILE));
    // Where standard error is the terminal standard output goes to, the default handler would
    // repeat every line there.
    startup::installMessageHandler(!platform::defaultLogOutputIsStandardOutput());

    const QLocale locale = QLocale::system();
    qCInfo(lcApp) << "Starting application, build date:" << startup::buildTimeText();
    qCInfo(lcApp) << "System:" << QSysInfo::prettyProductName() << "kernel" << QSysInfo::kernelVersion()
                  << QSysInfo::currentCpuArchitecture() << "locale" << locale.name() << "UI language"
                  << locale.uiLanguages().value(0);
    qCInfo(lcApp) << "Executable:" << QCoreApplication::applicationFilePath()
                  << "working directory:" << QDir::currentPath();
    for (const QString& warning : baseDir.warnings)
        qCWarning(lcApp).noquote() << warning;
    qCInfo(lcApp) << "Configuration: ";

    Configuration& configuration = Configuration::get();
    configuration.load();
    configuration.print();

    if (!QImageReader::supportedImageFormats().contains("svg"))
        qCWarning(lcApp) << "The Qt SVG plugin is missing, the icons cannot be shown";

    startup::applyLook(app, configuration);

    IconButtonFilter iconButtonFilter;
    app.installEventFilter(&iconButtonFilter);

    qCDebug(lcApp, "Creating the main window");
    auto window = std::make_unique<MainWindow>();
    qCDebug(lcApp, "Main window created");
    startup::exitWhenShown(window.get());
    // TARVIK_ADAPTER_POLL_MS: another interval, 0 for none (scripted runs that plant driver faults).
    bool pollSet = false;
    const int pollMs = qEnvironmentVariableIntValue("TARVIK_ADAPTER_POLL_MS", &pollSet);
    if (!pollSet)
        window->watchAdapters();
    else if (pollMs > 0)
        window->watchAdapters(static_cast<unsigned>(pollMs));
    window->show();
    qCDebug(lcApp, "Main window shown");

    return QApplication::exec();
}
