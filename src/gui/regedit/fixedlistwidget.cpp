#include "regedit/fixedlistwidget.h"
#include "regedit/deselectlistdelegate.h"

#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>

FixedListWidget::FixedListWidget(QWidget* parent)
    : QListWidget(parent)
{
    new DeselectListDelegate(this);
}

void FixedListWidget::dropEvent(QDropEvent* event)
{
    const QPoint pos = event->position().toPoint();
    QListWidgetItem* target = itemAt(pos);

    // Dropping a row onto itself, or the last row below the end of the list, would make the
    // dragged row vanish.
    if (target == currentItem()) {
        event->ignore();
        endDrop();
        return;
    }
    if (currentRow() == count() - 1 && !target) {
        event->ignore();
        endDrop();
        return;
    }

    // Reordering the list's own rows. A drag from another widget never gets this far in
    // InternalMove mode: the view rejects it when it enters.
    const bool internal = event->source() == this || event->source() == nullptr;
    const bool ownData =
        event->mimeData() && !mimeTypes().isEmpty() && event->mimeData()->hasFormat(mimeTypes().first());
    if (dragDropMode() != QAbstractItemView::InternalMove || !internal || !ownData) {
        QListWidget::dropEvent(event);
        return;
    }

    const int from = currentRow();
    if (from < 0) {
        event->ignore();
        endDrop();
        return;
    }
    int to = count();
    if (target) {
        const QRect rect = visualItemRect(target);
        to = row(target) + (pos.y() > rect.center().y() ? 1 : 0);
    }
    if (to != from && to != from + 1)
        model()->moveRow(QModelIndex(), from, QModelIndex(), to);

    // The row was moved here; the drag source must not remove anything.
    event->setDropAction(Qt::TargetMoveAction);
    event->accept();
    endDrop();
}

// Rows are only ever moved by the drop handler above; whatever the drag reports when it ends, the
// source removes nothing.
void FixedListWidget::startDrag(Qt::DropActions /*supportedActions*/)
{
    QListWidgetItem* dragged = currentItem();
    if (!dragged)
        return;
    QMimeData* data = model()->mimeData({indexFromItem(dragged)});
    if (!data)
        return;
    const QRect rect = visualItemRect(dragged);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(viewport()->grab(rect));
    drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - rect.topLeft());
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

// What the view does at the end of a drop it handles itself.
void FixedListWidget::endDrop()
{
    stopAutoScroll();
    setState(QAbstractItemView::NoState);
    viewport()->update();
}
