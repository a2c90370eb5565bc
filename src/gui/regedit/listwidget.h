#pragma once

#include "regedit/fixedlistwidget.h"

// The list of one group: as high as its rows (it never scrolls itself), and the arrow keys leave
// it at its first and last row.
class ListWidget : public FixedListWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ListWidget)

public:
    explicit ListWidget(QWidget* parent = nullptr);
    ~ListWidget() override;

    void setDragDropEnabled(bool enabled);

signals:
    void onRowCountChanged();
    // Up on the first row (-1) or Down on the last row (1).
    void onNavigateOut(int direction);

public slots:
    void rowsAdded(const QModelIndex& parent, int first, int last);
    void rowCountChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    int m_rowHeight = 20;
};
