/*
 * Shows registers in a list of lists: each outer row carries a collapsible group box, and the box
 * holds an inner list with one item per register. One map leads from group name to outer row,
 * another from register to inner item, and both must change together with the widgets. The inner
 * lists share a single selection, m_currentItem: their row changes arrive in listRowChanged, which
 * clears the group left behind and emits onSelectionChanged. Code that rearranges rows blocks an
 * inner list's signals first, so that passing states are not reported as selections.
 */
#include "regedit/registerlistwidget.h"
#include "widgets/itemwidgetlist.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include "widgets/signalblocker.h"

namespace {

constexpr int kGroupTitleSpace = 16;    // top margin of a group box's layout, room for its title
constexpr int kMinGroupRowHeight = 28;  // smallest outer row, also for a collapsed group

}  // namespace

RegisterListWidget::RegisterListWidget(QWidget* parent)
    : FixedListWidget(parent)
{
    // The selection lives in the inner lists; outer rows become selectable only while dragging is
    // enabled.
    setSelectionMode(QAbstractItemView::NoSelection);
    // A row is as tall as a whole group, and scrollToCurrent adds pixel distances to the scroll
    // bar's value, which is right only in this mode.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDefaultDropAction(Qt::TargetMoveAction);
    markItemWidgetList(this);
}

RegisterListWidget::~RegisterListWidget()
{
    // The registers outlive this list; the group lists go with it.
    for (auto it = m_registerItems.cbegin(); it != m_registerItems.cend(); ++it)
        disconnect(it.key().data(), nullptr, this, nullptr);
    // The boxes and lists are child widgets, destroyed by the base class after this class's
    // members are gone. Without the filter and connections they can no longer call into those
    // members.
    for (QListWidgetItem* groupItem : std::as_const(m_groupItems)) {
        if (QWidget* box = itemWidget(groupItem))
            box->removeEventFilter(this);
        if (ListWidget* list = groupListAt(groupItem)) {
            list->disconnect(this);
            list->blockSignals(true);
        }
    }
}

// Relies on addGroup putting the list into the box's layout as its first item. Gives null for a
// missing box, an empty layout or another kind of widget.
ListWidget* RegisterListWidget::groupListOf(QWidget* box)
{
    if (!box || !box->layout() || box->layout()->count() == 0)
        return nullptr;
    return qobject_cast<ListWidget*>(box->layout()->itemAt(0)->widget());
}

ListWidget* RegisterListWidget::groupListAt(QListWidgetItem* groupItem) const
{
    return groupItem ? groupListOf(itemWidget(groupItem)) : nullptr;
}

void RegisterListWidget::updateGroupSize(QListWidgetItem* groupItem)
{
    QWidget* box = itemWidget(groupItem);
    if (!box)
        return;
    // Drops the cached layout size, so that the hint below counts rows just added or removed.
    if (box->layout())
        box->layout()->invalidate();
    // The height follows the box; the width is left to the list, so that a narrow list does not
    // cut the boxes off on the right (it never scrolls sideways).
    const QSize hint = box->sizeHint();
    // A box asking for 20 pixels still gets a row of 28; one asking for 100 gets 100.
    groupItem->setSizeHint(QSize(0, qMax(hint.height(), kMinGroupRowHeight)));
}

// Does nothing for a known name, so callers may use it to make sure that a group exists. The name
// is both the map key and the box title; the title is read back later to remove an emptied group,
// so the two must stay equal.
void RegisterListWidget::addGroup(const QString& name)
{
    if (m_groupItems.contains(name))
        return;

    auto* box = new CollapseGroupBox(this);
    box->setObjectName(name);
    box->setTitle(name);
    box->setChecked(true);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, kGroupTitleSpace, 0, 0);

    // The list goes into the box before the box becomes the row's widget, so that it is shown
    // with the box and counted in the box's size.
    auto* list = new ListWidget(box);
    list->setDragDropEnabled(m_dragDropEnabled);
    layout->addWidget(list);

    auto* groupItem = new QListWidgetItem(this);
    // The item must already be in the list to receive a widget, and updateGroupSize finds the box
    // through the item, so it comes after this.
    setItemWidget(groupItem, box);
    box->installEventFilter(this);
    updateGroupSize(groupItem);

    m_groupItems.insert(name, groupItem);

    // The size handlers hold a bare pointer to the outer item. Removal therefore disconnects the
    // list and deletes the box before the item goes.
    connect(box, &QGroupBox::toggled, this, [this, groupItem] { updateGroupSize(groupItem); });
    connect(list, &ListWidget::onRowCountChanged, this, [this, groupItem] { updateGroupSize(groupItem); });
    connect(list, &QListWidget::currentRowChanged, this, &RegisterListWidget::listRowChanged);
    connect(list, &ListWidget::onNavigateOut, this,
            [this, list](int direction) { selectInNeighbourGroup(list, direction); });
    connect(list, &QListWidget::itemDoubleClicked, this, &RegisterListWidget::onSelectedDoubleClick);
}

void RegisterListWidget::removeGroup(const QString& name)
{
    const auto found = m_groupItems.find(name);
    if (found == m_groupItems.end())
        return;
    QListWidgetItem* groupItem = found.value();
    ListWidget* list = groupListAt(groupItem);
    m_groupItems.erase(found);

    // The pointer is reset before the signal, so a handler that calls getSelected gets null and
    // not a register of the vanishing group.
    if (m_currentItem && m_currentItem->listWidget() == list) {
        m_currentItem = nullptr;
        emit onSelectionChanged(false);
    }

    // Registers still shown in this group lose their rows with it.
    for (auto it = m_registerItems.begin(); it != m_registerItems.end();) {
        if (it.value()->listWidget() == list) {
            disconnect(it.key().data(), nullptr, this, nullptr);
            it = m_registerItems.erase(it);
        } else {
            ++it;
        }
    }

    if (list) {
        list->disconnect(this);
        list->blockSignals(true);
    }
    // Deleting the box takes the inner list and its items along. takeItem hands the outer item to
    // the caller, hence the second delete.
    delete itemWidget(groupItem);
    delete takeItem(row(groupItem));
}

// An unknown name yields a null item from the map and so a null list.
QListWidget* RegisterListWidget::getList(const QString& name) const
{
    return groupListAt(m_groupItems.value(name));
}

QListWidget* RegisterListWidget::listAt(int index) const
{
    return groupListAt(item(index));
}

// The order is that of the map, not that of the rows on screen.
QList<QString> RegisterListWidget::getGroups() const
{
    return m_groupItems.keys();
}

void RegisterListWidget::addRegister(QSharedPointer<Register> reg, bool select)
{
    if (!reg)
        return;
    addGroup(reg->getGroup());
    QListWidget* list = getList(reg->getGroup());

    auto* regItem = new QListWidgetItem(reg->getName());
    // The item keeps its own shared pointer, from which getSelected and getRegisters read the
    // register back.
    regItem->setData(Qt::UserRole, QVariant::fromValue(reg));
    list->addItem(regItem);
    m_registerItems.insert(reg, regItem);

    // The handlers look the item up when they run, so they never reach a deleted item.
    Register* raw = reg.data();
    connect(raw, &Register::onNameChanged, this, [this, raw] {
        for (auto it = m_registerItems.cbegin(); it != m_registerItems.cend(); ++it) {
            if (it.key().data() == raw)
                it.value()->setText(raw->getName());
        }
    });
    connect(raw, &Register::onGroupChanged, this, [this, raw] {
        for (auto it = m_registerItems.cbegin(); it != m_registerItems.cend(); ++it) {
            if (it.key().data() == raw) {
                // The search ends with the move, which may remove the emptied group and walk this
                // same map.
                moveToGroup(it.value(), it.key());
                return;
            }
        }
    });

    if (select) {
        // The row change reaches listRowChanged, which sets m_currentItem, clears the previous
        // group and emits the signal.
        list->setCurrentRow(list->count() - 1);
        list->setFocus();
    }
}

// Carries the same item over to the list of the register's new group, so the pointers in
// m_registerItems and m_currentItem stay valid. Listeners hear nothing, as the selected register
// remains the same.
void RegisterListWidget::moveToGroup(QListWidgetItem* regItem, const QSharedPointer<Register>& reg)
{
    QListWidget* oldList = regItem->listWidget();
    if (!oldList)
        return;
    const bool wasCurrent = regItem == m_currentItem;
    // Taking out the current item would make the old list select a neighbour and report it.
    // Without a current row and with signals blocked, neither happens.
    if (wasCurrent) {
        SignalBlocker blocker(oldList);
        oldList->setCurrentRow(-1);
    }

    addGroup(reg->getGroup());
    QListWidget* newList = getList(reg->getGroup());
    if (newList != oldList) {
        oldList->takeItem(oldList->row(regItem));
        newList->addItem(regItem);
        // By now the item belongs to the new list, so removeGroup neither drops its map entry nor
        // treats it as the lost selection.
        if (oldList->count() == 0) {
            if (auto* box = qobject_cast<QGroupBox*>(oldList->parentWidget()))
                removeGroup(box->title());
        }
    }

    if (wasCurrent) {
        SignalBlocker blocker(newList);
        newList->setCurrentItem(regItem);
        newList->setFocus();
    }
}

void RegisterListWidget::addRegisters(const QList<QSharedPointer<Register>>& registers)
{
    for (const QSharedPointer<Register>& reg : registers)
        addRegister(reg, false);
}

// The parameter is a copy on purpose useful here: it keeps the register alive while the map entry
// and the item, which hold their own references, are destroyed.
void RegisterListWidget::removeRegister(QSharedPointer<Register> reg)
{
    const auto found = m_registerItems.find(reg);
    if (found == m_registerItems.end())
        return;
    QListWidgetItem* regItem = found.value();
    QListWidget* list = regItem->listWidget();
    const int row = list->currentRow();
    const bool wasCurrent = regItem == m_currentItem;

    disconnect(reg.data(), nullptr, this, nullptr);
    m_registerItems.erase(found);
    if (wasCurrent) {
        // Without a current row the list does not move the selection on its own.
        SignalBlocker blocker(list);
        list->setCurrentRow(-1);
        m_currentItem = nullptr;
    }
    delete regItem;

    if (list->count() == 0) {
        // m_currentItem is already null, so removeGroup does not report the lost selection a
        // second time.
        if (wasCurrent)
            emit onSelectionChanged(false);
        if (auto* box = qobject_cast<QGroupBox*>(list->parentWidget()))
            removeGroup(box->title());
    } else if (wasCurrent) {
        // Selects the row above: after removing row 2, row 1; after removing row 0, the new row 0.
        // The current row was reset to -1, so even row 0 counts as a change and reaches
        // listRowChanged.
        list->setCurrentRow(row <= 0 ? 0 : row - 1);
        list->setFocus();
    }
}

void RegisterListWidget::clearList()
{
    for (auto it = m_registerItems.cbegin(); it != m_registerItems.cend(); ++it)
        disconnect(it.key().data(), nullptr, this, nullptr);
    m_registerItems.clear();

    for (QListWidgetItem* groupItem : std::as_const(m_groupItems)) {
        if (ListWidget* list = groupListAt(groupItem)) {
            list->disconnect(this);
            list->blockSignals(true);
        }
        // itemWidget finds the box through its row, so the boxes go before clear() removes the
        // rows.
        delete itemWidget(groupItem);
    }
    m_groupItems.clear();
    clear();

    m_currentItem = nullptr;
    // Sent last, when maps and pointer are empty, and also when nothing was selected.
    emit onSelectionChanged(false);
}

QSharedPointer<Register> RegisterListWidget::getSelected() const
{
    if (!m_currentItem)
        return {};
    return m_currentItem->data(Qt::UserRole).value<QSharedPointer<Register>>();
}

void RegisterListWidget::clearSelection()
{
    if (m_currentItem) {
        if (QListWidget* list = m_currentItem->listWidget()) {
            // Unblocked, the reset to -1 would run listRowChanged and emit the same signal twice.
            SignalBlocker blocker(list);
            list->clearSelection();
            list->setCurrentRow(-1);
        }
    }
    m_currentItem = nullptr;
    emit onSelectionChanged(false);
}

// In the list's order, group by group: the order the user sees, the same in every run (the items' map is ordered
// by where the registers happen to be in memory).
QList<QSharedPointer<Register>> RegisterListWidget::getRegisters() const
{
    QList<QSharedPointer<Register>> registers;
    for (int outer = 0; outer < count(); ++outer) {
        QListWidget* list = listAt(outer);
        if (!list)
            continue;
        for (int row = 0; row < list->count(); ++row)
            registers.append(list->item(row)->data(Qt::UserRole).value<QSharedPointer<Register>>());
    }
    return registers;
}

void RegisterListWidget::setDragDropEnabled(bool enabled)
{
    // Remembered for groups that addGroup creates later.
    m_dragDropEnabled = enabled;
    for (QListWidgetItem* groupItem : std::as_const(m_groupItems)) {
        if (ListWidget* list = groupListAt(groupItem))
            list->setDragDropEnabled(enabled);
    }
    setDragEnabled(enabled);
    setDragDropMode(enabled ? QAbstractItemView::InternalMove : QAbstractItemView::NoDragDrop);
    // A drag carries the selected rows, so mouseMoveEvent needs the outer list to accept a
    // selection before it calls startDrag.
    setSelectionMode(enabled ? QAbstractItemView::SingleSelection : QAbstractItemView::NoSelection);
}

void RegisterListWidget::mousePressEvent(QMouseEvent* event)
{
    m_pressPosition = event->position().toPoint();
    QListWidgetItem* pressed = itemAt(m_pressPosition);
    m_pressedGroupRow = event->button() == Qt::LeftButton && pressed ? row(pressed) : -1;
    FixedListWidget::mousePressEvent(event);
}

// The rows are the group boxes, which the item view treats as open editors: it would hand a
// drag over them to the box instead of starting it. So a group is dragged from here.
void RegisterListWidget::mouseMoveEvent(QMouseEvent* event)
{
    // The distance is the sum of both axes: with a start distance of 10, a move by 6 and 5 starts
    // the drag, one by 5 and 5 does not.
    if (m_dragDropEnabled && m_pressedGroupRow >= 0 && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - m_pressPosition).manhattanLength() > QApplication::startDragDistance()) {
        const int groupRow = m_pressedGroupRow;
        // Cleared before startDrag, which returns only after the drop, so that one press starts
        // one drag.
        m_pressedGroupRow = -1;
        if (groupRow < count()) {
            setCurrentRow(groupRow);
            startDrag(Qt::MoveAction);
        }
        return;
    }
    FixedListWidget::mouseMoveEvent(event);
}

void RegisterListWidget::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressedGroupRow = -1;
    FixedListWidget::mouseReleaseEvent(event);
}

// Every press on a group box passes here first; one the box keeps for itself (its arrow) must
// not leave an earlier press behind as the start of a drag.
bool RegisterListWidget::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && qobject_cast<CollapseGroupBox*>(object))
        m_pressedGroupRow = -1;
    // The press is not consumed: if the box ignores it, it goes on to mousePressEvent, which
    // records the row anew.
    return FixedListWidget::eventFilter(object, event);
}

// Works only as a slot, since the list is taken from sender().
void RegisterListWidget::listRowChanged(int row)
{
    auto* list = qobject_cast<QListWidget*>(sender());
    if (!list)
        return;
    // A -1 from whichever group clears the common selection. Code that resets a list for other
    // reasons must therefore block its signals, as the step below does for the group left behind.
    if (row == -1) {
        m_currentItem = nullptr;
        emit onSelectionChanged(false);
        return;
    }
    if (m_currentItem && m_currentItem->listWidget() && m_currentItem->listWidget() != list) {
        QListWidget* previous = m_currentItem->listWidget();
        SignalBlocker blocker(previous);
        previous->clearSelection();
        previous->setCurrentRow(-1);
    }
    m_currentItem = list->item(row);
    scrollToCurrent(list);
    emit onSelectionChanged(m_currentItem != nullptr);
}

// Scrolls the outer list just far enough to show the inner list's current item, measured in the
// outer viewport's coordinates.
void RegisterListWidget::scrollToCurrent(QListWidget* list)
{
    QListWidgetItem* current = list ? list->currentItem() : nullptr;
    if (!current)
        return;
    const QRect rect = list->visualItemRect(current);
    const int itemTop = list->viewport()->mapTo(viewport(), rect.topLeft()).y();
    // For a group's first item the top of the box counts, so that scrolling up reveals the title
    // too.
    int top = itemTop;
    if (list->row(current) == 0 && list->parentWidget())
        top = list->parentWidget()->mapTo(viewport(), QPoint(0, 0)).y();

    QScrollBar* bar = verticalScrollBar();
    if (top < 0) {
        // A top of -30 with the bar at 100 moves the bar to 70.
        bar->setValue(bar->value() + top);
        return;
    }
    // Compares the last pixel rows: an item at 290 with height 20 in a viewport of 300 gives 309 -
    // 299, so the bar moves on by 10.
    const int below = (itemTop + rect.height() - 1) - (viewport()->height() - 1);
    if (below > 0)
        bar->setValue(bar->value() + below);
}

// Continues keyboard navigation past the end of a group: a positive direction goes down, a
// negative one up. The starting place is looked up among the rows, as dragging can reorder them.
void RegisterListWidget::selectInNeighbourGroup(ListWidget* list, int direction)
{
    if (direction == 0)
        return;
    int start = -1;
    for (int outer = 0; outer < count(); ++outer) {
        if (listAt(outer) == list) {
            start = outer;
            break;
        }
    }
    if (start < 0)
        return;

    // Empty and collapsed groups are passed over. When no other group is left in that direction,
    // the selection stays where it is.
    for (int outer = start + direction; outer >= 0 && outer < count(); outer += direction) {
        QListWidget* next = listAt(outer);
        if (!next || next->count() == 0)
            continue;
        auto* box = qobject_cast<QGroupBox*>(next->parentWidget());
        if (box && !box->isChecked())
            continue;
        // Going down enters at the first row, going up at the last; listRowChanged then clears the
        // group that was left.
        next->setCurrentRow(direction > 0 ? 0 : next->count() - 1);
        next->setFocus();
        return;
    }
}
