/*
 * Makes a QListWidget whose rows are item widgets present those widgets to assistive technology.
 * Marking a list sets a dynamic property on it and installs one accessibility factory; when Qt
 * asks for the list's interface, the factory looks for that property. The interface works out its
 * children from the list at each call, so added or removed rows need no notice.
 */
#include "itemwidgetlist.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QListWidget>

namespace {

constexpr char kProperty[] = "tarvikItemWidgetList";

class ItemWidgetListAccessible : public QAccessibleWidget
{
public:
    explicit ItemWidgetListAccessible(QListWidget* list)
        : QAccessibleWidget(list, QAccessible::List)
    {}

    int childCount() const override { return int(rows().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> widgets = rows();
        return index >= 0 && index < widgets.size() ? QAccessible::queryAccessibleInterface(widgets.at(index))
                                                    : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child == nullptr)
            return -1;
        return int(rows().indexOf(qobject_cast<QWidget*>(child->object())));
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (QWidget* row : rows()) {
            if (row->isVisible() && QRect(row->mapToGlobal(QPoint(0, 0)), row->size()).contains(x, y))
                return QAccessible::queryAccessibleInterface(row);
        }
        return nullptr;
    }

private:
    QList<QWidget*> rows() const
    {
        QList<QWidget*> widgets;
        const auto* list = static_cast<const QListWidget*>(widget());
        // Items without a widget are skipped, so a child index is not a row number: with widgets
        // in rows 0 and 2, row 2 is child 1.
        for (int i = 0; i < list->count(); ++i) {
            if (QWidget* row = list->itemWidget(list->item(i)))
                widgets.append(row);
        }
        return widgets;
    }
};

QAccessibleInterface* itemWidgetListFactory(const QString&, QObject* object)
{
    auto* list = qobject_cast<QListWidget*>(object);
    if (list != nullptr && list->property(kProperty).toBool())
        return new ItemWidgetListAccessible(list);
    // Null lets Qt try its other factories, so an unmarked list keeps its usual interface.
    return nullptr;
}

}  // namespace

void markItemWidgetList(QListWidget* list)
{
    static const bool installed = [] {
        QAccessible::installFactory(itemWidgetListFactory);
        return true;
    }();
    Q_UNUSED(installed);
    list->setProperty(kProperty, true);
}
