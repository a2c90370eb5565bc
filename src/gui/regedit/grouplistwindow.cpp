/*
 * Edits a list of group names and works out how it differs from the list it was given. Each row
 * keeps its initial name beside its current one, so additions and renames are derived from the
 * rows on request, while deletions are recorded as they happen because their rows are gone. Saving
 * emits onSave before closing, and closing deletes the window, so a receiver should read the
 * results while it handles the signal.
 */
#include "regedit/grouplistwindow.h"

#include <QInputDialog>
#include <QMessageBox>

#include "ui_grouplistwindow.h"

GroupListItem::GroupListItem(const QString& name, QListWidget* list, bool isNew)
    : QListWidgetItem(name, list)
    , m_newName(name)
{
    // A group that existed before keeps a non-null initial name, even an empty one.
    if (!isNew)
        m_origName = name.isNull() ? QStringLiteral("") : name;
}

void GroupListItem::setName(const QString& name)
{
    setText(name);
    m_newName = name;
}

GroupListWindow::GroupListWindow(const QList<QString>& groups, QWidget* parent)
    : ResizeableWindow(typeid(GroupListWindow), parent)
    , m_ui(std::make_unique<Ui::GroupListWindow>())
{
    m_ui->setupUi(this);
    setSize();
    setAttribute(Qt::WA_DeleteOnClose);

    for (const QString& group : groups)
        new GroupListItem(group, m_ui->listWidget, false);
    if (m_ui->listWidget->count() > 0)
        m_ui->listWidget->setCurrentRow(0);
    m_ui->listWidget->setFocus();
}

GroupListWindow::~GroupListWindow() = default;

QList<GroupListItem*> GroupListWindow::items() const
{
    QList<GroupListItem*> list;
    // The cast relies on every row being a GroupListItem, so rows must not be added as plain
    // items.
    for (int row = 0; row < m_ui->listWidget->count(); ++row)
        list.append(static_cast<GroupListItem*>(m_ui->listWidget->item(row)));
    return list;
}

QList<QString> GroupListWindow::getItems() const
{
    QList<QString> names;
    for (const GroupListItem* item : items())
        names.append(item->getNewName());
    return names;
}

QList<QString> GroupListWindow::getAdded() const
{
    QList<QString> names;
    for (const GroupListItem* item : items()) {
        if (item->isNew())
            names.append(item->getNewName());
    }
    return names;
}

QList<std::pair<QString, QString>> GroupListWindow::getRenamed() const
{
    QList<std::pair<QString, QString>> pairs;
    for (const GroupListItem* item : items()) {
        // Only the first and last names count: "A" renamed to "B" and then "C" gives ("A", "C"),
        // and renaming it back to "A" gives no pair. An added group that is renamed shows up only
        // in getAdded(), under its latest name.
        if (item->isRenamed())
            pairs.append({item->getOrigName(), item->getNewName()});
    }
    return pairs;
}

bool GroupListWindow::checkDuplicate(const QString& name, const GroupListItem* except)
{
    for (const GroupListItem* item : items()) {
        // The comparison is case-sensitive and covers only rows still in the list, so a deleted
        // name can be added again and is then reported as both removed and added.
        if (item != except && item->getNewName() == name) {
            QMessageBox::warning(this, QString(), tr("Duplicate group won't be saved"), QMessageBox::Ok);
            return false;
        }
    }
    return true;
}

void GroupListWindow::on_btn_add_clicked()
{
    bool ok = false;
    const QString name = QInputDialog::getText(this, tr("New group"), tr("Group name :"), QLineEdit::Normal,
                                               QStringLiteral("Group"), &ok);
    if (!ok || name.isEmpty() || !checkDuplicate(name, nullptr))
        return;
    new GroupListItem(name, m_ui->listWidget, true);
}

void GroupListWindow::on_btn_rename_clicked()
{
    auto* item = static_cast<GroupListItem*>(m_ui->listWidget->currentItem());
    if (!item)
        return;
    bool ok = false;
    const QString name =
        QInputDialog::getText(this, tr("Rename group"), tr("New name :"), QLineEdit::Normal, item->text(), &ok);
    // Passing the item itself as the exception lets the user confirm its present name without a
    // duplicate warning.
    if (!ok || name.isEmpty() || !checkDuplicate(name, item))
        return;
    item->setName(name);
}

void GroupListWindow::on_btn_del_clicked()
{
    const int row = m_ui->listWidget->currentRow();
    if (row < 0)
        return;
    // takeItem hands ownership to the caller, hence the delete below.
    auto* item = static_cast<GroupListItem*>(m_ui->listWidget->takeItem(row));
    // A group added and deleted in the same session leaves no trace. One renamed from "A" to "B"
    // before deletion is recorded as "A", the name known outside the window.
    if (!item->isNew())
        m_removed.append(item->getOrigName());
    delete item;
}

void GroupListWindow::on_btn_save_clicked()
{
    emit onSave();
    close();
}

void GroupListWindow::on_btn_close_clicked()
{
    close();
}

void GroupListWindow::on_listWidget_currentRowChanged(int currentRow)
{
    m_ui->btn_rename->setEnabled(currentRow != -1);
    m_ui->btn_del->setEnabled(currentRow != -1);
}
