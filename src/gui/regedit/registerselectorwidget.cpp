/*
 * Adds a "Select" button and an optional field list to the register frame. The frame's value and
 * selection signals keep the stored value, the button and the field list in step with the selected
 * register. Pressing "Select" emits a signal without arguments, so the receiver asks this widget
 * for the value and the mask. The mask comes from the item data of the field list, which is
 * refilled on each selection change.
 */
#include "regedit/registerselectorwidget.h"

#include "settings/config.h"

#include <QComboBox>
#include <QPushButton>

#include <algorithm>

namespace {

constexpr uint32_t kWholeRegister = 0xFFFF;

// The bits of a field as a mask.
uint32_t bitsOf(const RegisterSegment& field)
{
    // A field of length 3 at low bit 4 gives 7 << 4 = 0x70. The checks keep both shift counts
    // below 32, and the cast drops what the 64-bit shift moved past bit 31.
    const unsigned length = field.getLength();
    const uint64_t low = length >= 32 ? 0xFFFFFFFFu : (uint64_t(1) << length) - 1;
    return field.getLowBit() >= 32 ? 0 : uint32_t(low << field.getLowBit());
}

}  // namespace

RegisterSelectorWidget::RegisterSelectorWidget(bool editReadOnly, QWidget* parent)
    : RegisterManager(false, parent)
{
    QFlags<RegisterBitsFlag> flags = RegisterBitsFlag::ShowBitNumbers | RegisterBitsFlag::ShowDescriptors;
    if (editReadOnly)
        flags |= RegisterBitsFlag::EditReadOnly;
    addBits(0, flags, QString(),
            {{2, QStringLiteral("BIN")}, {10, QStringLiteral("DEC")}, {16, QStringLiteral("HEX")}});

    // The field choice, before "Select", is shown where the caller offers it.
    m_fieldChoice = new QComboBox(this);
    m_fieldChoice->setObjectName(QStringLiteral("cb_field"));
    m_fieldChoice->setToolTip(QStringLiteral("The register as a whole or one of its fields"));
    m_fieldChoice->hide();
    addRegisterButton(m_fieldChoice, -1);

    m_selectButton = new QPushButton(QStringLiteral("Select"), this);
    m_selectButton->setObjectName(QStringLiteral("btn_select"));
    addRegisterButton(m_selectButton, -1);
    connect(m_selectButton, &QPushButton::clicked, this, &RegisterSelectorWidget::onSelected);

    // Connected before the map is loaded, so that signals raised during the load already reach
    // these slots.
    connect(this, &RegisterManager::onValueChanged, this, &RegisterSelectorWidget::valueChanged);
    connect(this, &RegisterManager::onSelectionChanged, this, &RegisterSelectorWidget::selectionChanged);

    loadRegisters(Configuration::get().registerMapPath());
    // Set directly, so the button is right even when the load changed no selection.
    m_selectButton->setEnabled(getSelectedRegister() != nullptr);
}

void RegisterSelectorWidget::valueChanged(uint32_t val, int id)
{
    Q_UNUSED(id);
    m_selectedValue = val;
}

void RegisterSelectorWidget::selectionChanged(bool selected)
{
    // Read from editor 0, so the value of the previous register does not stay behind.
    m_selectedValue = m_bitWidgets.contains(0) ? m_bitWidgets.value(0)->getValue() : 0;
    m_selectButton->setEnabled(selected);
    fillFieldChoice();
}

void RegisterSelectorWidget::offerFieldChoice()
{
    m_fieldOffered = true;
    m_fieldChoice->show();
    fillFieldChoice();
}

// The whole register first, then its fields from the highest bits down, as the bit editor shows them.
void RegisterSelectorWidget::fillFieldChoice()
{
    if (!m_fieldOffered)
        return;
    // An empty list has no current index, for which getSelectedMask returns the whole register.
    // The first item added becomes current, so a refill drops an earlier field choice.
    m_fieldChoice->clear();
    const QSharedPointer<Register> reg = getSelectedRegister();
    m_fieldChoice->setEnabled(reg != nullptr);
    if (!reg)
        return;
    m_fieldChoice->addItem(QStringLiteral("Whole register"), kWholeRegister);
    // A copy is sorted; the register keeps its own field order.
    QList<RegisterSegment> fields = reg->getSegments();
    std::sort(fields.begin(), fields.end(),
              [](const RegisterSegment& a, const RegisterSegment& b) { return a.getLowBit() > b.getLowBit(); });
    for (const RegisterSegment& field : fields) {
        // A field over bits 4 to 7 reads "7..4" and carries 0xF0; a single bit shows just its
        // number.
        const QString bits = field.getLength() == 1
                                 ? QString::number(field.getLowBit())
                                 : QStringLiteral("%1..%2").arg(field.getHighBit()).arg(field.getLowBit());
        m_fieldChoice->addItem(QStringLiteral("%1 (%2)").arg(field.getName(), bits), bitsOf(field));
    }
}

uint32_t RegisterSelectorWidget::getSelectedMask() const
{
    if (!m_fieldOffered || m_fieldChoice->currentIndex() < 0)
        return kWholeRegister;
    return m_fieldChoice->currentData().toUInt();
}
