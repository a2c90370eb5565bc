// bench-app-host: the program's main window set up as the program sets it up (configuration,
// log, style, palette, style sheet, font scaling, icon buttons), driven to a Load All of its device
// register editor, then reporting its resident memory. Started by tarvik-bench-app in a private working
// folder (the log and the configuration go there) against the benchmark's emulator.
//
// Output on standard output, besides the log: "Main window size W H" and the memory figures once the
// window is first exposed, then "Load All read N registers", the memory figures and last a line
// "VmRSS: N kB" once the editor has read the whole map; or a line starting "Load All failed" and exit
// code 1.

#include "settings/config.h"
#include "app/fontscaling.h"
#include "app/iconbuttonfilter.h"
#include "app/startup.h"
#include "app/theme.h"
#include "dialoganswerer.h"
#include "dongle/adapter.h"
#include "regedit/regeditwidget.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QPushButton>
#include <QStyleFactory>
#include <QTabWidget>
#include <QWindow>

#include <cstdio>
#include <memory>

static void initGuiResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The lines of /proc/self/status that start with one of the names.
QByteArray statusLines(const QList<QByteArray>& names)
{
    QByteArray lines;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            for (const QByteArray& name : names)
                if (line.startsWith(name))
                    lines += (lines.isEmpty() ? "" : "\n") + line;
    return lines;
}

bool waitUntil(const std::function<bool()>& condition, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// The steps after the first expose of the main window; returns the exit code.
int loadAll(MainWindow& window)
{
    say(QStringLiteral("Main window size %1 %2").arg(window.width()).arg(window.height()).toUtf8());
    say("At the first expose: " + statusLines({"VmRSS:", "RssAnon:", "RssFile:"}).simplified());

    auto* adapters = window.findChild<QComboBox*>(QStringLiteral("cb_adapter"));
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    auto* editor = window.findChild<RegEditWidget*>();
    auto* button = editor ? editor->findChild<QPushButton*>(QStringLiteral("btn_loadAll")) : nullptr;
    if (!adapters || !tabs || !editor || !button) {
        say("Load All failed: the adapter list, the tabs or the device register editor is missing");
        return 1;
    }
    // The user picks the first adapter once discovery has listed it (after "None"); the tabs are enabled then.
    if (!waitUntil([&] { return adapters->count() > 1; }, 10000)) {
        say("Load All failed: no adapter was listed within 10 s");
        return 1;
    }
    adapters->setCurrentIndex(1);
    if (!waitUntil([&] { return Adapter::get().getSelectedIndex() >= 0 && tabs->isEnabled(); }, 10000)) {
        say("Load All failed: the adapter was not selected within 10 s");
        return 1;
    }
    tabs->setCurrentWidget(editor);
    QCoreApplication::processEvents();

    // A failed read ends in a warning box; it is closed and reported.
    const testsupport::DialogLog dialogs =
        testsupport::answerDialogs([button] { button->click(); });  // reads the whole map before it returns
    if (!dialogs.messages.isEmpty()) {
        say("Load All failed: " + dialogs.messages.first().toUtf8());
        return 1;
    }
    QCoreApplication::processEvents();  // the values shown and painted
    say(QStringLiteral("Load All read %1 registers").arg(editor->getRegisters().size()).toUtf8());
    say("After Load All: " + statusLines({"RssAnon:", "RssFile:"}).simplified());
    say(statusLines({"VmRSS:"}));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    initGuiResources();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvik"));
    startup::installMessageHandler(false);  // log.txt in the working folder and standard output, as the program

    Configuration& configuration = Configuration::get();
    configuration.load();
    startup::applyLook(app, configuration);
    IconButtonFilter iconButtonFilter;
    app.installEventFilter(&iconButtonFilter);

    auto window = std::make_unique<MainWindow>();
    window->show();
    if (!waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 10000)) {
        say("Load All failed: the main window was not exposed within 10 s");
        return 1;
    }
    QCoreApplication::processEvents();  // the first paint
    const int code = loadAll(*window);
    window.reset();
    return code;
}
