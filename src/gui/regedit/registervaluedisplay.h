#pragma once

#include <QGroupBox>
#include <QList>
#include <QMap>
#include <QString>
#include <utility>

class QFormLayout;
class QLabel;
class QLineEdit;

// The "Values" box: one labelled line edit per number base, linked by the frame to a bit editor.
class RegisterValueDisplay : public QGroupBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RegisterValueDisplay)

public:
    explicit RegisterValueDisplay(QWidget* parent);
    // One line edit per (base, label) pair, in list order.
    RegisterValueDisplay(const QList<std::pair<unsigned, QString>>& bases, QWidget* parent);

    // A new line edit as form row with the label, stored under the base (replacing an earlier one in
    // the map; the earlier row stays).
    QLineEdit* addLineEdit(const QString& label, unsigned base);
    const QMap<unsigned, QLineEdit*>& getLineEdits() const { return m_lineEdits; }
    void setName(const QString& name);

    // A line under the edits that says what the shown value is not ("Not read: ...", "Not written: ...");
    // hidden when empty.
    void setNote(const QString& note);
    QString note() const;

private:
    QFormLayout* m_layout;
    QMap<unsigned, QLineEdit*> m_lineEdits;
    QLabel* m_note;
};
