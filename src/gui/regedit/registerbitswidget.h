#pragma once

#include <QFlags>
#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QWidget>
#include <memory>
#include <utility>

#include "registers/register.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpacerItem;
class BitDescriptorWidget;

namespace Ui {
class RegisterBitsWidget;
}

// Options of a bit editor.
enum RegisterBitsFlag : unsigned {
    Editable = 1,         // join buttons between the bits; descriptors show their settings button
    ShowBitNumbers = 2,   // the bit number above each bit button
    ShowDescriptors = 4,  // a descriptor under each bit field
    EditReadOnly = 8,     // while a real register is shown, read-only fields can be edited too
};
Q_DECLARE_FLAGS(RegisterBitsFlags, RegisterBitsFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(RegisterBitsFlags)

// One register as a row of bit buttons, highest bit on the left, each showing 0 or 1; a click flips
// the bit. Above the buttons: the bit numbers and, when editable, join buttons that merge or split
// bit fields; below: one descriptor per field. Keeps a 32-bit value, protects read-only fields and
// mirrors the value into line edits in several number bases, where a value can also be typed.
//
// Grid columns: bit b of a register of width w sits in column 3 + 3 * (w - 1 - b), spanning three
// columns; its label is in the middle one, the join button below it straddles the boundary. Grid rows:
// 0 the bit numbers and join buttons, 1 the bit buttons, 2 the descriptors.
//
// Narrower than one row of all bits, the row wraps into rows of eight bits (kWrappedRowBits), the highest
// bits on top and bit 0 at the right end of the last row: row r of the wrapped editor uses the grid rows
// 3r to 3r + 2, and bit b sits in the column that bit b % 8 has in an editor of eight bits. A field that
// crosses rows shows its descriptor in each of them.
class RegisterBitsWidget : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RegisterBitsWidget)

public:
    // Name of the bool property of a join button: the bits beside it belong to one field.
    static constexpr const char* join_state_property = "joined";

    RegisterBitsWidget(QFlags<RegisterBitsFlag> flags, QWidget* parent);
    ~RegisterBitsWidget() override;

    // Shows reg (null: the placeholder) with the value 0, without emitting.
    void setDescriptionRegister(QSharedPointer<Register> reg);

    // The value limited to the register's width; unless force is set (or EditReadOnly applies), bits
    // of read-only fields may be cleared but not set. Emits onValueChanged, also without a change.
    void setValue(unsigned int value, bool force);
    unsigned int getValue() const { return m_value; }

    // Shows no value: empty line edits (the reason as their tooltip) and blank bit buttons, until the next
    // setValue or an edit by the user. Emits nothing.
    void showNotRead(const QString& reason);
    bool isValueShown() const { return m_valueShown; }

    void linkLineEdit(QLineEdit* edit, unsigned short base);

    // Master switch for the writable bit buttons.
    void enableButtons(bool enabled);

    // Rebuilds the bit row of every bit editor whose buttons are not of the configured size, so
    // that a new size shows at once; the values stay.
    static void applyBitButtonSize();

    // Bits in a row of a wrapped editor.
    static constexpr int kWrappedRowBits = 8;
    // Bits in each row as the editor shows them now: all of them, or kWrappedRowBits.
    int bitsPerRow() const { return m_bitsPerRow; }

    // As wide as one row of all bits; at least as wide as a wrapped row.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

signals:
    void onValueChanged(unsigned int value);

public slots:
    void bitButtonClicked();
    void joinButtonClicked();
    void updateButtonsEnabled();
    void registerWidthChanged();
    void registerSegmentsChanged();

private slots:
    void valueEditFinished();

private:
    void createRegister();
    void rebuildForButtonSize();
    void destroyRegister();
    // With reuse set, the descriptors shown so far show the fields of the register now shown when these
    // have the same bit ranges (reuseDescriptors), instead of being made and laid out again.
    void createDescriptors(bool reuse = false);
    // Points the descriptors at the fields of the register now shown, when these lie at the bits of the
    // fields they were made for and no field crosses a row: the row stays as it is. False when they differ.
    bool reuseDescriptors();
    void destroyDescriptors();
    void keepTabOrderPlace();
    // Measures the editor in one row and wrapped, and puts the bits into the grid as its width asks.
    void layOutRows();
    // All bits in one row, or wrapped.
    int wantedBitsPerRow() const;
    void rearrangeForWidth();
    // Puts the bit numbers, join buttons, bit buttons and descriptors into the grid with perRow bits in a row.
    void arrange(int perRow);
    // Before a join or a cut rebuilds the fields: the user decides about the unsaved changes of their open
    // windows; false when the user keeps them open.
    bool settleFieldWindows();
    QLabel* createBitLabel(int bit);
    QPushButton* createBitButton(int bit);
    QPushButton* createJoinButton(int index);
    void setJoinState(bool joined, int index);
    int bitButtonSize() const;
    void applyLineEditState(QLineEdit* edit) const;
    bool isPlaceholderShown() const { return m_register == m_placeholder; }
    // Read-only fields can be set: EditReadOnly asks for it, and the map editor (Editable) sets the default
    // value, which read-only fields have too.
    bool editsReadOnlyFields() const;
    // The value (or nothing, when none is shown) in the line edits and on the bit buttons.
    void showValueTexts();
    QString valueText(unsigned short base) const;
    // Refuses a typed value wider than the register: restores the edit and says why.
    void refuseWideValue(QLineEdit* edit, const QString& typed);

    QFlags<RegisterBitsFlag> m_flags;
    std::unique_ptr<Ui::RegisterBitsWidget> ui;
    bool m_buttonsEnabled = true;
    unsigned int m_value = 0;
    QSharedPointer<Register> m_register;
    QSharedPointer<Register> m_placeholder;
    QList<QPushButton*> m_bitButtons;
    int m_builtSize = 0;  // the button size the row was built with
    QList<QPushButton*> m_joinButtons;
    QList<QLabel*> m_bitLabels;
    QList<BitDescriptorWidget*> m_descriptors;  // one per field
    // The lowest and highest bit of each field the descriptors were made for.
    QList<std::pair<int, int>> m_descriptorRanges;
    // Further descriptors of fields that cross a row of a wrapped editor.
    QList<BitDescriptorWidget*> m_continuations;
    int m_bitsPerRow = 0;
    int m_oneRowWidth = 0;   // the grid's minimum width with all bits in one row
    int m_wrappedWidth = 0;  // and wrapped
    bool m_arranging = false;
    QSpacerItem* m_rest = nullptr;  // owned by the grid
    QMap<quint16, QLineEdit*> m_lineEdits;
    // Set by updateButtonsEnabled: no field of the shown register can be edited.
    bool m_lineEditsReadOnly = true;
    // False while showNotRead's state lasts.
    bool m_valueShown = true;
    QString m_notReadReason;
    // Set while the refusal of a typed value is shown, whose box takes the focus from the edit.
    bool m_refusing = false;
};
