// bench-bare-window: the yardstick of tarvik-bench-app, a bare Qt Widgets program that shows an empty
// QMainWindow and nothing else. It is watched the way the program is: with TARVIK_EXIT_WHEN_SHOWN set it
// prints "Main window exposed" once its window has been exposed (and so painted) for the first time,
// then its resident memory ("VmRSS: N kB") and quits. "--size W H" gives the window the program's size,
// so that both back their window with a buffer of the same size. "--text" puts one line of text in the window,
// so that it loads and draws a font as every program that shows text must: a second yardstick, for comparison.

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QWindow>

#include <cstdio>

namespace {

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
            QMetaObject::invokeMethod(
                this,
                [] {
                    std::fputs("Main window exposed\n", stdout);
                    std::fflush(stdout);
                    QFile status(QStringLiteral("/proc/self/status"));
                    if (status.open(QIODevice::ReadOnly))
                        for (const QByteArray& line : status.readAll().split('\n'))
                            if (line.startsWith("RssAnon:") || line.startsWith("RssFile:") || line.startsWith("VmRSS:"))
                                std::printf("%s\n", line.constData());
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

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    const QStringList args = QCoreApplication::arguments();
    const qsizetype size = args.indexOf(QStringLiteral("--size"));
    if (size > 0 && size + 2 < args.size())
        window.resize(args[size + 1].toInt(), args[size + 2].toInt());
    if (args.contains(QStringLiteral("--text")))
        window.setCentralWidget(new QLabel(QStringLiteral("Phy Config"), &window));
    FirstExposeWatcher watcher(&window);
    if (!qEnvironmentVariableIsEmpty("TARVIK_EXIT_WHEN_SHOWN"))
        app.installEventFilter(&watcher);
    window.show();
    return QApplication::exec();
}
