#pragma once

#include "dongle/adapter.h"
#include "macros/macroengine.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

class BusyOverlay;
class PinnedGroupBox;
class QLabel;
class WaitProgressDialog;

namespace Ui {
class HomeWidget;
}

// The home tab: the selected adapter's driver details and link switch, the IP configuration of its
// connection, the statistics counters, the pinned bit fields of the register map and the macros,
// each run with one click. Short operations report through a busy overlay, the loading after a
// selection through a progress dialog.
class HomeWidget : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeWidget)

public:
    explicit HomeWidget(QWidget* parent = nullptr);
    ~HomeWidget() override;

    // Reads every pinned box, one after the other.
    void readPinned();
    // Shows the reason of a failed network operation in a message box, after the current event.
    void showNetworkError(const QString& message);

public slots:
    void onAdapterSelected();
    void onAdapterDeselected();
    // Rebuilds the macro list from the macro file.
    void loadMacros();
    // Rebuilds the pinned boxes from the register map.
    void loadPinned();

private slots:
    void on_cb_link_stateChanged(int state);
    void on_cb_dhcp_stateChanged(int state);
    void on_pb_net_load_clicked();
    void on_pb_net_apply_clicked();
    void on_pb_stats_load_clicked();
    void on_pb_control_panel_clicked();

private:
    friend struct HomeWidgetTestAccess;

    // Sets the keyboard focus order of the tab.
    void orderTabs();
    // Shows the counters; a set bit of the hidden mask hides the counter's row with its caption.
    void showStatistics(const Adapter::Statistics& stats);
    // Values of a dongle that the tab no longer shows, for the reason given: after a failed read, and all of
    // them on a switch of dongle, until they are read from the one selected.
    void showStatisticsNotRead(const QString& reason);
    void showAddressNotRead(const QString& reason);
    void forgetDongleValues(const QString& reason);
    // The dialog of the loading after a selection, built when first needed.
    WaitProgressDialog& progress();

    std::unique_ptr<Ui::HomeWidget> ui;
    MacroEngine m_engine;
    QList<QLabel*> m_statistics;
    std::unique_ptr<WaitProgressDialog> m_progress;
    BusyOverlay* m_overlay;
    QList<PinnedGroupBox*> m_pinned;
    // Address and mask typed by the user but not applied, kept while DHCP is shown.
    QStringList m_typedStatic;
};
