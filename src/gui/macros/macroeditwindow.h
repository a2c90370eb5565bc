#pragma once

#include "macros/macro.h"
#include "widgets/resizeablewindow.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QUuid>

#include <memory>

class QListWidgetItem;

namespace Ui {
class MacroEditWindow;
}

// The window in which the user creates, renames, removes and reorders macros and edits their
// actions. The rows of the lists are the working state; "Save" writes all macros to the macro file
// and emits saved(). Closing the window (Exit, Escape, the close button) with changes not saved asks
// whether to save them, and removing a macro with changes not saved asks first. Number fields take
// decimal and 0x hexadecimal input, and only what fits a macro action. Besides reads, writes and delays the
// user adds the masked compare and the poll step (until the bits of a mask equal a value, within a time-out).
class MacroEditWindow : public ResizeableWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MacroEditWindow)

public:
    explicit MacroEditWindow(QWidget* parent = nullptr);
    ~MacroEditWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;

signals:
    void saved();

private slots:
    void on_btn_create_clicked();
    void on_btn_save_clicked();
    void on_pb_select_clicked();
    void on_pb_delete_clicked();
    void on_actionClose_triggered();
    void on_lw_macros_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);
    void on_lw_actions_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);
    void on_btn_add_action_clicked();
    void on_pb_macros_remove_clicked();
    void on_le_name_textChanged(const QString& text);
    void on_cb_use_value_stateChanged(int state);
    void on_cb_clause_currentIndexChanged(int index);
    void on_cb_operation_currentIndexChanged(int index);
    void on_sb_delay_valueChanged(int value);
    void on_sb_value_valueChanged(int value);
    void on_sb_address_valueChanged(int value);
    void on_sb_selector_valueChanged(int value);
    void on_sb_mask_valueChanged(int value);
    void on_sb_timeout_valueChanged(int value);

private:
    // A macro as the user would save it.
    struct MacroState
    {
        QUuid id;
        QString name;
        QList<Macro::Data> actions;
        friend bool operator==(const MacroState&, const MacroState&) = default;
    };

    void loadFile();
    // Writes all macros to the macro file; false (after telling the user) when that failed.
    bool save();
    // The macros of the rows as they would be saved, the action rows counted for the selected macro.
    QList<MacroState> workingState() const;
    QList<Macro::Data> actionRows() const;
    bool hasUnsavedChanges() const;
    // Whether the macro of `macroItem` is new or differs from the file.
    bool isUnsaved(QListWidgetItem* macroItem) const;
    // Writes the action rows, in row order, into the macro of `macroItem`.
    void saveMacroItem(QListWidgetItem* macroItem);
    // Shows the selected action in the widgets; never changes the action.
    void displayActionValues();
    void updateVisibility();
    // Renews the text of the selected action's row after a change of the action.
    void actionChanged();
    bool clauseUsesSelector(int index) const;
    // The operation chosen in cb_operation (its item data), -1 for none.
    int shownOperation() const;
    // Selects Clause 45 or Clause 22 in cb_clause.
    void showClause(bool clause45);
    bool isRegisterAction() const;

    std::unique_ptr<Ui::MacroEditWindow> ui;
    QListWidgetItem* m_currentMacroItem = nullptr;
    QSharedPointer<Macro> m_currentMacro;
    QListWidgetItem* m_currentActionItem = nullptr;
    QSharedPointer<Macro::Data> m_currentAction;
    QList<MacroState> m_saved;  // the macros as the file holds them: at opening or after the last save
};
