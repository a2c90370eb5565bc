#include "widgets/afterfirstshow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace {

// Watches the application's events for the first expose of the widget's window; a child of the widget, so
// that it goes with it.
class FirstExposeStep : public QObject
{
public:
    FirstExposeStep(QWidget* widget, std::function<void()> step)
        : QObject(widget)
        , m_widget(widget)
        , m_step(std::move(step))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Expose) {
            const QWindow* window = m_widget->window()->windowHandle();
            if (object == window && window->isExposed()) {
                QCoreApplication::instance()->removeEventFilter(this);
                // Queued: after the expose and the first paint have been handled.
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        const std::function<void()> step = std::move(m_step);
                        deleteLater();
                        step();
                    },
                    Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    QWidget* m_widget;
    std::function<void()> m_step;
};

}  // namespace

void runAfterFirstShow(QWidget* widget, std::function<void()> step)
{
    new FirstExposeStep(widget, std::move(step));
}
