/*
 * Fits the minimum height of a scroll area to one content widget, so that it scrolls only
 * sideways. Event filters watch the horizontal scroll bar and the widget passed to setToSize.
 * Their events lead to resizeContents, which combines the content's minimum size hint with the
 * remembered state of the bar.
 */
#include "widgets/horizontalscrollarea.h"

#include <QEvent>
#include <QScrollBar>

HorizontalScrollArea::HorizontalScrollArea(QWidget* parent)
    : QScrollArea(parent)
{
    horizontalScrollBar()->installEventFilter(this);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void HorizontalScrollArea::setToSize(QWidget* content)
{
    if (m_content && m_content != content)
        m_content->removeEventFilter(this);
    m_content = content;
    if (!m_content)
        return;
    m_content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_content->installEventFilter(this);
}

bool HorizontalScrollArea::eventFilter(QObject* object, QEvent* event)
{
    if (object == horizontalScrollBar()) {
        if (event->type() == QEvent::Show) {
            m_scrollBarShown = true;
            resizeContents();
        } else if (event->type() == QEvent::Hide) {
            m_scrollBarShown = false;
            resizeContents();
        }
    } else if (m_content && object == m_content &&
               (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        // A content that changes its height without a new size of its own (wrapped rows) asks for a new layout.
        resizeContents();
    }
    // The events are only observed; the base class still handles them.
    return QScrollArea::eventFilter(object, event);
}

void HorizontalScrollArea::resizeContents()
{
    if (!m_content)
        return;
    // A hint of 40 gives 45, or 60 while a scroll bar 15 high is shown.
    int height = m_content->minimumSizeHint().height() + 5;
    if (m_scrollBarShown)
        height += horizontalScrollBar()->height();
    setMinimumHeight(height);
}
