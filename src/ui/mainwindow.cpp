#include "ui/mainwindow.h"

#include <QDebug>
#include <QStatusBar>

#include "app/aboutwindow.h"
#include "app/settingswindow.h"
#include "dongle/adapter.h"
#include "dongle/adapterdiscoveryservice.h"
#include "macros/macroeditwindow.h"
#include "regedit/editableregeditwidget.h"
#include "regedit/regeditwidget.h"
#include "ui/homewidget.h"
#include "ui_mainwindow.h"
#include "widgets/signalblocker.h"

namespace {
constexpr int kNoAdapter = -1;
}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : ResizeableWindow(typeid(MainWindow*), parent)
    , ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    setSize();
    qDebug("Main window UI loaded");

    // The register map editor stays reachable through its action only.
    ui->menuTools->removeAction(ui->ac_tools_regs);

    // "None" carries no adapter index, also before the first discovery result.
    ui->cb_adapter->setItemData(0, kNoAdapter);

    registerTab = new RegEditWidget(this);
    homeTab = new HomeWidget(this);
    ui->tabWidget->addTab(homeTab, tr("Home"));
    ui->tabWidget->addTab(registerTab, tr("Edit Registers"));

    // After the tabs, so that the home tab handles a selection before the power-saving check.
    connect(&Adapter::get(), &Adapter::selected, this, &MainWindow::checkPowerSaving);
    AdapterDiscoveryService& discovery = AdapterDiscoveryService::get();
    connect(&discovery, &AdapterDiscoveryService::onAdaptersChanged, this, &MainWindow::refreshAdapters);
    // The tabs stay disabled until an adapter is selected.
    discovery.refresh();
}

MainWindow::~MainWindow()
{
    delete ui;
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
    // The power-saving options are turned off together with the adapter restart that applies
    // them; until then a selection needs nothing more here.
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
    // Connection point of the home tab: its macro list reloads from macrosSaved.
    connect(editor, &MacroEditWindow::saved, this, &MainWindow::macrosSaved);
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
    window->show();
}
