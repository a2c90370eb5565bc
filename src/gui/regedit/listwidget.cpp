#include "regedit/listwidget.h"

#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>

#include "widgets/signalblocker.h"

namespace {

constexpr int kListFrameExtra = 4;

}  // namespace

ListWidget::ListWidget(QWidget* parent)
    : FixedListWidget(parent)
{
    setMaximumHeight(0);
    connect(model(), &QAbstractItemModel::rowsInserted, this, &ListWidget::rowsAdded);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, &ListWidget::rowCountChanged);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDefaultDropAction(Qt::TargetMoveAction);
    setStyleSheet(QStringLiteral("QListWidget{border : 0px;}"));
}

ListWidget::~ListWidget()
{
    model()->disconnect(this);
}

void ListWidget::setDragDropEnabled(bool enabled)
{
    setDragEnabled(enabled);
    setDragDropMode(enabled ? QAbstractItemView::InternalMove : QAbstractItemView::NoDragDrop);
}

void ListWidget::rowsAdded(const QModelIndex& /*parent*/, int first, int last)
{
    const QSize hint = m_rowHeight < 0 ? QSize() : QSize(0, m_rowHeight);
    for (int row = first; row <= last; ++row) {
        if (QListWidgetItem* rowItem = item(row))
            rowItem->setSizeHint(hint);
    }
    rowCountChanged();
}

void ListWidget::rowCountChanged()
{
    const int rows = count();
    const int height = rows == 0 ? 0 : rows * m_rowHeight + kListFrameExtra;
    setMinimumHeight(height);
    setMaximumHeight(height);
    emit onRowCountChanged();
}

void ListWidget::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier && currentRow() >= 0) {
        if (event->key() == Qt::Key_Down && currentRow() == count() - 1) {
            emit onNavigateOut(1);
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Up && currentRow() == 0) {
            emit onNavigateOut(-1);
            event->accept();
            return;
        }
    }
    FixedListWidget::keyPressEvent(event);
}

// A list without a current row that gets the focus from the keyboard (Tab) would make its first row
// current, and with it select that row's register: focus alone must never change the selected
// register. The arrow keys still make a row current (the first one, when there is none).
void ListWidget::focusInEvent(QFocusEvent* event)
{
    if (currentRow() >= 0) {
        FixedListWidget::focusInEvent(event);
        return;
    }
    SignalBlocker blocker(this);
    FixedListWidget::focusInEvent(event);
    if (currentRow() >= 0)
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}
