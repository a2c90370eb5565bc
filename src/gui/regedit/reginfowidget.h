#pragma once

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QWidget>
#include <memory>

#include "registers/register.h"

namespace Ui {
class RegInfoWidget;
}

// The information form of the selected register: a read-only summary (plain mode), or the form
// that edits the register object directly (editable mode).
class RegInfoWidget : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RegInfoWidget)

public:
    explicit RegInfoWidget(bool editable, QWidget* parent = nullptr);
    ~RegInfoWidget() override;

    void setRegister(QSharedPointer<Register> reg);
    // The group names offered by the group box (editable mode only).
    void setGroups(const QList<QString>& groups);

signals:
    void onManageGroupsClicked();
    void onMapClicked();

private slots:
    void on_le_e_name_editingFinished();
    void on_cb_e_group_currentIndexChanged(int index);
    void on_cb_e_type_currentIndexChanged(int index);
    void on_sb_e_address_valueChanged(int value);
    void on_sb_e_selector_valueChanged(int value);
    void on_cb_e_width_currentIndexChanged(int index);
    void on_cb_e_internal_toggled(bool checked);
    void editableTextAreaEdit();

private:
    void setPlainValues();
    void setDefaultPlainValues();
    void setEditableValues();
    void setDefaultEditableValues();
    void setPlainSelectorVisible(bool visible);
    void setEditableSelectorVisible(bool visible);
    // Makes the register's group the current item of the group box.
    void showGroup();

    std::unique_ptr<Ui::RegInfoWidget> m_ui;
    QSharedPointer<Register> m_register;
    bool m_editable;
};
