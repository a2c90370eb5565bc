#include "regedit/registermanager.h"

#include <QScrollArea>

#include "ui_registermanager.h"

#include "settings/appsettings.h"
#include "regedit/grouplistwindow.h"
#include "regedit/mapwindow.h"
#include "regedit/reginfowidget.h"
#include "regedit/registerbitswidget.h"
#include "regedit/registervaluedisplay.h"
#include "registers/registerloader.h"
#include "widgets/flowlayout.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <typeinfo>

RegisterManager::RegisterManager(bool editable, QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::RegisterManager>())
    , m_editable(editable)
{
    ui->setupUi(this);
    ui->sa_register->setToSize(ui->sa_register_content);

    ui->splitter->restoreState(AppSettings::get().getState(typeid(RegisterManager), ui->splitter));
    ui->splitter->setChildrenCollapsible(false);

    ui->list_registers->setDragDropEnabled(editable);
    new FlowLayout(ui->frm_values, -1, -1, -1);

    m_infoWidget = new RegInfoWidget(editable, this);
    ui->verticalLayout_3->insertWidget(0, m_infoWidget);
    connect(m_infoWidget, &RegInfoWidget::onManageGroupsClicked, this, &RegisterManager::openGroupManager);
    connect(m_infoWidget, &RegInfoWidget::onMapClicked, this, &RegisterManager::openMapSelector);
}

RegisterManager::~RegisterManager()
{
    // Children still emit while they are torn down (a focused value line edit finishes its edit):
    // nothing of that may reach this frame, or the editor built on it, any more.
    for (RegisterBitsWidget* bits : std::as_const(m_bitWidgets))
        disconnect(bits, nullptr, this, nullptr);
    disconnect(ui->list_registers, nullptr, this, nullptr);
    disconnect(m_infoWidget, nullptr, this, nullptr);
    AppSettings::get().saveState(typeid(RegisterManager), ui->splitter, ui->splitter->saveState());
}

void RegisterManager::addBits(int bitsId, QFlags<RegisterBitsFlag> flags, const QString& title,
                              const QList<std::pair<unsigned, QString>>& bases)
{
    QFlags<RegisterBitsFlag> effective = flags;
    effective.setFlag(RegisterBitsFlag::Editable, m_editable);
    auto* bits = new RegisterBitsWidget(effective, this);

    if (!bases.isEmpty()) {
        auto* display = new RegisterValueDisplay(bases, ui->frm_values);
        if (!title.isEmpty())
            display->setTitle(title);
        ui->frm_values->layout()->addWidget(display);
        const auto lineEdits = display->getLineEdits();
        QList<unsigned> ascending = lineEdits.keys();
        std::sort(ascending.begin(), ascending.end());
        for (unsigned base : ascending)
            bits->linkLineEdit(lineEdits.value(base), quint16(base));
    }

    ui->vl_register_bits->addWidget(bits);
    if (RegisterBitsWidget* previous = m_bitWidgets.value(bitsId, nullptr); previous && previous != bits)
        previous->deleteLater();
    m_bitWidgets.insert(bitsId, bits);

    auto* caption = new QLabel(title, this);
    caption->setFixedHeight(bits->height());
    caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    caption->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    ui->vl_bit_names->addWidget(caption);

    if (m_bitWidgets.size() > 1) {
        int widest = 0;
        for (int i = 0; i < ui->vl_bit_names->count(); ++i)
            if (QWidget* w = ui->vl_bit_names->itemAt(i)->widget())
                widest = std::max(widest, w->sizeHint().width());
        for (int i = 0; i < ui->vl_bit_names->count(); ++i)
            if (QWidget* w = ui->vl_bit_names->itemAt(i)->widget())
                w->setFixedWidth(widest);
    }

    connect(bits, &RegisterBitsWidget::onValueChanged, this,
            [this, bitsId](uint32_t value) { emit onValueChanged(value, bitsId); });
    connect(ui->list_registers, &RegisterListWidget::onSelectionChanged, this, &RegisterManager::selection_changed,
            Qt::UniqueConnection);
}

void RegisterManager::addListButton(QPushButton* button, bool wide)
{
    button->setParent(this);
    quint32& n = m_listButtonCount;
    if (wide) {
        if (n % 2 != 0)
            ++n;
        ui->gl_list_controls->addWidget(button, int(n / 2), 0, 1, 2);
        n += 2;
    } else {
        ui->gl_list_controls->addWidget(button, int(n / 2), int(n % 2), 1, 1);
        n += 1;
    }
}

void RegisterManager::addRegisterButton(QPushButton* button, int index)
{
    button->setParent(this);
    ui->hl_register_controls->insertWidget(index, button);
}

void RegisterManager::addGlobalButton(QPushButton* button, int index)
{
    button->setParent(this);
    ui->hl_global_controls->insertWidget(index, button);
}

QList<QSharedPointer<Register>> RegisterManager::getRegisters() const
{
    return ui->list_registers->getRegisters();
}

void RegisterManager::changeValue(uint32_t value, int bitsId)
{
    if (RegisterBitsWidget* bits = m_bitWidgets.value(bitsId, nullptr))
        bits->setValue(value, true);
}

void RegisterManager::selection_changed(bool selected)
{
    m_selectedRegister = selected ? ui->list_registers->getSelected() : QSharedPointer<Register>();
    m_infoWidget->setRegister(m_selectedRegister);
    ui->grp_register->setEnabled(selected);
    for (RegisterBitsWidget* bits : std::as_const(m_bitWidgets))
        bits->setDescriptionRegister(m_selectedRegister);
    emit onSelectionChanged(selected);
}

void RegisterManager::loadRegisters(const QString& path)
{
    m_groups.clear();
    QList<QSharedPointer<Register>> registers;
    // The editors show the configured map, which is read once for all views.
    Singleton<RegisterLoader>::get().loadShared(path, m_groups, registers, false);
    // The internal registers are not shown, but a save of the map keeps them. Only the editable form saves
    // the map; the device editor does not read the file a second time for them.
    m_internalRegisters.clear();
    QList<QString> allGroups;
    QList<QSharedPointer<Register>> all;
    if (m_editable && Singleton<RegisterLoader>::get().loadShared(path, allGroups, all, true))
        for (const QSharedPointer<Register>& reg : std::as_const(all))
            if (reg->isInternal())
                m_internalRegisters.append(reg);
    ui->list_registers->clearList();
    ui->list_registers->addRegisters(registers);
    m_infoWidget->setGroups(m_groups);
}

bool RegisterManager::saveRegisters(const QString& path)
{
    // The internal registers go last in their groups.
    return Singleton<RegisterLoader>::get().save(path, ui->list_registers->getOrderedRegisters() + m_internalRegisters);
}

void RegisterManager::addRegister(QSharedPointer<Register> reg, bool select)
{
    if (!reg)
        return;
    if (!m_groups.contains(reg->getGroup())) {
        m_groups.append(reg->getGroup());
        m_infoWidget->setGroups(m_groups);
    }
    ui->list_registers->addRegister(reg, select);
}

void RegisterManager::removeRegister(QSharedPointer<Register> reg)
{
    ui->list_registers->removeRegister(reg);
}

void RegisterManager::openGroupManager()
{
    auto* window = new GroupListWindow(m_groups, this);
    connect(window, &GroupListWindow::onSave, this, [this, window] {
        const QList<QSharedPointer<Register>> all = ui->list_registers->getRegisters();
        for (const QString& removed : window->getRemoved()) {
            for (const QSharedPointer<Register>& reg : all)
                if (reg->getGroup() == removed)
                    ui->list_registers->removeRegister(reg);
            m_internalRegisters.removeIf(
                [&removed](const QSharedPointer<Register>& reg) { return reg->getGroup() == removed; });
        }
        // Every register moves by the name its group had when the window opened (renaming one name
        // after the other would merge two groups that exchanged their names), in the order shown.
        QMap<QString, QString> renamed;
        for (const auto& [oldName, newName] : window->getRenamed())
            renamed.insert(oldName, newName);
        QList<std::pair<QSharedPointer<Register>, QString>> moves;
        for (const QSharedPointer<Register>& reg : ui->list_registers->getOrderedRegisters() + m_internalRegisters)
            if (const auto found = renamed.constFind(reg->getGroup()); found != renamed.cend())
                moves.append({reg, found.value()});
        for (const auto& [reg, newName] : moves)
            reg->setGroup(newName);
        m_groups = window->getItems();
        m_infoWidget->setGroups(m_groups);
    });
    window->show();
}

void RegisterManager::openMapSelector()
{
    auto* window = new MapWindow(ui->list_registers->getOrderedRegisters(), this);
    connect(window, &MapWindow::itemSelected, this, [this, window] {
        const QSharedPointer<Register> source = window->getSelected();
        if (!m_selectedRegister || !source)
            return;
        m_selectedRegister->setDescription(source->getDescription());
        m_selectedRegister->setName(source->getName());
        m_selectedRegister->setWidth(source->getWidth());
        m_selectedRegister->setSegments(source->getSegments());
        m_selectedRegister->setDefaultValue(source->getDefaultValue());
        m_infoWidget->setRegister(m_selectedRegister);
    });
    window->show();
}
