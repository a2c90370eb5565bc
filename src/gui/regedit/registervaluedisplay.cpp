/*
 * Builds a form whose last row is a note, hidden while it has no text. Line edits go in above that
 * row and are also kept in a map by number base, through which other code reaches them. The value
 * itself is not handled here.
 */
#include "regedit/registervaluedisplay.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

RegisterValueDisplay::RegisterValueDisplay(QWidget* parent)
    : QGroupBox(tr("Values"), parent)
    , m_layout(new QFormLayout(this))
    , m_note(new QLabel(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_note->setObjectName(QStringLiteral("lbl_value_note"));
    m_note->setWordWrap(true);
    m_note->setTextFormat(Qt::PlainText);
    m_layout->addRow(m_note);
    // The row exists from the start because addLineEdit counts on it: with the note alone,
    // rowCount() - 1 is 0 and the first edit lands above it.
    m_layout->setRowVisible(m_note, false);
}

RegisterValueDisplay::RegisterValueDisplay(const QList<std::pair<unsigned, QString>>& bases, QWidget* parent)
    : RegisterValueDisplay(parent)
{
    for (const auto& [base, label] : bases)
        addLineEdit(label, base);
}

QLineEdit* RegisterValueDisplay::addLineEdit(const QString& label, unsigned base)
{
    auto* edit = new QLineEdit(this);
    // Above the note, which stays the last row.
    m_layout->insertRow(m_layout->rowCount() - 1, label, edit);
    m_lineEdits.insert(base, edit);
    return edit;
}

void RegisterValueDisplay::setName(const QString& name)
{
    setTitle(name);
}

void RegisterValueDisplay::setNote(const QString& note)
{
    m_note->setText(note);
    m_note->setToolTip(note);
    m_layout->setRowVisible(m_note, !note.isEmpty());
}

QString RegisterValueDisplay::note() const
{
    return m_note->text();
}
