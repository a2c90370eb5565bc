/*
 * Keeps one flag that a text change sets and that losing the focus turns into a single signal.
 */
#include "widgets/plaintextedit.h"

#include <QTextDocument>
#include <QtMath>
#include <algorithm>

PlainTextEdit::PlainTextEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
    connect(
        this, &QPlainTextEdit::textChanged, this, [this] { m_changed = true; }, Qt::DirectConnection);
}

void PlainTextEdit::setText(const QString& text)
{
    // Both calls set the flag through textChanged, so it is reset only after them.
    clear();
    appendPlainText(text);
    // Text put in by the program is no edit: leaving the box afterwards reports nothing.
    m_changed = false;
}

void PlainTextEdit::focusOutEvent(QFocusEvent* event)
{
    if (m_changed) {
        // Reset before the signal, so a handler that moves the focus again does not cause a second
        // report.
        m_changed = false;
        emit onEditingFinished();
    }
    QPlainTextEdit::focusOutEvent(event);
}

QSize PlainTextEdit::sizeHint() const
{
    constexpr int kLines = 4;
    QSize hint = QPlainTextEdit::sizeHint();
    const int margins = 2 * (frameWidth() + qCeil(document()->documentMargin()));
    hint.setHeight(std::min(hint.height(), fontMetrics().lineSpacing() * kLines + margins));
    return hint;
}
