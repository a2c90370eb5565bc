#include "ui/mainwindow.h"
#include "base/logging.h"

#include <QDebug>
#include <QEventLoop>
#include <QMessageBox>
#include <QTabWidget>
#include <QStatusBar>
#include <QTimer>

#include <optional>
#include <utility>

#include "app/aboutwindow.h"
#include "app/settingswindow.h"
#include "dongle/adapter.h"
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

    // The tabs are built where they will live, in the tab widget's page stack (the parent it gives each
    // page): reparenting a finished tab there would polish its whole tree a second time under the
    // application's style sheet.
    QWidget* pages = pageStackOf(ui->tabWidget);
    registerTab = new RegEditWidget(pages);
    homeTab = new HomeWidget(pages);
    ui->tabWidget->addTab(homeTab, tr("Home"));
    ui->tabWidget->addTab(registerTab, tr("Edit Registers"));

    // After the tabs, so that the home tab handles a selection before the power-saving check.
    connect(&Adapter::get(), &Adapter::selected, this, &MainWindow::checkPowerSaving);
    AdapterDiscoveryService& discovery = AdapterDiscoveryService::get();
    connect(&discovery, &AdapterDiscoveryService::onAdaptersChanged, this, &MainWindow::refreshAdapters);
    // The tabs stay disabled until an adapter is selected.
    discovery.refresh();
}

MainWindow::~MainWindow() = default;

void MainWindow::refreshAdapters()
{
    SignalBlocker blocker(ui->cb_adapter);

    const QMap<QString, quint32> adapters = AdapterDiscoveryService::get().getAdapters();
    const bool adapterShown = ui->cb_adapter->currentIndex() > 0;
    const QString shownName = ui->cb_adapter->currentText();

    ui->cb_adapter->clear();
    ui->cb_adapter->addItem(tr("None"), kNoAdapter);
    int current = 0;
    for (auto it = adapters.cbegin(); it != adapters.cend(); ++it) {
        ui->cb_adapter->addItem(it.key(), QVariant::fromValue<unsigned>(it.value()));
        // By the adapter's own item, so that an adapter called "None" is not taken for the
        // "None" entry.
        if (adapterShown && it.key() == shownName)
            current = ui->cb_adapter->count() - 1;
    }
    ui->cb_adapter->setCurrentIndex(current);

    // The combo box's own signal is blocked: make the selection follow the list here.
    on_cb_adapter_currentIndexChanged(current);
}

void MainWindow::on_cb_adapter_currentIndexChanged(int)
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

void MainWindow::on_pb_reload_clicked()
{
    AdapterDiscoveryService::get().refresh();
}

void MainWindow::checkPowerSaving()
{
    Adapter::get().disablePowerSaving().then(this, [this](const Adapter::PowerSavingReport& report) {
        if (!report.failures.isEmpty())
            showPowerSavingWarning(report.failures);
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
        // Selects the adapter: the home tab reloads and the power-saving check runs again.
        ui->cb_adapter->setCurrentIndex(row);
        if (!restarted)
            showAdapterRestartFailure(reason);
    } else if (!restarted) {
        showAdapterRestartFailure(reason);
    } else if (!back) {
        showAdapterRestartFailure(tr("The adapter did not come back, plug the dongle in again."));
    }
}

bool MainWindow::waitForAdapter(const QString& name)
{
    AdapterDiscoveryService& discovery = AdapterDiscoveryService::get();
    for (int attempt = 0; attempt < waitAttempts; ++attempt) {
        discovery.refresh();
        QEventLoop loop;
        QTimer::singleShot(waitIntervalMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (discovery.getAdapters().contains(name))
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
