#pragma once

#include "macros/macro.h"
#include "widgets/resizeablewindow.h"

#include <QSharedPointer>
#include <memory>

class QListWidgetItem;

namespace Ui {
class MacroEditWindow;
}

// The window in which the user creates, renames, removes and reorders macros and edits their
// actions. The rows of the lists are the working state; "Save" writes all macros to the macro file
// and emits saved(), "Exit" drops what was not saved.
class MacroEditWindow : public ResizeableWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MacroEditWindow)

public:
    explicit MacroEditWindow(QWidget* parent = nullptr);
    ~MacroEditWindow() override;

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

private:
    void loadFile();
    // Writes the action rows, in row order, into the macro of `macroItem`.
    void saveMacroItem(QListWidgetItem* macroItem);
    // Shows the selected action in the widgets; never changes the action.
    void displayActionValues();
    void updateVisibility();
    // Renews the text of the selected action's row after a change of the action.
    void actionChanged();
    bool clauseUsesSelector(int index) const;
    bool isRegisterAction() const;

    std::unique_ptr<Ui::MacroEditWindow> ui;
    QListWidgetItem* m_currentMacroItem = nullptr;
    QSharedPointer<Macro> m_currentMacro;
    QListWidgetItem* m_currentActionItem = nullptr;
    QSharedPointer<Macro::Data> m_currentAction;
};
