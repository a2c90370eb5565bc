/*
 * Shows one register in one of two frames of the same form, read-only or editable, chosen once by
 * the constructor. setRegister keeps the shared pointer and refills the frame in use. In the
 * editable frame the slot of each input writes straight into that Register, with no step to apply
 * or undo. Filling the inputs raises the same signals as typing, so it happens with signals
 * blocked or with no register set. The access method decides whether the selector is shown and how
 * the address is written.
 */
#include "regedit/reginfowidget.h"

#include "ui_reginfowidget.h"

#include "base/numbertext.h"
#include "widgets/signalblocker.h"

namespace {

constexpr int kAddressHexDigits = 4;  // a Clause 45 register address is a 16-bit word

QString methodName(RegisterAccessMethod method)
{
    // A method that is not in the table gives an empty text.
    const auto& methods = getAccessMethods();
    const auto found = methods.constFind(method);
    return found != methods.cend() ? found->name : QString();
}

}  // namespace

RegInfoWidget::RegInfoWidget(bool editable, QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::RegInfoWidget>())
    , m_editable(editable)
{
    // Also connects the slots named on_object_signal by their names, so renaming an input or its
    // slot breaks the link without a compile error.
    m_ui->setupUi(this);
    m_ui->frm_plain->setVisible(!m_editable);
    m_ui->frm_editable->setVisible(m_editable);
    // Only what an access can carry: the selector is the MMD device address.
    m_ui->sb_e_address->setRange(0, int(kMaxRegisterAddress));
    m_ui->sb_e_selector->setRange(0, int(kMaxMmd));

    {
        // Filling the boxes is not an edit.
        SignalBlocker blocker({m_ui->cb_e_type, m_ui->cb_e_width});
        // The method travels as item data, so the edit handler depends neither on the order of the
        // items nor on their text.
        for (const RegisterAccessMethodData& method : getAccessMethods())
            m_ui->cb_e_type->addItem(method.name, QVariant::fromValue(method.method));
        // Plain decimal numbers: the edit handler parses the text back, and setEditableValues
        // finds the item by the same text.
        m_ui->cb_e_width->addItems({QStringLiteral("8"), QStringLiteral("16"), QStringLiteral("32")});
    }

    // Starts in the empty state, with the buttons that need a register disabled.
    setRegister(nullptr);

    // In spite of their names, the two targets for the buttons are signals: the clicks are passed
    // on to whoever uses the form. The description box is connected by hand because its slot does
    // not follow the naming pattern.
    connect(m_ui->btn_map, &QPushButton::clicked, this, &RegInfoWidget::onMapClicked);
    connect(m_ui->btn_manageGroup, &QPushButton::clicked, this, &RegInfoWidget::onManageGroupsClicked);
    connect(m_ui->te_e_description, &PlainTextEdit::onEditingFinished, this, &RegInfoWidget::editableTextAreaEdit);
}

// Defined here, where Ui::RegInfoWidget is a complete type, as the unique_ptr needs it to delete
// the form.
RegInfoWidget::~RegInfoWidget() = default;

void RegInfoWidget::setRegister(QSharedPointer<Register> reg)
{
    // Set before the form is filled: the fill methods read it, and the edit handlers do nothing
    // while it is null. The form does not listen to the register, so a change made elsewhere shows
    // only after another call.
    m_register = reg;
    if (m_editable) {
        if (m_register)
            setEditableValues();
        else
            setDefaultEditableValues();
        m_ui->btn_manageGroup->setEnabled(!m_register.isNull());
        m_ui->btn_map->setEnabled(!m_register.isNull());
    } else {
        if (m_register)
            setPlainValues();
        else
            setDefaultPlainValues();
    }
}

void RegInfoWidget::setGroups(const QList<QString>& groups)
{
    if (!m_editable)
        return;
    // Adding the first item to an empty box makes it current. With the groups "Control" and
    // "Status", a register in "Status" would be moved to "Control" if the handler ran. showGroup
    // then restores the register's own group, still under the blocker.
    SignalBlocker blocker(m_ui->cb_e_group);
    m_ui->cb_e_group->clear();
    for (const QString& group : groups)
        m_ui->cb_e_group->addItem(group);
    if (m_register)
        showGroup();
}

// Needs a register, which both callers make sure of, and blocked signals, so that showing a group
// does not set it.
void RegInfoWidget::showGroup()
{
    // No item for a group that is not offered (a register without group): the box shows none, not the last one.
    m_ui->cb_e_group->setCurrentIndex(m_ui->cb_e_group->findText(m_register->getGroup()));
}

void RegInfoWidget::setPlainSelectorVisible(bool visible)
{
    m_ui->lbl_p_selector_text->setVisible(visible);
    m_ui->lbl_p_selector->setVisible(visible);
}

void RegInfoWidget::setEditableSelectorVisible(bool visible)
{
    m_ui->lbl_e_selector_text->setVisible(visible);
    m_ui->sb_e_selector->setVisible(visible);
    // A Clause 45 address as "0xCA02", as the register form shows it; a Clause 22 register number in decimal.
    // Both fields take decimal and 0x input.
    m_ui->sb_e_address->setHexDigits(visible ? kAddressHexDigits : 0);
}

void RegInfoWidget::setPlainValues()
{
    m_ui->lbl_p_name->setText(m_register->getName());
    m_ui->lbl_p_width->setText(QString::number(m_register->getWidth()));
    m_ui->lbl_p_access->setText(methodName(m_register->getAccesssMethod()));
    // Beside the decimal: MMD.address of a Clause 45 register, the hexadecimal number of a Clause 22 one.
    const qint32 selector = accessSelector(*m_register);
    // A negative selector stands for an access without MMD. Register 20 is then shown with its
    // hexadecimal number 14 beside it.
    const QString address = selector < 0 ? numbertext::hexValue(m_register->getAddress(), 2)
                                         : numbertext::registerAddress(selector, m_register->getAddress());
    m_ui->lbl_p_addr->setText(QStringLiteral("%1 (%2)").arg(QString::number(m_register->getAddress()), address));
    m_ui->lbl_p_selector->setText(QString::number(m_register->getSelector()));
    // One hexadecimal digit for each four bits, rounded up: 16 bits give 4 digits, 10 bits give 3.
    // A width of 0 would give none and is raised to 1.
    m_ui->lbl_p_default->setText(QStringLiteral("%1 (%2)").arg(
        QString::number(m_register->getDefaultValue()),
        numbertext::hexValue(m_register->getDefaultValue(), qMax(1, (m_register->getWidth() + 3) / 4))));
    m_ui->te_p_description->setText(m_register->getDescription());
    setPlainSelectorVisible(accessMethodUsesSelector(m_register->getAccesssMethod()));
}

void RegInfoWidget::setDefaultPlainValues()
{
    m_ui->lbl_p_name->clear();
    m_ui->lbl_p_width->clear();
    m_ui->lbl_p_access->clear();
    m_ui->lbl_p_addr->clear();
    m_ui->lbl_p_selector->clear();
    m_ui->lbl_p_default->clear();
    m_ui->te_p_description->clear();
    // Without a register there is no access method to go by, so the selector row is shown.
    setPlainSelectorVisible(true);
}

void RegInfoWidget::setEditableValues()
{
    {
        // m_register is already the new register here. Unblocked, the handlers would write to a
        // register that is only being displayed, and a number outside the range of its box would
        // be written back clamped.
        SignalBlocker blocker({m_ui->le_e_name, m_ui->cb_e_group, m_ui->cb_e_type, m_ui->sb_e_address,
                               m_ui->sb_e_selector, m_ui->cb_e_width, m_ui->cb_e_internal, m_ui->te_e_description});
        // setText also resets the modified flag, which the name handler checks to tell typing from
        // display.
        m_ui->le_e_name->setText(m_register->getName());
        showGroup();
        m_ui->cb_e_type->setCurrentText(methodName(m_register->getAccesssMethod()));
        m_ui->sb_e_address->setValue(m_register->getAddress());
        m_ui->sb_e_selector->setValue(m_register->getSelector());
        m_ui->cb_e_width->setCurrentText(QString::number(m_register->getWidth()));
        m_ui->cb_e_internal->setChecked(m_register->isInternal());
        m_ui->te_e_description->setText(m_register->getDescription());
    }
    // Needed separately, because the handler of the type box, which does this for an edit, was
    // blocked above.
    setEditableSelectorVisible(accessMethodUsesSelector(m_register->getAccesssMethod()));
}

void RegInfoWidget::setDefaultEditableValues()
{
    // Without a register the edit handlers do nothing, so the signals may run.
    m_ui->le_e_name->clear();
    m_ui->cb_e_group->setCurrentIndex(-1);
    m_ui->cb_e_type->setCurrentIndex(-1);
    m_ui->cb_e_width->setCurrentIndex(-1);
    m_ui->sb_e_address->clear();
    m_ui->sb_e_selector->clear();
    m_ui->cb_e_internal->setChecked(false);
    // Emptied like setText fills it: an emptied box is no edit of the next register shown.
    m_ui->te_e_description->setText(QString());
    setEditableSelectorVisible(true);
}

void RegInfoWidget::on_le_e_name_editingFinished()
{
    // Only a typed name: focus passing through the box changes nothing.
    if (m_register && m_ui->le_e_name->isModified())
        m_register->setName(m_ui->le_e_name->text());
}

void RegInfoWidget::on_cb_e_group_currentIndexChanged(int index)
{
    // The index is -1 when the register's group is not offered; the register then keeps the group
    // it has.
    if (m_register && index != -1)
        m_register->setGroup(m_ui->cb_e_group->currentText());
}

void RegInfoWidget::on_cb_e_type_currentIndexChanged(int index)
{
    if (!m_register || index == -1)
        return;
    const auto method = m_ui->cb_e_type->itemData(index).value<RegisterAccessMethod>();
    // Switches the address between hexadecimal and decimal at once. The number in the selector box
    // is hidden, not erased, so it is there again after switching back.
    setEditableSelectorVisible(accessMethodUsesSelector(method));
    m_register->setAccesssMethod(method);
}

void RegInfoWidget::on_sb_e_address_valueChanged(int value)
{
    // The range set in the constructor keeps the number from being negative before the cast.
    if (m_register)
        m_register->setAddress(static_cast<quint16>(value));
}

void RegInfoWidget::on_sb_e_selector_valueChanged(int value)
{
    if (m_register)
        m_register->setSelector(static_cast<quint16>(value));
}

void RegInfoWidget::on_cb_e_width_currentIndexChanged(int index)
{
    if (!m_register || index < 0)
        return;
    bool ok = false;
    const uint width = m_ui->cb_e_width->currentText().toUInt(&ok, 10);
    // The item "16" gives a width of 16; a text that is no number gives 0.
    m_register->setWidth(ok ? static_cast<quint16>(width) : 0);
}

void RegInfoWidget::on_cb_e_internal_toggled(bool checked)
{
    if (m_register)
        m_register->setInternal(checked);
}

void RegInfoWidget::editableTextAreaEdit()
{
    // Runs when editing of the box has finished, so the register gets the whole text at once.
    if (m_register)
        m_register->setDescription(m_ui->te_e_description->toPlainText());
}
