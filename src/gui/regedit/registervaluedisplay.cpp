#include "regedit/registervaluedisplay.h"

#include <QFormLayout>
#include <QLineEdit>

RegisterValueDisplay::RegisterValueDisplay(QWidget* parent)
    : QGroupBox(tr("Values"), parent)
    , m_layout(new QFormLayout(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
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
    m_layout->addRow(label, edit);
    m_lineEdits.insert(base, edit);
    return edit;
}

void RegisterValueDisplay::setName(const QString& name)
{
    setTitle(name);
}
