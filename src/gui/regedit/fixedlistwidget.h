#pragma once

#include <QListWidget>

class QDropEvent;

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
