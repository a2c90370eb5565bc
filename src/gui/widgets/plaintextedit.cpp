#include "widgets/plaintextedit.h"

PlainTextEdit::PlainTextEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
    connect(
        this, &QPlainTextEdit::textChanged, this, [this] { m_changed = true; }, Qt::DirectConnection);
}

void PlainTextEdit::setText(const QString& text)
{
    clear();
    appendPlainText(text);
    // Text put in by the program is no edit: leaving the box afterwards reports nothing.
    m_changed = false;
}

void PlainTextEdit::focusOutEvent(QFocusEvent* event)
{
    if (m_changed) {
        m_changed = false;
        emit onEditingFinished();
    }
    QPlainTextEdit::focusOutEvent(event);
}
