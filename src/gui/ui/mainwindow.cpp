#include "ui/mainwindow.h"
#include "base/logging.h"

#include <QDebug>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QStatusBar>
#include <QTimer>

#include <optional>
#include <utility>

#include "app/aboutwindow.h"
#include "settings/config.h"
#include "app/settingswindow.h"
#include "dongle/adapter.h"
#include "dongle/kerneldongle.h"
#include "dongle/adapterdiscoveryservice.h"
#include "macros/macroeditwindow.h"
#include "base/singleton.h"
#include "base/await.h"
#include "network/netconfig.h"
#include "regedit/editableregeditwidget.h"
#include "regedit/regeditwidget.h"
#include "ui/homewidget.h"
#include "ui/waitprogressdialog.h"
#include "ui_mainwindow.h"
#include "widgets/signalblocker.h"
#include "workbench/mdiotracedock.h"
#include "workbench/registertablewidget.h"

namespace {

// The widget that a tab widget makes the parent of its pages, found through an empty page added and
// removed again.
QWidget* pageStackOf(QTabWidget* tabs)
{
    QWidget probe;
    tabs->addTab(&probe, QString());
    QWidget* stack = probe.parentWidget();
    tabs->removeTab(tabs->indexOf(&probe));
    probe.setParent(nullptr);
    return stack;
}
constexpr int kNoAdapter = -1;
}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : ResizeableWindow(typeid(MainWindow*), parent)
    , ui(std::make_unique<Ui::MainWindow>())
{
    ui->setupUi(this);
    setSize();
    qCDebug(lcUi, "Main window UI loaded");

    // "None" carries no adapter index, also before the first discovery result.
    ui->cb_adapter->setItemData(0, kNoAdapter);
    adapterState = new QLabel(this);
    adapterState->setObjectName(QStringLiteral("lbl_adapter_state"));
    ui->horizontalLayout->insertWidget(ui->horizontalLayout->indexOf(ui->pb_reload) + 1, adapterState);

    // The tabs are built where they will live, in the tab widget's page stack (the parent it gives each
    // page): reparenting a finished tab there would polish its whole tree a second time under the
    // application's style sheet. The window opens on the home tab: the register editor and the table build
    // their widgets when first shown, else in the idle time after the window was first shown.
    QWidget* pages = pageStackOf(ui->tabWidget);
    registerTab = new RegEditWidget(pages, RegEditWidget::Build::WhenNeeded);
    homeTab = new HomeWidget(pages);
    ui->tabWidget->addTab(homeTab, tr("Home"));
    ui->tabWidget->addTab(registerTab, tr("&Edit Registers"));
    tableTab = new RegisterTableWidget(pages, RegisterTableWidget::Build::WhenNeeded);
    tableTab->setObjectName(QStringLiteral("registerTable"));
    ui->tabWidget->addTab(tableTab, tr("Register Table"));
    // The table follows the editor's registers, which a change of the map file replaces. It takes them once
    // the editor has built them (the editor's tab shown, or its idle build), never making the editor build
    // them sooner: the editor's reads only reach a table that holds its registers, and every read is made
    // from its tab.
    const auto followEditor = [this] {
        if (registerTab->isBuilt() && tableTab->registers() != registerTab->getRegisters())
            tableTab->setRegisters(registerTab->getRegisters(), Configuration::get().registerMapPath());
    };
    connect(ui->tabWidget, &QTabWidget::currentChanged, this, followEditor);

    traceDock = new MdioTraceDock(this);
    addDockWidget(Qt::BottomDockWidgetArea, traceDock);
    traceDock->hide();
    QAction* traceAction = traceDock->toggleViewAction();
    traceAction->setText(tr("MDIO &Trace"));
    traceAction->setObjectName(QStringLiteral("ac_tools_trace"));
    ui->menuTools->addAction(traceAction);

    // The register tab's buttons from the keyboard, while that tab is shown: F5 loads the selected
    // register, Ctrl+S saves it, Ctrl+L loads all. The buttons are those of the built tab.
    for (const auto& [keys, name] :
         {std::pair{QKeySequence(Qt::Key_F5), "btn_load"}, std::pair{QKeySequence(Qt::CTRL | Qt::Key_S), "btn_save"},
          std::pair{QKeySequence(Qt::CTRL | Qt::Key_L), "btn_loadAll"}}) {
        auto* shortcut = new QShortcut(keys, registerTab);
        connect(shortcut, &QShortcut::activated, registerTab, [this, name = name] {
            auto* button = registerTab->findChild<QPushButton*>(QLatin1String(name));
            if (button && button->isVisible() && button->isEnabled())
                button->click();
        });
    }

    // After the tabs, so that the home tab handles a selection before the power-saving check.
    connect(&Adapter::get(), &Adapter::selected, this, &MainWindow::checkPowerSaving);
    AdapterDiscoveryService& discovery = AdapterDiscoveryService::get();
    connect(&discovery, &AdapterDiscoveryService::onAdaptersChanged, this, &MainWindow::refreshAdapters);
    // The tabs stay disabled until an adapter is selected.
    discovery.refresh();
}

MainWindow::~MainWindow() = default;

void MainWindow::watchAdapters(unsigned intervalMs)
{
    AdapterDiscoveryService::get().start(intervalMs);
}

void MainWindow::refreshAdapters()
{
    SignalBlocker blocker(ui->cb_adapter);

    const QMap<QString, quint32> adapters = AdapterDiscoveryService::get().getAdapters();
    const bool adapterShown = ui->cb_adapter->currentIndex() > 0;
    const QString shownName = ui->cb_adapter->currentText();

    ui->cb_adapter->clear();
    ui->cb_adapter->addItem(tr("None"), kNoAdapter);
    int current = 0;
    int wanted = 0;
    for (auto it = adapters.cbegin(); it != adapters.cend(); ++it) {
        ui->cb_adapter->addItem(it.key(), QVariant::fromValue<unsigned>(it.value()));
        // By the adapter's own item, so that an adapter called "None" is not taken for the
        // "None" entry.
        if (adapterShown && it.key() == shownName)
            current = ui->cb_adapter->count() - 1;
        if (!wantedAdapter.isEmpty() && it.key() == wantedAdapter)
            wanted = ui->cb_adapter->count() - 1;
    }
    if (adapterShown && current == 0) {
        showAdapterState(tr("The dongle \"%1\" was unplugged").arg(shownName));
    } else if (!adapterShown && !restarting && wanted > 0) {
        // The restart flow selects its adapter again itself, after the wait.
        current = wanted;
        showAdapterState(QString());
        qCInfo(lcUi).noquote() << "The dongle" << wantedAdapter << "is back, selecting it again";
    }
    ui->cb_adapter->setCurrentIndex(current);

    // The combo box's own signal is blocked: make the selection follow the list here.
    applySelection();
}

void MainWindow::on_cb_adapter_currentIndexChanged(int)
{
    // The user's choice (the restart flow's own changes of the list are not).
    if (!restarting) {
        wantedAdapter = ui->cb_adapter->currentIndex() > 0 ? ui->cb_adapter->currentText() : QString();
        showAdapterState(QString());
        if (wantedAdapter.isEmpty())
            qCInfo(lcUi) << "No adapter selected: \"None\" was chosen";
        else
            qCInfo(lcUi).noquote() << "Adapter chosen:" << wantedAdapter;
    }
    applySelection();
}

void MainWindow::applySelection()
{
    bool ok = false;
    const qlonglong index = ui->cb_adapter->currentData(Qt::UserRole).toLongLong(&ok);
    const bool selected = ok && index >= 0;
    // The tabs first: the handlers of the selection wait in nested event loops, where a newer
    // adapter list may already have changed the selection; what they leave must stand.
    ui->tabWidget->setEnabled(selected);
    ui->tabWidget->setCurrentIndex(0);
    if (selected)
        Adapter::get().selectDevice(static_cast<unsigned>(index));
    else
        Adapter::get().deselectDevice();
}

void MainWindow::showAdapterState(const QString& text)
{
    if (text == adapterState->text())
        return;
    adapterState->setText(text);
    if (!text.isEmpty())
        qCInfo(lcUi).noquote() << text + QStringLiteral(", no adapter selected");
}

void MainWindow::on_pb_reload_clicked()
{
    AdapterDiscoveryService::get().refresh();
}

void MainWindow::checkPowerSaving()
{
    // What Linux does not give for a dongle of the kernel is said once; its USB autosuspend goes through the
    // same check as selective suspend.
    if (reachedThroughKernel(Adapter::get().getSelectedIndex())) {
        static bool limitsShown = false;
        if (!std::exchange(limitsShown, true))
            showWarningBox(tr("Dongle reached through the Linux kernel"), QStringLiteral("kernelDongleLimits"),
                           kernelDongleLimits());
    }
    // The shown name stands in for the connection name when that cannot be read.
    const QString shown = ui->cb_adapter->currentIndex() > 0 ? ui->cb_adapter->currentText() : QString();
    Adapter::get().disablePowerSaving(shown).then(this, [this](const Adapter::PowerSavingReport& report) {
        if (!report.failures.isEmpty())
            showPowerSavingWarning(report.failures + report.unchecked);
        else if (!report.unchecked.isEmpty())
            showPowerSavingUnchecked(report.unchecked);
        const bool restarted = std::exchange(adapterRestarted, false);
        const bool restartFailed = std::exchange(adapterRestartFailed, false);
        if (report.turnedOff.isEmpty())
            return;
        // The driver applies the options only after a restart; one restart per selection. A restart
        // that failed did not turn them on again: its own box has told the user to plug the dongle
        // in again.
        if (restartFailed)
            return;
        if (restarted)
            showAdapterRestartFailure(tr("The options were turned on again by the restart."));
        else
            QTimer::singleShot(0, this, &MainWindow::restartAdapter);
    });
}

void MainWindow::showPowerSavingWarning(const QList<QString>& failures)
{
    const QString text =
        tr("The power saving options of the dongle could not be turned off automatically:\n\n- ") +
        failures.join(QStringLiteral("\n- ")) + QStringLiteral("\n\n") +
        tr("Turn them off by hand, otherwise the dongle may go to sleep and stop answering:\n"
           "1. Open the Control Panel > Network Connections.\n"
           "2. Open the Properties of the dongle's adapter, click Configure and open the Advanced tab (the details "
           "of the driver).\n"
           "3. Set \"Selective Suspend\" and \"Energy Detect Power Down\" (Sleep PHY on inactive) to Disabled.\n"
           "4. Unplug the dongle and plug it in again.\n"
           "\n"
           "Changing the driver settings needs administrator rights.");
    showWarningBox(tr("Power saving is on"), QStringLiteral("powerSavingWarning"), text);
}

void MainWindow::showPowerSavingUnchecked(const QList<QString>& unchecked)
{
    const QString text =
        tr("The power saving options of the dongle could not be checked:\n\n- ") +
        unchecked.join(QStringLiteral("\n- ")) + QStringLiteral("\n\n") +
        tr("They may still be on. Select the dongle again to repeat the check. If the dongle stops answering, turn "
           "\"Selective Suspend\" and \"Energy Detect Power Down\" (Sleep PHY on inactive) off by hand in the "
           "Advanced tab of its adapter's properties, then unplug the dongle and plug it in again.");
    showWarningBox(tr("Power saving not checked"), QStringLiteral("powerSavingUnchecked"), text);
}

void MainWindow::restartAdapter()
{
    const std::optional<QString> name = await(Adapter::get().getDeviceName(-1));
    if (!name) {
        showAdapterRestartFailure(Adapter::get().getErrorMessage());
        return;
    }
    qCInfo(lcUi).noquote() << "Restarting the adapter" << *name << "to apply its driver options";

    WaitProgressDialog dialog(this);
    dialog.open(tr("Restarting the adapter to apply the configuration"));
    restarting = true;
    qCInfo(lcUi).noquote() << "No adapter selected while" << *name << "restarts";
    // Not blocked: the adapter is deselected, and the home tab clears itself, before the restart.
    ui->cb_adapter->setCurrentIndex(0);

    NetConfig& net = Singleton<NetConfig>::get();
    const bool restarted = await(net.restartAdapter(*name));
    QString reason;
    if (!restarted) {
        reason = net.getError();
        qCWarning(lcUi).noquote() << "Unable to restart the adapter:" << reason;
    }

    dialog.setLabelText(tr("Waiting for the adapter"));
    const bool back = waitForAdapter(*name);
    dialog.cancel();

    const int row = ui->cb_adapter->findText(*name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (row >= 0 && back) {
        adapterRestarted = restarted;
        adapterRestartFailed = !restarted;
        qCInfo(lcUi).noquote() << "The restarted adapter" << *name << "is selected again";
        // Selects the adapter: the home tab reloads and the power-saving check runs again.
        ui->cb_adapter->setCurrentIndex(row);
        restarting = false;
        if (!restarted)
            showAdapterRestartFailure(reason);
        return;
    }
    restarting = false;
    if (back)
        qCWarning(lcUi).noquote() << "The restarted adapter" << *name << "is not in the list, no adapter selected";
    else
        qCWarning(lcUi).noquote() << "The restarted adapter" << *name << "did not come back, no adapter selected";
    if (!restarted) {
        showAdapterRestartFailure(reason);
    } else if (!back) {
        showAdapterRestartFailure(tr("The adapter did not come back, plug the dongle in again."));
    }
}

bool MainWindow::waitForAdapter(const QString& name)
{
    AdapterDiscoveryService& discovery = AdapterDiscoveryService::get();
    // Only a list asked for after the restart tells that the adapter is back: the one stored
    // before may still hold it from before it went away.
    const quint64 before = discovery.lastStarted();
    for (int attempt = 0; attempt < waitAttempts; ++attempt) {
        discovery.refresh();
        QEventLoop loop;
        QTimer::singleShot(waitIntervalMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (discovery.lastStored() > before && discovery.getAdapters().contains(name))
            return true;
    }
    return false;
}

void MainWindow::showAdapterRestartFailure(const QString& reason)
{
    const QString text = tr("The dongle was configured automatically, but its adapter could not be restarted, so the "
                            "new configuration is not applied yet:\n\n") +
                         reason + tr("\n\nUnplug the dongle and plug it in again to apply the configuration.");
    showWarningBox(tr("Adapter not restarted"), QStringLiteral("adapterRestartWarning"), text);
}

void MainWindow::showWarningBox(const QString& title, const QString& objectName, const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box->setObjectName(objectName);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::on_ac_exit_triggered()
{
    close();
}

void MainWindow::on_ac_settings_triggered()
{
    SettingsWindow dialog(this);
    dialog.exec();
}

void MainWindow::on_ac_about_triggered()
{
    AboutWindow dialog(this);
    dialog.exec();
}

void MainWindow::on_ac_tools_macro_triggered()
{
    // Window-modal through its form; it deletes itself when closed.
    auto* editor = new MacroEditWindow(this);
    // The home tab's macro list reloads after every save.
    connect(editor, &MacroEditWindow::saved, this, &MainWindow::macrosSaved);
    connect(editor, &MacroEditWindow::saved, homeTab, &HomeWidget::loadMacros);
    editor->show();
}

void MainWindow::on_ac_tools_regs_triggered()
{
    auto* window = new ResizeableWindow(typeid(EditableRegEditWidget), this);
    auto* editor = new EditableRegEditWidget(window);
    window->setCentralWidget(editor);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::WindowModal);
    window->setWindowTitle(QStringLiteral("Edit registers"));
    window->setSize();
    connect(editor, &EditableRegEditWidget::onMessage, window,
            [window](const QString& text) { window->statusBar()->showMessage(text, 2000); });
    connect(editor, &EditableRegEditWidget::saved, registerTab, qOverload<>(&RegEditWidget::loadRegisters));
    connect(editor, &EditableRegEditWidget::saved, homeTab, &HomeWidget::loadPinned);
    window->show();
}
