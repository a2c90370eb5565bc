#pragma once

#include <QList>
#include <QListWidgetItem>
#include <QString>
#include <utility>
#include <memory>

#include "widgets/resizeablewindow.h"

namespace Ui {
class GroupListWindow;
}

// One group name in the group manager: the name it had when the window opened (null for a group
// added in the window) and the name it has now, which is also its display text.
class GroupListItem : public QListWidgetItem
{
public:
    GroupListItem(const QString& name, QListWidget* list, bool isNew);

    const QString& getOrigName() const { return m_origName; }
    const QString& getNewName() const { return m_newName; }
    void setName(const QString& name);
    bool isNew() const { return m_origName.isNull(); }
    bool isRenamed() const { return !isNew() && m_origName != m_newName; }

private:
    QString m_origName;
    QString m_newName;
};

// The group manager: the user adds, renames and deletes group names; "Save" reports what changed
// through onSave and the result getters, and closes the window (which deletes itself).
class GroupListWindow : public ResizeableWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GroupListWindow)

public:
    GroupListWindow(const QList<QString>& groups, QWidget* parent = nullptr);
    ~GroupListWindow() override;

    // All names in list order.
    QList<QString> getItems() const;
    // The names of the groups added in this window.
    QList<QString> getAdded() const;
    // (initial name, new name) of every renamed group, in list order.
    QList<std::pair<QString, QString>> getRenamed() const;
    // The initial names of the deleted groups, in the order of deletion.
    QList<QString> getRemoved() const { return m_removed; }

    // False, after a warning, when an item other than `except` is already named `name`.
    bool checkDuplicate(const QString& name, const GroupListItem* except);

signals:
    void onSave();

private slots:
    void on_btn_add_clicked();
    void on_btn_rename_clicked();
    void on_btn_del_clicked();
    void on_btn_save_clicked();
    void on_btn_close_clicked();
    void on_listWidget_currentRowChanged(int currentRow);

private:
    QList<GroupListItem*> items() const;

    std::unique_ptr<Ui::GroupListWindow> m_ui;
    QList<QString> m_removed;
};
