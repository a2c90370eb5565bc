#include "regedit/bitdescriptorwindow.h"

#include <QMessageBox>
#include <QPointer>
#include <QStringList>

#include "registers/registertypes.h"
#include "ui_bitdescriptorwindow.h"

namespace {
const QString kDefaultPinGroup = QStringLiteral("Pinned");
const QString kOptionSeparator = QStringLiteral(",");
}  // namespace

BitDescriptorWindow::BitDescriptorWindow(RegisterSegment& segment, QWidget* parent)
    : ResizeableWindow(typeid(BitDescriptorWindow*), parent)
    , ui(std::make_unique<Ui::BitDescriptorWindow>())
    , m_segment(segment)
{
    ui->setupUi(this);
    setSize();
    setAttribute(Qt::WA_DeleteOnClose);

    for (const RegisterAccessTypeData& type : getAccessTypes())
        ui->comboBox->addItem(type.name, static_cast<int>(type.type));

    ui->lineEdit->setText(m_segment.getName());
    ui->plainTextEdit->setPlainText(m_segment.getDescription());
    ui->comboBox->setCurrentText(getAccessTypes().value(m_segment.getAccessType()).name);
    ui->cb_pin->setChecked(m_segment.isPinned());
    ui->le_pin_group->setText(m_segment.getPinGroup());
    ui->le_pin_label->setText(m_segment.getPinLabel());
    ui->le_pin_options->setText(m_segment.getPinOptions().join(kOptionSeparator));

    for (QWidget* pinEdit : {ui->le_pin_group, ui->le_pin_label, ui->le_pin_options}) {
        pinEdit->setEnabled(m_segment.isPinned());
        connect(ui->cb_pin, &QCheckBox::toggled, pinEdit, &QWidget::setEnabled);
    }
}

BitDescriptorWindow::~BitDescriptorWindow() = default;

QList<BitDescriptorWindow*> BitDescriptorWindow::changedOf(const QList<BitDescriptorWindow*>& windows)
{
    QList<BitDescriptorWindow*> changed;
    for (BitDescriptorWindow* window : windows)
        if (window->isVisible() && window->hasChanges())
            changed.append(window);
    return changed;
}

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
    for (const QPointer<BitDescriptorWindow>& window : std::as_const(windows)) {
        if (!window)
            continue;
        if (answer == QMessageBox::Save)
            window->saveChanges();
        else
            window->close();
    }
    return true;
}

RegisterSegment BitDescriptorWindow::edited() const
{
    QList<QString> options;
    for (const QString& part : ui->le_pin_options->text().split(kOptionSeparator, Qt::KeepEmptyParts)) {
        const QString option = part.trimmed();
        if (!option.isEmpty())
            options.append(option);
    }

    QString group;
    if (ui->cb_pin->isChecked()) {
        const QString typed = ui->le_pin_group->text();
        group = typed.trimmed().isEmpty() ? kDefaultPinGroup : typed;
    }

    RegisterSegment segment = m_segment;
    segment.setPinGroup(group);
    segment.setPinLabel(ui->le_pin_label->text());
    segment.setPinOptions(options);
    segment.setName(ui->lineEdit->text());
    segment.setDescription(ui->plainTextEdit->toPlainText());
    segment.setAccessType(static_cast<RegisterAccessType>(ui->comboBox->currentData().toInt()));
    return segment;
}

bool BitDescriptorWindow::hasChanges() const
{
    return !(edited() == m_segment);
}

void BitDescriptorWindow::on_btn_save_clicked()
{
    m_segment = edited();

    // The receivers may rebuild the descriptor that owns this window.
    QPointer<BitDescriptorWindow> self(this);
    emit onDataChanged();
    if (self)
        close();
}

void BitDescriptorWindow::on_btn_cancel_clicked()
{
    close();
}
