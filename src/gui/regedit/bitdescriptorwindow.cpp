/*
 * Edits one bit field in a window of its own and writes it back only on saving. The constructor
 * fills the widgets from the field, edited() builds a changed copy from them, and hasChanges()
 * compares that copy with the field. saveChanges() checks the named values, stores the copy
 * through the shared reference and then emits onDataChanged(), so the field must outlive the
 * window. Code that wants to replace the fields first collects the open edits with changedOf() and
 * passes them to settle(), which asks the user once for all of them.
 */
#include "regedit/bitdescriptorwindow.h"

#include <QMessageBox>
#include <QPointer>
#include <QStringList>

#include "registers/fieldvalues.h"
#include "registers/registertypes.h"
#include "ui_bitdescriptorwindow.h"

namespace {
// Stands in when a field is pinned with a blank group, as edited() passes an empty group only for
// an unpinned field.
const QString kDefaultPinGroup = QStringLiteral("Pinned");
const QString kOptionSeparator = QStringLiteral(",");

QString kindChoice(FieldAccessKind kind)
{
    return kind == FieldAccessKind::ClearOnRead ? QStringLiteral("clear-on-read / latched") : accessKindName(kind);
}

// Read-only and read-write have no effect of their own; the access type stored beside the effect
// tells them apart.
FieldEffect effectOf(FieldAccessKind kind)
{
    switch (kind) {
    case FieldAccessKind::SelfClearing:
        return FieldEffect::SelfClearing;
    case FieldAccessKind::ClearOnRead:
        return FieldEffect::ClearOnRead;
    case FieldAccessKind::ReadOnly:
    case FieldAccessKind::ReadWrite:
        break;
    }
    return FieldEffect::None;
}
}  // namespace

BitDescriptorWindow::BitDescriptorWindow(RegisterSegment& segment, QWidget* parent)
    : ResizeableWindow(typeid(BitDescriptorWindow*), parent)
    , ui(std::make_unique<Ui::BitDescriptorWindow>())
    , m_segment(segment)
{
    ui->setupUi(this);
    setSize();
    // close() also schedules the deletion of the window, so code that may run after a close holds
    // it by QPointer.
    setAttribute(Qt::WA_DeleteOnClose);

    for (const RegisterAccessTypeData& type : getAccessTypes())
        ui->comboBox->addItem(type.name, static_cast<int>(type.type));

    ui->lineEdit->setText(m_segment.getName());
    ui->plainTextEdit->setPlainText(m_segment.getDescription());
    ui->comboBox->setCurrentText(getAccessTypes().value(m_segment.getAccessType()).name);
    for (const FieldAccessKind kind : {FieldAccessKind::ReadOnly, FieldAccessKind::ReadWrite,
                                       FieldAccessKind::SelfClearing, FieldAccessKind::ClearOnRead})
        ui->cb_kind->addItem(kindChoice(kind), static_cast<int>(kind));
    // The two boxes get their stored values before the handlers below are connected, so filling
    // one cannot alter the other.
    ui->cb_kind->setCurrentIndex(ui->cb_kind->findData(static_cast<int>(accessKind(m_segment))));
    ui->le_values->setText(fieldvalues::namedValuesText(m_segment.getNamedValues()));
    ui->lbl_values_error->setStyleSheet(QStringLiteral("color: red"));
    ui->lbl_values_error->hide();
    connect(ui->le_values, &QLineEdit::textChanged, this, &BitDescriptorWindow::showValuesError);
    // The kind and the mode go together: a read-only or read-write kind is the mode, a self-clearing bit is
    // written; a clear-on-read field keeps the mode chosen.
    connect(ui->cb_kind, &QComboBox::currentIndexChanged, this, [this] {
        const auto kind = static_cast<FieldAccessKind>(ui->cb_kind->currentData().toInt());
        if (kind == FieldAccessKind::ClearOnRead)
            return;
        // Choosing self-clearing while the mode is RO sets RW here; the mode handler then runs,
        // sees self-clearing with RW and returns, which ends the exchange.
        const RegisterAccessType type =
            kind == FieldAccessKind::ReadOnly ? RegisterAccessType::RO : RegisterAccessType::RW;
        ui->comboBox->setCurrentIndex(ui->comboBox->findData(static_cast<int>(type)));
    });
    connect(ui->comboBox, &QComboBox::currentIndexChanged, this, [this] {
        const auto kind = static_cast<FieldAccessKind>(ui->cb_kind->currentData().toInt());
        const bool readWrite =
            static_cast<RegisterAccessType>(ui->comboBox->currentData().toInt()) == RegisterAccessType::RW;
        // Self-clearing cannot stay with a mode other than RW: switching it to RO moves the kind
        // to read-only. The kind handler then selects RO again, which is no change and emits
        // nothing.
        if (kind == FieldAccessKind::ClearOnRead || (kind == FieldAccessKind::SelfClearing && readWrite))
            return;
        const FieldAccessKind follows = readWrite ? FieldAccessKind::ReadWrite : FieldAccessKind::ReadOnly;
        ui->cb_kind->setCurrentIndex(ui->cb_kind->findData(static_cast<int>(follows)));
    });
    ui->cb_pin->setChecked(m_segment.isPinned());
    ui->le_pin_group->setText(m_segment.getPinGroup());
    ui->le_pin_label->setText(m_segment.getPinLabel());
    ui->le_pin_options->setText(m_segment.getPinOptions().join(kOptionSeparator));

    // Unticking the pin box only disables these edits; their text stays, and edited() still stores
    // the label and the options.
    for (QWidget* pinEdit : {ui->le_pin_group, ui->le_pin_label, ui->le_pin_options}) {
        pinEdit->setEnabled(m_segment.isPinned());
        connect(ui->cb_pin, &QCheckBox::toggled, pinEdit, &QWidget::setEnabled);
    }
}

BitDescriptorWindow::~BitDescriptorWindow() = default;

// A closed window stays among its parent's children until the event loop deletes it; the
// visibility test leaves it out.
QList<BitDescriptorWindow*> BitDescriptorWindow::changedOf(const QList<BitDescriptorWindow*>& windows)
{
    QList<BitDescriptorWindow*> changed;
    for (BitDescriptorWindow* window : windows)
        if (window->isVisible() && window->hasChanges())
            changed.append(window);
    return changed;
}

// Returns true when the caller may go on: nothing was changed, all was discarded, or no save was
// refused. Cancel leaves each window as it is.
bool BitDescriptorWindow::settle(const QList<BitDescriptorWindow*>& changed, const QString& owner, QWidget* parent)
{
    if (changed.isEmpty())
        return true;
    QStringList names;
    QList<QPointer<BitDescriptorWindow>> windows;
    for (BitDescriptorWindow* window : changed) {
        names << QStringLiteral("\"%1\"").arg(window->fieldName());
        windows << window;
    }
    const auto answer = QMessageBox::question(
        parent, tr("Unsaved bit field"),
        tr("Save changes to the bit field %1 of %2?").arg(names.join(QStringLiteral(", ")), owner),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer != QMessageBox::Save && answer != QMessageBox::Discard)
        return false;
    // Saving one window rebuilds the descriptors, which takes the other windows along: each is looked at again.
    // A window whose named values cannot be taken stays open with its reason, and the caller waits.
    bool settled = true;
    for (const QPointer<BitDescriptorWindow>& window : std::as_const(windows)) {
        if (!window)
            continue;
        // saveChanges() stands before && so that it runs even after a refusal: if the first of
        // three windows is refused, the other two are still saved and the result is false.
        if (answer == QMessageBox::Save)
            settled = window->saveChanges() && settled;
        else
            window->close();
    }
    return settled;
}

// Starts from a copy of the field, so that properties without a widget here keep their values and
// do not count as changes.
RegisterSegment BitDescriptorWindow::edited() const
{
    QList<QString> options;
    // Blank parts are dropped and the rest trimmed: "a, ,b " gives the two options "a" and "b".
    for (const QString& part : ui->le_pin_options->text().split(kOptionSeparator, Qt::KeepEmptyParts)) {
        const QString option = part.trimmed();
        if (!option.isEmpty())
            options.append(option);
    }

    QString group;
    if (ui->cb_pin->isChecked()) {
        const QString typed = ui->le_pin_group->text();
        // Trimming serves only the blank test; any other group is stored as typed, outer spaces
        // included.
        group = typed.trimmed().isEmpty() ? kDefaultPinGroup : typed;
    }

    RegisterSegment segment = m_segment;
    segment.setPinGroup(group);
    segment.setPinLabel(ui->le_pin_label->text());
    segment.setPinOptions(options);
    segment.setName(ui->lineEdit->text());
    segment.setDescription(ui->plainTextEdit->toPlainText());
    segment.setAccessType(static_cast<RegisterAccessType>(ui->comboBox->currentData().toInt()));
    segment.setEffect(effectOf(static_cast<FieldAccessKind>(ui->cb_kind->currentData().toInt())));
    const fieldvalues::NamedValuesInput values = namedValuesInput();
    // With unusable text the copy keeps the old named values, so comparing it with the field
    // cannot reveal that text.
    if (values.error.isEmpty())
        segment.setNamedValues(values.values);
    return segment;
}

// Parses the text anew on each call, against the field's length, so the result matches what is
// typed at that moment.
fieldvalues::NamedValuesInput BitDescriptorWindow::namedValuesInput() const
{
    return fieldvalues::checkNamedValues(ui->le_values->text(), m_segment.getLength());
}

QString BitDescriptorWindow::valuesError() const
{
    const QString error = namedValuesInput().error;
    return error.isEmpty() ? QString() : QStringLiteral("Named values: ") + error;
}

void BitDescriptorWindow::showValuesError()
{
    const QString error = valuesError();
    ui->lbl_values_error->setText(error);
    ui->lbl_values_error->setVisible(!error.isEmpty());
}

// Compares contents instead of tracking edits: a name changed and typed back counts as unchanged.
bool BitDescriptorWindow::hasChanges() const
{
    // Named values that cannot be taken are typed text that Save would not keep: a change all the same.
    return !(edited() == m_segment) || !namedValuesInput().error.isEmpty();
}

// After a return of true the window is closed or already deleted, so a caller must not use it
// without a guard.
bool BitDescriptorWindow::saveChanges()
{
    // Text that cannot be taken stays as typed, with the reason beside it; nothing is stored.
    showValuesError();
    if (!valuesError().isEmpty()) {
        ui->le_values->setFocus();
        return false;
    }
    // Stored before the signal, because the descriptor's receiver reads the name and description
    // back from the field.
    m_segment = edited();

    // The receivers may rebuild the descriptor that owns this window.
    QPointer<BitDescriptorWindow> self(this);
    emit onDataChanged();
    if (self)
        close();
    return true;
}

void BitDescriptorWindow::on_btn_save_clicked()
{
    // The result needs no handling: a refused save leaves the window open with the reason shown.
    saveChanges();
}

void BitDescriptorWindow::on_btn_cancel_clicked()
{
    // Nothing has to be undone, since only saveChanges() writes to the field.
    close();
}
