#pragma once

#include "widgets/resizeablewindow.h"

class HomeWidget;
class RegEditWidget;

namespace Ui {
class MainWindow;
}

// The application's window: the adapter selector, the home and register tabs and the menus.
// It keeps the adapter list in step with adapter discovery and turns the user's choice into the
// selection of the adapter service.
class MainWindow : public ResizeableWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

signals:
    // The macro editor saved the macro file; the home tab's macro list reloads on it.
    void macrosSaved();

public slots:
    // Rebuilds the adapter list from discovery, keeping the shown adapter when it is still there.
    void refreshAdapters();
    // Runs after every selection of an adapter.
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
    Ui::MainWindow* ui;
    HomeWidget* homeTab = nullptr;
    RegEditWidget* registerTab = nullptr;
};
