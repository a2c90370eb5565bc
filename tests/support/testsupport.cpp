/*
 * Registers the compiled-in resources and imitates a drop inside an item view with events sent by
 * hand. The drop takes two steps: a drag enter, which a temporary event filter accepts in the
 * viewport's place, then the drop itself at the same point.
 */
#include "testsupport.h"

#include "coresupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

// Stays outside the namespaces, as Q_INIT_RESOURCE cannot be used inside one.
static void initGuiLibraryResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

// Takes the entry of a drag on a viewport, as the platform's drag manager does when the drag comes from the
// view itself.
class DragEntry : public QObject
{
protected:
    bool eventFilter(QObject* /*object*/, QEvent* event) override
    {
        if (event->type() != QEvent::DragEnter)
            return false;
        static_cast<QDragEnterEvent*>(event)->acceptProposedAction();
        return true;
    }
};

}  // namespace

namespace testsupport {

void initResources()
{
    initCoreResources();
    initGuiLibraryResources();
}

bool dropAt(QAbstractItemView* view, QPoint pos)
{
    QMimeData mime;
    mime.setData(QStringLiteral("application/x-qabstractitemmodeldatalist"), QByteArray());
    {
        DragEntry entry;
        view->viewport()->installEventFilter(&entry);
        QDragEnterEvent enter(pos, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        view->viewport()->removeEventFilter(&entry);
        if (!enter.isAccepted())
            return false;
    }
    QDropEvent drop(QPointF(pos), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Cleared first, so that a true result can only come from the handling of the event.
    drop.setAccepted(false);
    QApplication::sendEvent(view->viewport(), &drop);
    return drop.isAccepted();
}

}  // namespace testsupport
