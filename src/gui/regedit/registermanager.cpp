#include "regedit/registermanager.h"

#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>

#include "ui_registermanager.h"

#include "settings/appsettings.h"
#include "settings/config.h"
#include "regedit/bitdescriptorwindow.h"
#include "regedit/grouplistwindow.h"
#include "regedit/mapwindow.h"
#include "regedit/reginfowidget.h"
#include "regedit/registerbitswidget.h"
#include "regedit/registervaluedisplay.h"
#include "registers/registerloader.h"
#include "widgets/flowlayout.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include <algorithm>
#include <typeinfo>

namespace {

// Scrolls only where the screen is too low for the form: at least as tall as the form at its width, up to half
// the screen's height.
class FormScrollArea : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

    QSize minimumSizeHint() const override
    {
        QSize hint = QScrollArea::minimumSizeHint();
        const QWidget* form = widget();
        if (!form || !screen())
            return hint;
        int needed = form->minimumSizeHint().height();
        // The values box flows its fields into rows: its height depends on the width.
        if (form->hasHeightForWidth() && width() > 0)
            needed = std::max(needed, form->heightForWidth(width()));
        const int room = screen()->availableGeometry().height() / 2;
        hint.setHeight(std::max(hint.height(), std::min(needed, room)));
        return hint;
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QScrollArea::resizeEvent(event);
        if (widget() && widget()->hasHeightForWidth() && event->oldSize().width() != event->size().width())
            updateGeometry();
    }
};

// The register list's first width, in average characters: room for the usual names.
constexpr int kListCharacters = 40;
}  // namespace

RegisterManager::RegisterManager(bool editable, QWidget* parent)
    : QWidget(parent)
    , m_editable(editable)
{
    buildFrame();
}

RegisterManager::RegisterManager(bool editable, QWidget* parent, FrameLater)
    : QWidget(parent)
    , m_editable(editable)
{}

void RegisterManager::buildFrame()
{
    if (ui)
        return;
    ui = std::make_unique<Ui::RegisterManager>();
    // The form sets the size it was designed at: a frame built once its place (a layout, the caller) gave it
    // a size keeps that one.
    const bool placed = testAttribute(Qt::WA_Resized);
    const QSize size = this->size();
    ui->setupUi(this);
    if (placed)
        resize(size);
    ui->sa_register->setToSize(ui->sa_register_content);
    // The register's side takes what the window gains or loses, the list keeps its width: at the window's first
    // size a register of 16 bits shows in one row.
    ui->splitter->setStretchFactor(0, 0);
    ui->splitter->setStretchFactor(1, 1);
    if (!ui->splitter->restoreState(AppSettings::get().getState(typeid(RegisterManager), ui->splitter)))
        ui->splitter->setSizes({fontMetrics().averageCharWidth() * kListCharacters, QWIDGETSIZE_MAX / 2});
    ui->splitter->setChildrenCollapsible(false);

    ui->list_registers->setDragDropEnabled(m_editable);
    new FlowLayout(ui->frm_values, -1, -1, -1);

    // Built in the box that lays it out, as the scrolled form below: moving a widget into another parent
    // polishes its tree again under the application's style sheet.
    m_infoWidget = new RegInfoWidget(m_editable, ui->grp_register);
    ui->verticalLayout_3->insertWidget(0, m_infoWidget);
    scrollForm();
    connect(m_infoWidget, &RegInfoWidget::onManageGroupsClicked, this, &RegisterManager::openGroupManager);
    connect(m_infoWidget, &RegInfoWidget::onMapClicked, this, &RegisterManager::openMapSelector);

    m_mapProblemLabel = new QLabel(this);
    m_mapProblemLabel->setObjectName(QStringLiteral("lbl_map_problem"));
    m_mapProblemLabel->setWordWrap(true);
    m_mapProblemLabel->setTextFormat(Qt::PlainText);
    m_mapProblemLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_mapProblemLabel->hide();
    ui->verticalLayout_2->insertWidget(0, m_mapProblemLabel);
}

// The register's box keeps its buttons at the bottom; what is above them (the register's data, its bits and
// values) scrolls up and down when the screen is too low for it (small screen, large font). The bits wrap
// rather than scroll sideways.
void RegisterManager::scrollForm()
{
    auto* scroll = new FormScrollArea(ui->grp_register);
    scroll->setObjectName(QStringLiteral("sa_register_form"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget(scroll->viewport());
    form->setObjectName(QStringLiteral("w_register_form"));
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    const int buttons = ui->verticalLayout_3->indexOf(ui->hl_register_controls);
    for (int i = 0; i < buttons; ++i) {
        QLayoutItem* item = ui->verticalLayout_3->takeAt(0);
        if (QWidget* widget = item->widget()) {
            delete item;
            layout->addWidget(widget);
        } else {
            layout->addItem(item);
        }
    }
    scroll->setWidget(form);
    ui->verticalLayout_3->insertWidget(0, scroll, 1);
}

RegisterManager::~RegisterManager()
{
    if (!ui)
        return;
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
        m_displays.insert(bitsId, display);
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

void RegisterManager::addRegisterButton(QWidget* control, int index)
{
    control->setParent(this);
    ui->hl_register_controls->insertWidget(index, control);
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

void RegisterManager::showNotRead(int bitsId, const QString& reason)
{
    if (RegisterBitsWidget* bits = m_bitWidgets.value(bitsId, nullptr))
        bits->showNotRead(reason);
    setValueNote(bitsId, tr("Not read: %1").arg(reason));
}

void RegisterManager::setValueNote(int bitsId, const QString& note)
{
    if (RegisterValueDisplay* display = m_displays.value(bitsId, nullptr))
        display->setNote(note);
}

QList<BitDescriptorWindow*> RegisterManager::changedFieldWindows() const
{
    QList<BitDescriptorWindow*> windows;
    for (RegisterBitsWidget* bits : std::as_const(m_bitWidgets))
        windows << bits->findChildren<BitDescriptorWindow*>();
    return BitDescriptorWindow::changedOf(windows);
}

bool RegisterManager::settleFieldWindows()
{
    return BitDescriptorWindow::settle(changedFieldWindows(),
                                       m_selectedRegister ? m_selectedRegister->getName() : QString(), this);
}

std::pair<QListWidget*, int> RegisterManager::rowOf(const QSharedPointer<Register>& reg) const
{
    QListWidget* list = reg ? ui->list_registers->getList(reg->getGroup()) : nullptr;
    for (int row = 0; list && row < list->count(); ++row)
        if (list->item(row)->data(Qt::UserRole).value<QSharedPointer<Register>>() == reg)
            return {list, row};
    return {nullptr, -1};
}

void RegisterManager::selection_changed(bool selected)
{
    if (m_reselecting)
        return;
    const QSharedPointer<Register> next = selected ? ui->list_registers->getSelected() : QSharedPointer<Register>();
    // The bit editor of the register left behind goes, and its open field windows with it: the user decides
    // about their changes first, and may stay. A register that left the list takes its windows along.
    if (m_selectedRegister && next != m_selectedRegister) {
        const auto [list, row] = rowOf(m_selectedRegister);
        if (list && !settleFieldWindows()) {
            const QScopedValueRollback<bool> guard(m_reselecting, true);
            list->setCurrentRow(row);
            list->setFocus();
            return;
        }
    }
    m_selectedRegister = next;
    m_infoWidget->setRegister(m_selectedRegister);
    ui->grp_register->setEnabled(selected);
    for (RegisterBitsWidget* bits : std::as_const(m_bitWidgets))
        bits->setDescriptionRegister(m_selectedRegister);
    emit onSelectionChanged(selected);
}

namespace {

// Why a map gave no registers, for the user, as a sentence: the reader's reason (it names the file and, for a
// read error, the line), or that the file holds none.
QString mapProblemText(const QString& path, QString reason)
{
    if (reason.isEmpty())
        return QObject::tr("The register map %1 holds no registers.").arg(QDir::toNativeSeparators(path));
    if (!reason.endsWith(QLatin1Char('.')))
        reason += QLatin1Char('.');
    return reason;
}

}  // namespace

bool RegisterManager::loadRegisters(const QString& path)
{
    m_groups.clear();
    QList<QSharedPointer<Register>> registers;
    // The editors show the configured map, which is read once for all views.
    Singleton<RegisterLoader>::get().loadShared(path, m_groups, registers, false);
    const QString reason = Singleton<RegisterLoader>::get().errorString();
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

    showMapProblem(registers.isEmpty() && m_internalRegisters.isEmpty() ? mapProblemText(path, reason) : QString());
    return m_mapProblem.isEmpty();
}

void RegisterManager::loadConfiguredRegisters()
{
    // The configuration names the built-in map when the configured file cannot be read: the user learns why.
    const Configuration& config = Configuration::get();
    const QString path = config.registerMapPath();
    // The reader's reason for the configured file, which registerMapPath() has just read (once per start).
    const QString reason = Singleton<RegisterLoader>::get().errorString();
    const QString configured = config.register_map().trimmed();
    if (loadRegisters(path) && path != configured && !configured.isEmpty() &&
        configured != QLatin1String(Configuration::kBuiltInRegisterMap))
        showMapProblem(mapProblemText(configured, reason) + QLatin1Char(' ') +
                       tr("The built-in register map is shown instead."));
}

void RegisterManager::showMapProblem(const QString& problem)
{
    // Said once, above the list, until the next map is loaded.
    m_mapProblem = problem;
    m_mapProblemLabel->setText(problem);
    m_mapProblemLabel->setVisible(!problem.isEmpty());
}

QList<QSharedPointer<Register>> RegisterManager::mapRegisters() const
{
    // The internal registers go last in their groups.
    return ui->list_registers->getRegisters() + m_internalRegisters;
}

bool RegisterManager::saveRegisters(const QString& path)
{
    return Singleton<RegisterLoader>::get().save(path, mapRegisters());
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
    // The register goes with its field windows: removing it is the user's decision.
    if (reg && reg == m_selectedRegister)
        for (RegisterBitsWidget* bits : std::as_const(m_bitWidgets))
            for (BitDescriptorWindow* window : bits->findChildren<BitDescriptorWindow*>())
                window->close();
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
        for (const QSharedPointer<Register>& reg : ui->list_registers->getRegisters() + m_internalRegisters)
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
    // The register to copy onto is no source of its own.
    QList<QSharedPointer<Register>> sources = ui->list_registers->getRegisters();
    sources.removeAll(m_selectedRegister);
    auto* window = new MapWindow(sources, this);
    connect(window, &MapWindow::itemSelected, this, [this, window] {
        const QSharedPointer<Register> source = window->getSelected();
        const QSharedPointer<Register> target = m_selectedRegister;
        if (!target || !source || source == target)
            return;
        // A copy of the source's fields: the target's own list changes while they are added.
        const QList<RegisterSegment> segments = source->getSegments();
        target->setDescription(source->getDescription());
        target->setName(source->getName());
        target->setWidth(source->getWidth());
        target->setSegments(segments);
        target->setDefaultValue(source->getDefaultValue());
        // Shown anew as when it is selected: the form, the bit editor and the editor's value (the default).
        selection_changed(true);
    });
    window->show();
}
