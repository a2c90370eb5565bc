/*
 * Builds a form of editors for bit fields of registers and moves values between these editors and
 * the device. addField picks an editor and stores a Field; the other methods walk that list. read
 * waits for each distinct register once and fills the fields only when all have arrived, while
 * write merges the fields of one register into a mask and bits and waits for one modification per
 * register. A dynamic property on the editor records "not read", which makes editorValue return
 * nothing and write skip those bits. The box can be destroyed during a wait, so both check a
 * QPointer before going on.
 */
#include "ui/pinnedgroupbox.h"

#include "dongle/adapter.h"
#include "dongle/phyconfig.h"
#include "base/singleton.h"
#include "base/await.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QPointer>
#include <QSignalBlocker>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {
// Shifting a 32-bit unsigned by 32 or more is undefined in C++, so lengths and low bits are
// compared with this before a shift.
constexpr unsigned kRegisterBits = 32;
// The state sits on the widget and not in Field: the lambdas in addField hold copies of Field, and
// all copies reach the same editor.
constexpr const char* kNotReadProperty = "notRead";
// The spin box's value below its range that stands for "not read".
constexpr int kNotReadNumber = -1;
}  // namespace

PinnedGroupBox::PinnedGroupBox(const QString& title, QWidget* parent)
    : QGroupBox(title, parent)
    , m_formLayout(new QFormLayout)
{
    const QString part = objectNamePart(title);
    setObjectName(QStringLiteral("grp_") + part);

    auto* readButton = new QPushButton(tr("Read"), this);
    readButton->setObjectName(QStringLiteral("read_") + part);
    auto* writeButton = new QPushButton(tr("Write"), this);
    writeButton->setObjectName(QStringLiteral("write_") + part);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(readButton);
    buttons->addWidget(writeButton);

    auto* layout = new QVBoxLayout(this);
    // The form layout was created without a parent; adding it here hands its ownership to the
    // box's layout.
    layout->addLayout(m_formLayout);
    layout->addLayout(buttons);

    connect(readButton, &QPushButton::clicked, this, &PinnedGroupBox::read);
    connect(writeButton, &QPushButton::clicked, this, &PinnedGroupBox::write);
}

QString PinnedGroupBox::objectNamePart(const QString& text)
{
    // "LED 0 (mode)" turns into "LED_0_mode_" here and loses the last "_" below. A text without
    // any letter or digit ends up empty.
    static const QRegularExpression others(QStringLiteral("[^A-Za-z0-9]+"));
    QString part = text;
    part.replace(others, QStringLiteral("_"));
    while (part.startsWith(QLatin1Char('_')))
        part.remove(0, 1);
    while (part.endsWith(QLatin1Char('_')))
        part.chop(1);
    return part;
}

void PinnedGroupBox::addField(QSharedPointer<Register> reg, const RegisterSegment& segment)
{
    Field field;
    field.reg = std::move(reg);
    field.lowBit = segment.getLowBit();
    field.length = segment.getLength();

    QWidget* editor = nullptr;
    // Options take precedence over the length, so a one-bit field with options gets a combo box
    // too. The index of an option is the field's value, hence the options must be in value order
    // from 0.
    if (!segment.getPinOptions().isEmpty()) {
        auto* combo = new QComboBox(this);
        combo->addItems(segment.getPinOptions());
        editor = combo;
    } else if (field.length == 1) {
        editor = new QCheckBox(this);
    } else {
        auto* spin = new QSpinBox(this);
        // Three bits give a maximum of 7. From 31 bits on the limit is the largest int, as a spin
        // box holds no more; for 31 bits that is still the exact maximum.
        const int maximum =
            field.length > 30 ? std::numeric_limits<int>::max() : static_cast<int>((1u << field.length) - 1);
        spin->setRange(0, maximum);
        editor = spin;
    }
    editor->setObjectName(QStringLiteral("pin_%1_%2").arg(objectNamePart(title()), objectNamePart(segment.getName())));
    editor->setToolTip(segment.getDescription());
    // Editor and description must be set before the connects below, since their lambdas copy the
    // field and would not see a later change.
    field.editor = editor;
    field.description = segment.getDescription();

    // A value the user sets ends "not read"; values the program shows end it on their own (markShown).
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // activated comes from the user's choice and not from setCurrentIndex, just as clicked
        // does not come from setChecked, so these two need no test of the value.
        connect(combo, &QComboBox::activated, this, [this, field] { markShown(field); });
    } else if (auto* check = qobject_cast<QCheckBox*>(editor)) {
        connect(check, &QCheckBox::clicked, this, [this, field] { markShown(field); });
    } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        // valueChanged is also emitted for values set by the program, so the lambda lets the "not
        // read" number pass and acts only while the editor is still marked.
        connect(spin, &QSpinBox::valueChanged, this, [this, field](int value) {
            if (value != kNotReadNumber && isNotRead(field))
                markShown(field);
        });
    }

    m_formLayout->addRow(segment.getPinCaption(), editor);
    m_fields.append(field);
}

QList<QSharedPointer<Register>> PinnedGroupBox::registers() const
{
    QList<QSharedPointer<Register>> result;
    for (const Field& field : m_fields) {
        // Registers are told apart by object, not by address: two Register objects for the same
        // address would be accessed separately.
        const bool known = std::any_of(result.cbegin(), result.cend(), [&field](const QSharedPointer<Register>& reg) {
            return reg.data() == field.reg.data();
        });
        if (!known)
            result.append(field.reg);
    }
    return result;
}

unsigned PinnedGroupBox::mask(const Field& field) const
{
    // A length of 4 gives 0xF; 32 or more gives all ones without the undefined shift.
    if (field.length >= kRegisterBits)
        return std::numeric_limits<unsigned>::max();
    return (1u << field.length) - 1;
}

unsigned PinnedGroupBox::fieldValue(const Field& field, unsigned registerValue) const
{
    if (field.lowBit >= kRegisterBits)
        return 0;
    // With lowBit 4 and length 3, a register value of 0x50 gives 5.
    return (registerValue >> field.lowBit) & mask(field);
}

void PinnedGroupBox::setEditorValue(const Field& field, unsigned value)
{
    // Comes first because it resets the spin box's minimum and special text, which would otherwise
    // still belong to "not read" when the value is set.
    markShown(field);
    if (auto* combo = qobject_cast<QComboBox*>(field.editor)) {
        // A value without an option, such as 5 with three options, leaves no current item.
        // editorValue then returns nothing, and a later write keeps the device's bits.
        combo->setCurrentIndex(value < static_cast<unsigned>(combo->count()) ? static_cast<int>(value) : -1);
    } else if (auto* check = qobject_cast<QCheckBox*>(field.editor)) {
        check->setChecked(value != 0);
    } else if (auto* spin = qobject_cast<QSpinBox*>(field.editor)) {
        // Values beyond the box's range end at its maximum.
        spin->setValue(value > static_cast<unsigned>(spin->maximum()) ? spin->maximum() : static_cast<int>(value));
    }
}

std::optional<unsigned> PinnedGroupBox::editorValue(const Field& field) const
{
    // Must precede the editors' own values: a spin box showing "not read" holds -1, which would
    // become all ones as unsigned.
    if (isNotRead(field))
        return std::nullopt;
    if (auto* combo = qobject_cast<QComboBox*>(field.editor)) {
        if (combo->currentIndex() < 0)
            return std::nullopt;
        return static_cast<unsigned>(combo->currentIndex());
    }
    if (auto* check = qobject_cast<QCheckBox*>(field.editor))
        return check->isChecked() ? 1u : 0u;
    if (auto* spin = qobject_cast<QSpinBox*>(field.editor))
        return static_cast<unsigned>(spin->value());
    return std::nullopt;
}

void PinnedGroupBox::clear()
{
    for (const Field& field : m_fields) {
        // Cleared editors count as shown, so unlike after showNotRead, a following write does put
        // their zeros into the registers.
        markShown(field);
        if (auto* combo = qobject_cast<QComboBox*>(field.editor))
            combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
        else if (auto* check = qobject_cast<QCheckBox*>(field.editor))
            check->setChecked(false);
        else if (auto* spin = qobject_cast<QSpinBox*>(field.editor))
            spin->setValue(0);
    }
}

bool PinnedGroupBox::isNotRead(const Field& field) const
{
    // An editor that was never marked lacks the property; the invalid QVariant converts to false,
    // so it counts as shown.
    return field.editor && field.editor->property(kNotReadProperty).toBool();
}

void PinnedGroupBox::showNotRead(const QString& reason)
{
    for (const Field& field : std::as_const(m_fields))
        markNotRead(field, reason);
}

void PinnedGroupBox::markNotRead(const Field& field, const QString& reason)
{
    QWidget* editor = field.editor;
    // Keeps listeners of the editor from taking the placeholder state for a new value.
    const QSignalBlocker blocker(editor);
    editor->setProperty(kNotReadProperty, true);
    QString tip = tr("Not read: %1").arg(reason);
    if (!field.description.isEmpty())
        tip += QStringLiteral("\n\n") + field.description;
    editor->setToolTip(tip);
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        combo->setPlaceholderText(tr("not read"));
        combo->setCurrentIndex(-1);
    } else if (auto* check = qobject_cast<QCheckBox*>(editor)) {
        check->setTristate(true);
        check->setCheckState(Qt::PartiallyChecked);
    } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        // The minimum has to drop first, as setValue clamps to the range. The special text appears
        // only while the value equals the minimum.
        spin->setMinimum(kNotReadNumber);
        spin->setSpecialValueText(tr("not read"));
        spin->setValue(kNotReadNumber);
    }
}

void PinnedGroupBox::markShown(const Field& field)
{
    if (!isNotRead(field))
        return;
    QWidget* editor = field.editor;
    const QSignalBlocker blocker(editor);
    editor->setProperty(kNotReadProperty, false);
    editor->setToolTip(field.description);
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // Without this, a value beyond the options, which also has no current item, would still be
        // displayed as "not read".
        combo->setPlaceholderText(QString());
    } else if (auto* check = qobject_cast<QCheckBox*>(editor)) {
        // A click on "not read" sets it (Qt goes on from the partial state to checked).
        check->setTristate(false);
    } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        // Once the minimum is 0 again, a leftover special text would replace a real 0. Raising the
        // minimum lifts a remaining -1 to 0, while a value the user has just set stays.
        spin->setSpecialValueText(QString());
        spin->setMinimum(0);
    }
}

void PinnedGroupBox::showWritten(int selector, unsigned address, unsigned value)
{
    for (const Field& field : m_fields) {
        // Takes the whole register value; each matching field cuts out its own bits, so one call
        // can update several editors.
        if (PhyConfig::isMapRegister(*field.reg, selector, address))
            setEditorValue(field, fieldValue(field, value));
    }
}

void PinnedGroupBox::read()
{
    const QString name = title();
    emit busy(tr("Reading %1...").arg(name));

    // The box may be rebuilt while a read is waited for; it then stops without touching itself.
    QPointer<PinnedGroupBox> self(this);
    // Values read before a switch of dongle came from the one before.
    const quint64 serial = Adapter::get().selectionSerial();
    QHash<const Register*, unsigned> values;
    // The returned list lives as long as the loop and shares ownership of the registers, so reg
    // stays valid during a wait even if the box is destroyed.
    for (const QSharedPointer<Register>& reg : registers()) {
        const std::optional<unsigned> value = await(Singleton<PhyConfig>::get().readMapRegister(*reg));
        if (!self)
            return;
        // After a switch the fields belong to the dongle selected now, which forgot the old values.
        const bool switched = Adapter::get().selectionSerial() != serial;
        if (!value || switched) {
            // What the fields showed is not what the dongle holds now.
            if (!switched)
                showNotRead(Adapter::get().getErrorMessage());
            // The first failure ends the read: later registers are not asked for, and values
            // already collected are dropped.
            emit finished(false, tr("%1 read failed").arg(name));
            return;
        }
        values.insert(reg.data(), *value);
    }

    // Fields that share a register all draw on its single read.
    for (const Field& field : m_fields)
        setEditorValue(field, fieldValue(field, values.value(field.reg.data())));
    emit finished(true, tr("%1 read").arg(name));
}

void PinnedGroupBox::write()
{
    const QString name = title();
    emit busy(tr("Writing %1...").arg(name));

    QPointer<PinnedGroupBox> self(this);
    PhyConfig& phy = Singleton<PhyConfig>::get();
    for (const QSharedPointer<Register>& reg : registers()) {
        // The pinned bits get the editors' values; the others keep the device's, read in the same sequence
        // of the dongle as the write.
        quint64 fieldMask = 0;
        quint64 bits = 0;
        // The editors are read anew for each register, so a change made during an earlier wait
        // still counts for the registers that follow.
        for (const Field& field : m_fields) {
            if (field.reg.data() != reg.data() || field.lowBit >= kRegisterBits)
                continue;
            const std::optional<unsigned> editor = editorValue(field);
            if (!editor)
                continue;  // a choice beyond the options: the bits stay as read
            // A field with lowBit 4 and length 3 whose editor holds 5 adds 0x70 to the mask and
            // 0x50 to the bits. In 64 bits a field may run past bit 31: length 8 at bit 28 gives
            // 0xFF0000000, cut to 0xF0000000 for the call.
            fieldMask |= quint64(mask(field)) << field.lowBit;
            bits |= quint64(*editor & mask(field)) << field.lowBit;
        }

        const std::optional<Adapter::Modification> written =
            await(phy.modifyMapRegister(*reg, unsigned(fieldMask & 0xFFFFFFFFu), unsigned(bits & 0xFFFFFFFFu), false));
        if (!self)
            return;
        // Registers written before the failing one keep their new values; the remaining ones are
        // not touched.
        if (!written) {
            emit finished(false, tr("%1 write failed").arg(name));
            return;
        }
    }
    emit finished(true, tr("%1 written").arg(name));
}
