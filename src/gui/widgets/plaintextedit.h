#pragma once

#include <QPlainTextEdit>

// A multi-line text field that reports the end of an edit like a line edit: onEditingFinished is
// emitted when the field loses the focus after its text changed.
class PlainTextEdit : public QPlainTextEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlainTextEdit)

public:
    explicit PlainTextEdit(QWidget* parent = nullptr);

    void setText(const QString& text);

    // Four lines: a form that lays out at its preferred height (a scrolling one) keeps room for the rest; with
    // room to spare the field grows.
    QSize sizeHint() const override;

signals:
    void onEditingFinished();

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool m_changed = false;
};
