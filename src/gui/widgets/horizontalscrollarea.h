#pragma once

#include <QPointer>
#include <QScrollArea>

// Scrolls sideways only; its minimum height follows its content plus the horizontal scroll bar
// while that is shown, so the content is never hidden behind the bar.
class HorizontalScrollArea : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HorizontalScrollArea)

public:
    explicit HorizontalScrollArea(QWidget* parent = nullptr);

    void setToSize(QWidget* content);
    void resizeContents();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    QPointer<QWidget> m_content;  // cleared when the content is destroyed
    bool m_scrollBarShown = false;
};
