#pragma once

#include "regedit/registermanager.h"
#include "ui/waitprogressdialog.h"

#include <QFuture>
#include <QList>
#include <QSharedPointer>
#include <QString>

#include <cstdint>
#include <functional>

class QPushButton;

// The value last read or edited for a register, kept in its dynamic property "value"; absent counts as 0.
unsigned regVal(QSharedPointer<Register> reg);
void setRegVal(QSharedPointer<Register> reg, unsigned value);
// Reads the register from the PHY and stores the value; false (value untouched) when the read failed.
QFuture<bool> readRegister(QSharedPointer<Register> reg);
// Writes the register's cached value to the PHY.
QFuture<bool> writeRegister(QSharedPointer<Register> reg);
// Reads the registers one after another, calling progress(index, count, name) before each; stops at the
// first failure and returns false then. With `cancelled`, the user's input is delivered while a read is
// waited for (a cancel button), and once cancelled() is true no further register is read (false).
bool readRegisters(const QList<QSharedPointer<Register>>& registers,
                   const std::function<void(int, int, const QString&)>& progress,
                   const std::function<bool()>& cancelled = {});

// The "Edit Registers" tab: the register editor frame connected to the PHY of the selected dongle.
class RegEditWidget : public RegisterManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RegEditWidget)

public:
    explicit RegEditWidget(QWidget* parent = nullptr);
    ~RegEditWidget() override = default;

    void enableButtons(bool enabled);

public slots:
    void loadRegisters();
    void selection_changed(bool selected);
    void value_changed(uint32_t val, int id);
    void btn_load_clicked();
    void btn_save_clicked();
    void btn_default_clicked();
    void btn_loadAll_clicked();

private:
    void showAccessError();
    // The Load All dialog's Cancel: breaks off the running read; the registers read so far keep their values.
    void cancelLoadAll();

    WaitProgressDialog m_dialog;
    QPushButton* m_loadAllButton = nullptr;
    QPushButton* m_loadButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_defaultButton = nullptr;
    bool m_loadingAll = false;
    bool m_loadAllCancelled = false;
};
