#pragma once

#include "registers/register.h"
#include "registers/registersegment.h"

#include <QGroupBox>
#include <QList>
#include <QSharedPointer>
#include <QString>

#include <optional>

class QFormLayout;

// One pin group of the register map on the home screen: an editor row per pinned bit field and the
// buttons "Read" and "Write". Read shows the fields' values from the PHY; Write reads each register
// again, puts the editors' values into its pinned bits and writes it back. Progress and outcome are
// announced through busy() and finished().
class PinnedGroupBox : public QGroupBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PinnedGroupBox)

public:
    struct Field
    {
        QSharedPointer<Register> reg;
        quint8 lowBit = 0;
        quint8 length = 0;
        QWidget* editor = nullptr;  // QComboBox, QCheckBox or QSpinBox, a child of the box
        QString description;        // the field's description, the editor's tooltip
    };

    explicit PinnedGroupBox(const QString& title, QWidget* parent = nullptr);

    void addField(QSharedPointer<Register> reg, const RegisterSegment& segment);
    // Every editor back to its empty state: first option (or none), unchecked, 0.
    void clear();
    // Every editor shows "not read" (the reason in its tooltip) until a value is shown or the user sets one;
    // write() leaves the bits of such a field as the dongle has them.
    void showNotRead(const QString& reason);
    bool isNotRead(const Field& field) const;
    // Shows a value written by a macro in the fields of the matching register; no device access.
    // A negative selector stands for a Clause 22 access.
    void showWritten(int selector, unsigned address, unsigned value);

    // The distinct registers of the fields, in order of first appearance.
    QList<QSharedPointer<Register>> registers() const;
    const QList<Field>& fields() const { return m_fields; }
    unsigned mask(const Field& field) const;
    void setEditorValue(const Field& field, unsigned value);
    // Empty for a combo box without a current item, and for an editor that shows "not read".
    std::optional<unsigned> editorValue(const Field& field) const;

    // The text as a part of an object name: runs of other characters than A-Z, a-z and 0-9 become
    // one "_", and "_" at either end is dropped.
    static QString objectNamePart(const QString& text);

public slots:
    void read();
    void write();

signals:
    void busy(const QString& text);
    void finished(bool success, const QString& text);

private:
    // The field's bits in a register value.
    unsigned fieldValue(const Field& field, unsigned registerValue) const;
    void markNotRead(const Field& field, const QString& reason);
    // The editor leaves its "not read" state: a value is shown, or the user set one.
    void markShown(const Field& field);

    QFormLayout* m_formLayout;
    QList<Field> m_fields;
};
