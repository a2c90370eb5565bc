/*
 * Tags icon-only push buttons as they are polished, without ever consuming the event.
 */
#include "app/iconbuttonfilter.h"

#include <QEvent>
#include <QPushButton>
#include <QStyle>

bool IconButtonFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Polish)
        return false;
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!button || button->icon().isNull() || !button->text().isEmpty())
        return false;
    if (button->property("iconOnly").isValid())
        return false;
    // Style sheet rules that test a property are matched while polishing, so the button is
    // polished again.
    button->setProperty("iconOnly", true);
    button->style()->unpolish(button);
    button->style()->polish(button);
    return false;
}
