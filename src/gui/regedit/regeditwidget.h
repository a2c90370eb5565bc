#pragma once

#include "regedit/registermanager.h"
#include "ui/waitprogressdialog.h"

#include <QFuture>
#include <QList>
#include <QSharedPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QPushButton;

// The value last read or edited for a register on the selected dongle, kept in its dynamic property "value";
// absent while the register was not read (counts as 0 for regVal). Beside it, the property "valueNote": why
// there is no value, or, with a value, why it was not written.
unsigned regVal(QSharedPointer<Register> reg);
bool hasRegVal(QSharedPointer<Register> reg);
// Sets the value and clears the note.
void setRegVal(QSharedPointer<Register> reg, unsigned value);
// No value any more, for the reason given (empty: nothing was read from the selected dongle yet).
void clearRegVal(QSharedPointer<Register> reg, const QString& reason);
QString regValNote(QSharedPointer<Register> reg);
// Reads the register from the PHY and stores the value. When the read fails, or the dongle was switched
// meanwhile, the register has no value any more (the reason is its note) and the result is false.
QFuture<bool> readRegister(QSharedPointer<Register> reg);
// Writes the register's cached value to the PHY; false at once when it has none. A refused write leaves the
// value, noted with the reason.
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
    // When the editor is built (its list and register frame, bit editor and buttons) and its list filled: at
    // once, or when first needed (the tab shown, its registers asked for, a map loaded) and else once the
    // event loop is idle after the window was first shown, so that a window that opens on another tab shows
    // sooner. Until then it is an empty widget.
    enum class Build {
        Now,
        WhenNeeded,
    };
    explicit RegEditWidget(QWidget* parent = nullptr, Build build = Build::Now);
    ~RegEditWidget() override;
    // The register at an address typed as "c22:20" or "c45:31:0xCA10" (numbers decimal or 0x): the map's register
    // there (left as it is), else an unnamed 16-bit register of that address added to the list (group "Raw
    // addresses") and selected, which loads and saves as any other.
    // Null, with the reason in `error`, for text that is no address.
    QSharedPointer<Register> showAddress(const QString& text, QString* error = nullptr);

    void enableButtons(bool enabled);
    // Builds the editor and fills the register list, unless that was done.
    void ensureBuilt();
    bool isBuilt() const { return m_built; }
    // The registers listed, built first (building does not change what the editor holds, only when).
    QList<QSharedPointer<Register>> getRegisters() const;
    void setVisible(bool visible) override;

public slots:
    void loadRegisters();
    void selection_changed(bool selected);
    void value_changed(uint32_t val, int id);
    void btn_load_clicked();
    void btn_save_clicked();
    void btn_default_clicked();
    void btn_loadAll_clicked();

private:
    // The selected register's value, or that it has none, with the note that goes with it.
    void showSelectedValue();
    // After a switch of dongle (or none): no value shown or kept came from the dongle now selected.
    void forgetValues();
    // "Error occured" with the register's name and address before the reason; `extra` is a line after it.
    void showAccessError(const QSharedPointer<Register>& reg, const QString& reason, const QString& extra = {});
    // The Load All dialog's Cancel: breaks off the running read; the registers read so far keep their values.
    void cancelLoadAll();
    // The dialog of reads and writes, built when first needed.
    WaitProgressDialog& dialog();

    std::unique_ptr<WaitProgressDialog> m_dialog;
    QPushButton* m_loadAllButton = nullptr;
    QPushButton* m_addressButton = nullptr;
    QPushButton* m_loadButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_defaultButton = nullptr;
    // Set while showSelectedValue puts a stored value on screen: that is no edit.
    bool m_showing = false;
    bool m_loadingAll = false;
    bool m_built = false;
    bool m_loadAllCancelled = false;
};
