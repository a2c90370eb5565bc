#pragma once

#include <QGroupBox>
#include <QList>
#include <QListWidget>
#include <QMap>
#include <QSharedPointer>
#include <QString>

#include "registers/register.h"

class QDropEvent;

// Clears the current row of a list when the user presses the mouse on the list's empty space.
class DeselectListDelegate : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeselectListDelegate)

public:
    explicit DeselectListDelegate(QListWidget* list);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    QListWidget* m_list;
};

// A list whose drops cannot make the dragged row vanish, and whose empty space deselects.
// An internal move (the list's own rows reordered by dragging) is done by the drop, through the
// model's row move, so an item keeps its data and its item widget; the drag itself never removes
// a row.
class FixedListWidget : public QListWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FixedListWidget)

public:
    explicit FixedListWidget(QWidget* parent = nullptr);

protected:
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void endDrop();
};

// The list of one group: as high as its rows (it never scrolls itself), and the arrow keys leave
// it at its first and last row.
class ListWidget : public FixedListWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ListWidget)

public:
    explicit ListWidget(QWidget* parent = nullptr);
    ~ListWidget() override;

    void setDragDropEnabled(bool enabled);

signals:
    void onRowCountChanged();
    // Up on the first row (-1) or Down on the last row (1).
    void onNavigateOut(int direction);

public slots:
    void rowsAdded(const QModelIndex& parent, int first, int last);
    void rowCountChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_rowHeight = 20;
};

// A checkable group box that folds its content away when unchecked; the check indicator is an
// arrow.
class CollapseGroupBox : public QGroupBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CollapseGroupBox)

public:
    explicit CollapseGroupBox(QWidget* parent = nullptr);

    void enableInterraction(bool enabled);

signals:
    void onResize();

public slots:
    void setCollapsed(bool collapsed);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool m_interactionEnabled = true;
};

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

    QList<QSharedPointer<Register>> getRegisters() const;
    QList<QSharedPointer<Register>> getOrderedRegisters() const;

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
