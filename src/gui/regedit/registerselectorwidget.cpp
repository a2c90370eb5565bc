#include "regedit/registerselectorwidget.h"

#include "settings/config.h"

#include <QPushButton>

RegisterSelectorWidget::RegisterSelectorWidget(bool editReadOnly, QWidget* parent)
    : RegisterManager(false, parent)
{
    QFlags<RegisterBitsFlag> flags = RegisterBitsFlag::ShowBitNumbers | RegisterBitsFlag::ShowDescriptors;
    if (editReadOnly)
        flags |= RegisterBitsFlag::EditReadOnly;
    addBits(0, flags, QString(),
            {{2, QStringLiteral("BIN")}, {10, QStringLiteral("DEC")}, {16, QStringLiteral("HEX")}});

    m_selectButton = new QPushButton(QStringLiteral("Select"), this);
    m_selectButton->setObjectName(QStringLiteral("btn_select"));
    addRegisterButton(m_selectButton, -1);
    connect(m_selectButton, &QPushButton::clicked, this, &RegisterSelectorWidget::onSelected);

    connect(this, &RegisterManager::onValueChanged, this, &RegisterSelectorWidget::valueChanged);
    connect(this, &RegisterManager::onSelectionChanged, this, &RegisterSelectorWidget::selectionChanged);

    loadRegisters(Configuration::get().registerMapPath());
    m_selectButton->setEnabled(getSelectedRegister() != nullptr);
}

void RegisterSelectorWidget::valueChanged(uint32_t val, int id)
{
    Q_UNUSED(id);
    m_selectedValue = val;
}

void RegisterSelectorWidget::selectionChanged(bool selected)
{
    m_selectedValue = m_bitWidgets.contains(0) ? m_bitWidgets.value(0)->getValue() : 0;
    m_selectButton->setEnabled(selected);
}
