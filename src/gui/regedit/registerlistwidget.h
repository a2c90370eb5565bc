#pragma once

#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>

#include "regedit/collapsegroupbox.h"
#include "regedit/fixedlistwidget.h"
#include "regedit/listwidget.h"
#include "registers/register.h"

// The registers of a map grouped by their group name: one collapsible box per group, one register
// selected across all groups.
class RegisterListWidget : public FixedListWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RegisterListWidget)

public:
    explicit RegisterListWidget(QWidget* parent = nullptr);
    ~RegisterListWidget() override;

    void addGroup(const QString& name);
    void removeGroup(const QString& name);
    QListWidget* getList(const QString& name) const;
    QListWidget* listAt(int index) const;
    QList<QString> getGroups() const;

    void addRegister(QSharedPointer<Register> reg, bool select);
    void addRegisters(const QList<QSharedPointer<Register>>& registers);
    void removeRegister(QSharedPointer<Register> reg);
    void clearList();

    QSharedPointer<Register> getSelected() const;
    void clearSelection();

    // The registers in the order the list shows them.
    QList<QSharedPointer<Register>> getRegisters() const;

    void setDragDropEnabled(bool enabled);

    void scrollToCurrent(QListWidget* list);
    void selectInNeighbourGroup(ListWidget* list, int direction);

signals:
    void onSelectionChanged(bool selected);
    void onSelectedDoubleClick();

public slots:
    void listRowChanged(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    static ListWidget* groupListOf(QWidget* box);
    ListWidget* groupListAt(QListWidgetItem* groupItem) const;
    void updateGroupSize(QListWidgetItem* groupItem);
    void moveToGroup(QListWidgetItem* item, const QSharedPointer<Register>& reg);

    QListWidgetItem* m_currentItem = nullptr;
    QMap<QString, QListWidgetItem*> m_groupItems;
    QMap<QSharedPointer<Register>, QListWidgetItem*> m_registerItems;
    bool m_dragDropEnabled = false;
    // Where a drag of a whole group may start: the outer row pressed, and the press position.
    int m_pressedGroupRow = -1;
    QPoint m_pressPosition;
};
