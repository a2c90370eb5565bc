/*
 * Sets a list's current row to -1 when a mouse press lands where no item lies.
 */
#include "regedit/deselectlistdelegate.h"

#include <QListWidget>
#include <QMouseEvent>

DeselectListDelegate::DeselectListDelegate(QListWidget* list)
    : QObject(list)
    , m_list(list)
{
    m_list->viewport()->installEventFilter(this);
}

bool DeselectListDelegate::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && object == m_list->viewport()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_list->itemAt(mouse->position().toPoint()))
            m_list->setCurrentRow(-1);
    }
    // The event is never consumed, so the list still handles the press itself.
    return false;
}
