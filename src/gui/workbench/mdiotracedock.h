#pragma once

#include "dongle/mdiotrace.h"

#include <QDockWidget>
#include <QList>
#include <QTimer>

class QLineEdit;
class QPushButton;
class QTreeWidget;

// The MDIO trace: every exchange with the dongle in order (time, kind of exchange, read or write, clause, MMD,
// register, value, result, duration): the PHY accesses, a Clause 45 access as one row with its exchanges over
// registers 13 and 14 below it, and the other driver calls (statistics, link state, power saving, driver
// details). It records only while it is shown (mdiotrace::setOn), so that a closed trace costs the exchanges
// nothing but a look at a flag. Filter, pause, clear and save as text.
class MdioTraceDock : public QDockWidget
{
    Q_OBJECT

public:
    // Exchange: "PHY" for a PHY access, else the kind of driver call (statistics, link, power saving, driver,
    // devices), whose row names the call under Register and what it read or wrote under Value.
    enum Column { Time, Exchange, ReadWrite, Clause, Mmd, Register, Value, Result, Duration, ColumnCount };

    explicit MdioTraceDock(QWidget* parent = nullptr);
    ~MdioTraceDock() override;

    // Takes what was recorded since the last time into the list (unless paused); called by its timer.
    void collect();
    // The rows as text, one line per access (its steps indented below a Clause 45 one), the filtered-out
    // ones left out.
    QString text() const;
    // Writes text() to the file, whole or not at all; false with the reason in lastError().
    bool saveTo(const QString& path);
    const QString& lastError() const { return m_error; }

    QTreeWidget* list() const { return m_list; }
    QLineEdit* filter() const { return m_filter; }
    QPushButton* pauseButton() const { return m_pause; }
    QPushButton* clearButton() const { return m_clear; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void applyFilter();
    void saveClicked();

    QTreeWidget* m_list = nullptr;
    QLineEdit* m_filter = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_clear = nullptr;
    QTimer m_timer;
    QString m_error;
};
