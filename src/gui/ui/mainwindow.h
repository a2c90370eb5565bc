#pragma once

#include "widgets/resizeablewindow.h"

#include <QList>
#include <QString>
#include <memory>

class HomeWidget;
class QLabel;
class RegEditWidget;
class RegisterTableWidget;
class MdioTraceDock;

namespace Ui {
class MainWindow;
}

// The application's window: the adapter selector, the home and register tabs and the menus.
// It keeps the adapter list in step with adapter discovery and turns the user's choice into the
// selection of the adapter service.
class MainWindow : public ResizeableWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // How often the adapter list is refreshed by itself, so that unplugged and plugged-in dongles
    // show without the reload button.
    static constexpr unsigned kAdapterPollIntervalMs = 2000;
    // Keeps the adapter list current from now on, polling discovery every `intervalMs`.
    void watchAdapters(unsigned intervalMs = kAdapterPollIntervalMs);

signals:
    // The macro editor saved the macro file; the home tab's macro list reloads on it.
    void macrosSaved();

public slots:
    // Rebuilds the adapter list from discovery, keeping the shown adapter when it is still there.
    void refreshAdapters();
    // Runs after every selection of an adapter: turns the driver's power-saving options off and
    // restarts the adapter when that changed them.
    void checkPowerSaving();

private slots:
    void on_cb_adapter_currentIndexChanged(int index);
    void on_pb_reload_clicked();
    void on_ac_exit_triggered();
    void on_ac_settings_triggered();
    void on_ac_about_triggered();
    void on_ac_tools_macro_triggered();
    void on_ac_tools_regs_triggered();

private:
    friend struct MainWindowTestAccess;

    // How long the restart flow waits for the restarted adapter to reappear.
    static constexpr int kAdapterWaitAttempts = 30;
    static constexpr int kAdapterWaitIntervalMs = 500;

    // Makes the adapter service follow the current item of the list.
    void applySelection();
    // Shows (and logs) what happened to the chosen dongle beside the list; empty clears it.
    void showAdapterState(const QString& text);
    void showPowerSavingWarning(const QList<QString>& failures);
    void showPowerSavingUnchecked(const QList<QString>& unchecked);
    // Restarts the selected adapter behind a progress dialog and selects it again.
    void restartAdapter();
    // Polls discovery until the adapter of that name is present again; false when it is not back
    // after the last attempt.
    bool waitForAdapter(const QString& name);
    void showAdapterRestartFailure(const QString& reason);
    void showWarningBox(const QString& title, const QString& objectName, const QString& text);

    std::unique_ptr<Ui::MainWindow> ui;
    HomeWidget* homeTab = nullptr;
    QLabel* adapterState = nullptr;
    // The dongle the user chose last; selected again when it comes back after it was unplugged.
    // Empty when the user chose "None".
    QString wantedAdapter;
    // While the restart flow runs, it selects the adapter again itself.
    bool restarting = false;
    RegEditWidget* registerTab = nullptr;
    // The register table over the register editor's registers (its values).
    RegisterTableWidget* tableTab = nullptr;
    // The MDIO trace, hidden (and not recording) until the user opens it from the Tools menu.
    MdioTraceDock* traceDock = nullptr;
    // Set just before the adapter is selected again after a restart (adapterRestartFailed instead
    // when the restart failed); the next power-saving result reads and clears both, so that one
    // selection leads to one restart at most.
    bool adapterRestarted = false;
    bool adapterRestartFailed = false;
    int waitAttempts = kAdapterWaitAttempts;
    int waitIntervalMs = kAdapterWaitIntervalMs;
};
