// Renders the program's screens with the first emulated dongle selected into PNG files:
//   tarvik-screenshot OUTPUT.png             the main window (home tab)
//   tarvik-screenshot --all FOLDER           home.png, registers.png, table.png, mapeditor.png, macros.png,
//                                            settings.png
// Runs the dongle emulator in a private folder and keeps the settings in a temporary working
// directory; the look is the one start-up sets up (Fusion, palette, style sheet, icon buttons).
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <cstdio>

#include "settings/config.h"
#include "app/fontscaling.h"
#include "app/iconbuttonfilter.h"
#include "app/startup.h"
#include "app/theme.h"
#include "emulatorprocess.h"
#include "testsupport.h"
#include "app/settingswindow.h"
#include "macros/macro.h"
#include "macros/macroeditwindow.h"
#include "macros/macroloader.h"
#include "regedit/editableregeditwidget.h"
#include "regedit/regeditwidget.h"
#include "regedit/registerlistwidget.h"
#include "shotsupport.h"
#include "ui/mainwindow.h"
#include "widgets/resizeablewindow.h"

#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

namespace {

using shot::settle;

bool save(QWidget* target, const QString& path)
{
    const QPointer<QWidget> widget(target);
    settle();
    if (!widget) {
        std::fprintf(stderr, "the window for %s was closed\n", qPrintable(path));
        return false;
    }
    if (!widget->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Two macros for the home screen's buttons and the macro editor.
void writeSampleMacros()
{
    Macro::Data enable;  // Write 0x8000 to 31/0xCA01 (PLCA enable) and verify
    enable.setType(Macro::Write);
    enable.setSelector(31);
    enable.setAddress(0xCA01);
    enable.setValue(0x8000);
    enable.setVerify(true);
    Macro::Data wait;
    wait.setType(Macro::Delay);
    wait.setDelay(250);
    Macro::Data check;  // Read the PHY identifier and compare it
    check.setType(Macro::Read);
    check.setSelector(-1);
    check.setAddress(2);
    auto first = QSharedPointer<Macro>::create();
    first->setName(QStringLiteral("Enable PLCA"));
    first->setData({enable, wait, check});
    auto second = QSharedPointer<Macro>::create();
    second->setName(QStringLiteral("Read PHY ID"));
    second->setData({check});
    Singleton<MacroLoader>::get().saveMacros({first, second});
}

// Selects the first register of the list whose name contains `name`.
void selectRegister(QWidget* editor, const QString& name)
{
    for (QListWidget* list : editor->findChildren<QListWidget*>()) {
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->text().contains(name)) {
                list->setCurrentRow(row);
                return;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool all = argc == 3 && QByteArray(argv[1]) == "--all";
    if (argc != 2 && !all) {
        std::fprintf(stderr, "usage: %s OUTPUT.png | --all FOLDER\n", argv[0]);
        return 2;
    }
    const QString output = QFileInfo(QString::fromLocal8Bit(argv[argc - 1])).absoluteFilePath();
    if (all && !QDir().mkpath(output))
        return 1;

    QTemporaryDir workDir;
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path()))
        return 1;
    testsupport::initResources();

    testsupport::EmulatorProcess emulator;
    if (!emulator.start()) {
        std::fprintf(stderr, "the emulator did not start\n");
        return 1;
    }
    // The driver's power saving is off, so that selecting a dongle does not restart it.
    for (int index : {0, 1}) {
        emulator.control(QStringLiteral("registry %1 SleepPhyOnLinkDown 0").arg(index));
        emulator.control(QStringLiteral("registry %1 *SelectiveSuspend 0").arg(index));
    }
    qputenv("PATH", (emulator.netshDir() + QLatin1Char(':') + qEnvironmentVariable("PATH")).toLocal8Bit());

    Configuration::get().load();
    startup::applyLook(app, Configuration::get());
    IconButtonFilter iconButtonFilter;
    app.installEventFilter(&iconButtonFilter);
    writeSampleMacros();

    MainWindow window;
    window.show();

    if (!shot::selectFirstDongle(window)) {
        std::fprintf(stderr, "no adapter found\n");
        return 1;
    }
    settle(1500);

    if (!all)
        return save(&window, output) ? 0 : 1;

    bool ok = save(&window, QDir(output).filePath(QStringLiteral("home.png")));

    // The register editor with a Clause 45 register read from the PHY.
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    auto* registers = window.findChild<RegEditWidget*>();
    tabs->setCurrentWidget(registers);
    selectRegister(registers, QStringLiteral("PLCA Control 1"));
    if (auto* load = registers->findChild<QPushButton*>(QStringLiteral("btn_load")))
        load->click();
    settle(800);
    ok = save(&window, QDir(output).filePath(QStringLiteral("registers.png"))) && ok;

    // The register table, the last tab.
    tabs->setCurrentIndex(tabs->count() - 1);
    ok = save(&window, QDir(output).filePath(QStringLiteral("table.png"))) && ok;

    // The map editor, as Tools opens it, with a register chosen.
    auto* mapWindow = new ResizeableWindow(typeid(EditableRegEditWidget), &window);
    auto* mapEditor = new EditableRegEditWidget(mapWindow);
    mapWindow->setCentralWidget(mapEditor);
    mapWindow->setWindowTitle(QStringLiteral("Edit registers"));
    mapWindow->resize(1000, 640);
    mapWindow->show();
    selectRegister(mapEditor, QStringLiteral("PLCA Control 0"));
    ok = save(mapWindow, QDir(output).filePath(QStringLiteral("mapeditor.png"))) && ok;
    mapWindow->close();

    // The macro editor on the sample macros.
    auto* macros = new MacroEditWindow(&window);
    macros->show();
    if (auto* macroList = macros->findChild<QListWidget*>(QStringLiteral("lw_macros")))
        macroList->setCurrentRow(0);
    if (auto* actions = macros->findChild<QListWidget*>(QStringLiteral("lw_actions")); actions && actions->count())
        actions->setCurrentRow(0);
    const QPointer<MacroEditWindow> macroWindow(macros);
    ok = save(macros, QDir(output).filePath(QStringLiteral("macros.png"))) && ok;
    if (macroWindow)
        macroWindow->close();

    SettingsWindow settings(&window);
    settings.show();
    ok = save(&settings, QDir(output).filePath(QStringLiteral("settings.png"))) && ok;
    return ok ? 0 : 1;
}
