#pragma once

#include <QObject>

class QListWidget;

// Clears the current row of a list when the user presses the mouse on the list's empty space.
class DeselectListDelegate : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeselectListDelegate)

public:
    explicit DeselectListDelegate(QListWidget* list);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    QListWidget* m_list;
};
