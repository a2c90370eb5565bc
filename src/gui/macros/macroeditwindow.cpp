#include "macros/macroeditwindow.h"

#include <QCloseEvent>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>

#include "settings/appsettings.h"
#include "settings/config.h"
#include "base/singleton.h"
#include "macros/macroloader.h"
#include "regedit/registerselectorwidget.h"
#include "registers/registertypes.h"
#include "ui_macroeditwindow.h"
#include "widgets/signalblocker.h"

namespace {

// Hexadecimal digits of a Clause 45 address and of a value in the fields.
constexpr int kWordDigits = 4;

QSharedPointer<Macro> macroOf(const QListWidgetItem* item)
{
    return item ? item->data(Qt::UserRole).value<QSharedPointer<Macro>>() : QSharedPointer<Macro>();
}

QSharedPointer<Macro::Data> actionOf(const QListWidgetItem* item)
{
    return item ? item->data(Qt::UserRole).value<QSharedPointer<Macro::Data>>() : QSharedPointer<Macro::Data>();
}

QListWidgetItem* newActionItem(const Macro::Data& action)
{
    auto* item = new QListWidgetItem(Macro::toString(action));
    item->setData(Qt::UserRole, QVariant::fromValue(QSharedPointer<Macro::Data>::create(action)));
    return item;
}

// The time-out a new poll step starts with.
constexpr quint16 kDefaultPollTimeoutMs = 1000;

bool isMaskedStep(qint32 type)
{
    return type == Macro::CompareMasked || type == Macro::Poll;
}

bool readsOrWritesRegister(qint32 type)
{
    return type == Macro::Read || type == Macro::Write || isMaskedStep(type);
}

// The action `from` turned into a masked compare or poll step, or such a step turned into another operation.
// Their bytes are arranged unlike those of the older operations, so the record is built anew from what the two
// share: the register, and the value compared or written. A new mask covers the whole register, a new poll
// waits kDefaultPollTimeoutMs.
Macro::Data convertedAction(const Macro::Data& from, qint32 to)
{
    Macro::Data data;
    data.setType(to);
    if (!readsOrWritesRegister(to))
        return data;
    const qint32 type = from.type();
    if (readsOrWritesRegister(type)) {
        data.setSelector(from.selector());
        data.setAddress(from.address());
    }
    const quint16 value = type == Macro::Write ? from.value() : from.compareValue();
    if (to == Macro::Write)
        data.setValue(value);
    else
        data.setCompareValue(value);
    if (isMaskedStep(to)) {
        data.setMask(isMaskedStep(type) ? from.mask() : quint16(0xFFFF));
        if (to == Macro::Poll)
            data.setTimeout(type == Macro::Poll ? from.timeout() : kDefaultPollTimeoutMs);
    }
    return data;
}

// Escape closes the window, as it closes the dialogs of the program.
void closeOnEscape(QWidget* window)
{
    auto* shortcut = new QShortcut(QKeySequence::Cancel, window);
    QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
}

}  // namespace

MacroEditWindow::MacroEditWindow(QWidget* parent)
    : ResizeableWindow(typeid(MacroEditWindow*), parent)
    , ui(std::make_unique<Ui::MacroEditWindow>())
{
    ui->setupUi(this);
    // The saved size wins over the designed one.
    setSize();
    const QByteArray splitterState = AppSettings::get().getState(typeid(MacroEditWindow), ui->splitter);
    if (!splitterState.isEmpty())
        ui->splitter->restoreState(splitterState);
    setAttribute(Qt::WA_DeleteOnClose);

    {
        SignalBlocker blocker{ui->cb_clause, ui->cb_operation};
        const auto& methods = getAccessMethods();
        for (auto it = methods.cbegin(); it != methods.cend(); ++it)
            ui->cb_clause->addItem(it->name, static_cast<int>(it->method));
        for (const auto* list : {&Macro::operations(), &Macro::fileOperations()}) {
            for (const Macro::OperationInfo& operation : *list)
                ui->cb_operation->addItem(operation.name, static_cast<int>(operation.operation));
        }
    }
    ui->sb_value->setHexDigits(kWordDigits);
    ui->sb_mask->setHexDigits(kWordDigits);
    updateVisibility();
    closeOnEscape(this);

    loadFile();
}

MacroEditWindow::~MacroEditWindow()
{
    AppSettings::get().saveState(typeid(MacroEditWindow), ui->splitter, ui->splitter->saveState());
}

void MacroEditWindow::loadFile()
{
    {
        SignalBlocker blocker(ui->lw_macros);
        const QList<QSharedPointer<Macro>> macros = Singleton<MacroLoader>::get().loadMacros();
        ui->lw_macros->clear();
        for (const QSharedPointer<Macro>& macro : macros) {
            auto* item = new QListWidgetItem(macro->getName());
            item->setData(Qt::UserRole, QVariant::fromValue(macro));
            ui->lw_macros->addItem(item);
        }
    }
    ui->lw_macros->setCurrentRow(ui->lw_macros->count() - 1);
    ui->lw_actions->setCurrentRow(-1);
    m_saved = workingState();
}

QList<MacroEditWindow::MacroState> MacroEditWindow::workingState() const
{
    QList<MacroState> state;
    for (int row = 0; row < ui->lw_macros->count(); ++row) {
        QListWidgetItem* item = ui->lw_macros->item(row);
        const QSharedPointer<Macro> macro = macroOf(item);
        if (macro)
            state.append(
                {macro->getId(), macro->getName(), item == m_currentMacroItem ? actionRows() : macro->getConstData()});
    }
    return state;
}

QList<Macro::Data> MacroEditWindow::actionRows() const
{
    QList<Macro::Data> actions;
    actions.reserve(ui->lw_actions->count());
    for (int row = 0; row < ui->lw_actions->count(); ++row) {
        if (const QSharedPointer<Macro::Data> action = actionOf(ui->lw_actions->item(row)))
            actions.append(*action);
    }
    return actions;
}

bool MacroEditWindow::hasUnsavedChanges() const
{
    return workingState() != m_saved;
}

bool MacroEditWindow::isUnsaved(QListWidgetItem* macroItem) const
{
    const QSharedPointer<Macro> macro = macroOf(macroItem);
    if (!macro)
        return false;
    const MacroState now{macro->getId(), macro->getName(),
                         macroItem == m_currentMacroItem ? actionRows() : macro->getConstData()};
    return !m_saved.contains(now);
}

void MacroEditWindow::saveMacroItem(QListWidgetItem* macroItem)
{
    if (const QSharedPointer<Macro> macro = macroOf(macroItem))
        macro->setData(actionRows());
}

void MacroEditWindow::on_lw_macros_currentItemChanged(QListWidgetItem* current, QListWidgetItem* /*previous*/)
{
    SignalBlocker blocker(ui->le_name);

    // The row shown so far, not the argument: a removed row is gone already and has nothing to
    // write back.
    QListWidgetItem* shownItem = m_currentMacroItem;
    m_currentMacroItem = current;
    m_currentMacro = macroOf(current);

    const bool selected = current != nullptr;
    ui->gb_actions->setEnabled(selected);
    ui->gb_config->setEnabled(selected);
    ui->pb_macros_remove->setEnabled(selected);
    ui->le_name->setEnabled(selected);

    if (shownItem)
        saveMacroItem(shownItem);

    // Clearing resets the list without reporting the end of its current row.
    ui->lw_actions->clear();
    on_lw_actions_currentItemChanged(nullptr, nullptr);
    if (m_currentMacro) {
        for (const Macro::Data& action : m_currentMacro->getConstData())
            ui->lw_actions->addItem(newActionItem(action));
    }

    if (current)
        ui->le_name->setText(current->text());
    else
        ui->le_name->clear();
}

void MacroEditWindow::on_btn_create_clicked()
{
    auto macro = QSharedPointer<Macro>::create();
    macro->setName(QStringLiteral("New Macro"));
    auto* item = new QListWidgetItem(macro->getName());
    item->setData(Qt::UserRole, QVariant::fromValue(macro));
    ui->lw_macros->addItem(item);
    ui->lw_macros->setCurrentItem(item);
}

void MacroEditWindow::on_pb_macros_remove_clicked()
{
    QListWidgetItem* item = m_currentMacroItem;
    if (!item)
        return;
    // Work that was never saved is gone with the row: the user confirms. A macro as the file holds it
    // comes back by closing without saving.
    if (isUnsaved(item)) {
        QMessageBox box(
            QMessageBox::Question, windowTitle(),
            QStringLiteral("The macro \"%1\" has changes that are not saved. Remove it anyway?").arg(item->text()),
            QMessageBox::Cancel, this);
        QPushButton* remove = box.addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
        box.setDefaultButton(QMessageBox::Cancel);
        box.exec();
        if (box.clickedButton() != remove || item != m_currentMacroItem)
            return;
    }
    // The row takes its working copy of the actions with it; nothing is written back.
    m_currentMacroItem = nullptr;
    m_currentMacro.reset();
    delete item;
    // The list moves its current row to a neighbour and reports it; when it reports nothing (no
    // row left), the right side follows here.
    if (!m_currentMacroItem)
        on_lw_macros_currentItemChanged(ui->lw_macros->currentItem(), nullptr);
}

void MacroEditWindow::on_le_name_textChanged(const QString& text)
{
    if (!m_currentMacroItem || !m_currentMacro)
        return;
    m_currentMacroItem->setText(text);
    m_currentMacro->setName(text);
}

void MacroEditWindow::on_lw_actions_currentItemChanged(QListWidgetItem* current, QListWidgetItem* /*previous*/)
{
    const bool selected = current != nullptr;
    ui->pb_delete->setEnabled(selected);
    ui->frm_action_data->setEnabled(selected);
    ui->pb_select->setEnabled(selected);
    m_currentActionItem = current;
    m_currentAction = actionOf(current);
    displayActionValues();
}

void MacroEditWindow::on_btn_add_action_clicked()
{
    if (!m_currentMacroItem)
        return;
    QListWidgetItem* item = newActionItem(Macro::Data());
    ui->lw_actions->addItem(item);
    ui->lw_actions->setCurrentItem(item);
}

void MacroEditWindow::on_pb_delete_clicked()
{
    QListWidgetItem* item = m_currentActionItem;
    if (!item)
        return;
    m_currentActionItem = nullptr;
    m_currentAction.reset();
    delete item;
    on_lw_actions_currentItemChanged(ui->lw_actions->currentItem(), nullptr);
}

bool MacroEditWindow::clauseUsesSelector(int index) const
{
    if (index < 0)
        return false;
    return accessMethodUsesSelector(static_cast<RegisterAccessMethod>(ui->cb_clause->itemData(index).toInt()));
}

bool MacroEditWindow::isRegisterAction() const
{
    return m_currentAction && readsOrWritesRegister(m_currentAction->type());
}

int MacroEditWindow::shownOperation() const
{
    bool ok = false;
    const int operation = ui->cb_operation->currentData().toInt(&ok);
    return ok ? operation : -1;
}

void MacroEditWindow::showClause(bool clause45)
{
    const auto method = clause45 ? RegisterAccessMethod::Clause45 : RegisterAccessMethod::Clause22;
    ui->cb_clause->setCurrentIndex(ui->cb_clause->findData(static_cast<int>(method)));
}

void MacroEditWindow::updateVisibility()
{
    const int operation = shownOperation();
    const bool delay = operation == Macro::Delay;
    ui->frm_register->setVisible(!delay);
    ui->pb_select->setVisible(!delay);
    ui->frm_delay->setVisible(delay);

    ui->lbl_verify->setText(operation == Macro::Read ? QStringLiteral("Compare") : QStringLiteral("Verify"));
    // A masked step always compares: its value, its mask and (a poll) its time-out.
    const bool masked = isMaskedStep(operation);
    ui->lbl_verify->setVisible(!masked);
    ui->cb_use_value->setVisible(!masked);
    ui->lbl_mask->setVisible(masked);
    ui->sb_mask->setVisible(masked);
    ui->lbl_timeout->setVisible(operation == Macro::Poll);
    ui->sb_timeout->setVisible(operation == Macro::Poll);

    const bool showValue = ui->cb_use_value->isChecked() || operation == Macro::Write || masked;
    ui->lbl_value->setVisible(showValue);
    ui->sb_value->setVisible(showValue);

    const bool showSelector = clauseUsesSelector(ui->cb_clause->currentIndex());
    ui->lbl_selector->setVisible(showSelector);
    ui->sb_selector->setVisible(showSelector);
    // A Clause 45 address in hexadecimal, a Clause 22 register by its number, as the action's text has them.
    ui->sb_address->setHexDigits(showSelector ? kWordDigits : 0);
    // A Clause 22 register number has five bits; a larger one would reach another PHY. A number that no
    // longer fits is lowered where the user sees it, not cut on the wire.
    ui->sb_address->setMaximum(int(showSelector ? kMaxRegisterAddress : kMaxClause22Register));
}

void MacroEditWindow::displayActionValues()
{
    SignalBlocker blocker{ui->cb_operation, ui->cb_use_value, ui->sb_value, ui->sb_address, ui->cb_clause,
                          ui->sb_selector,  ui->sb_delay,     ui->sb_mask,  ui->sb_timeout};
    if (!m_currentAction) {
        ui->cb_operation->setCurrentIndex(ui->cb_operation->findData(static_cast<int>(Macro::Read)));
        ui->cb_use_value->setChecked(false);
        ui->sb_value->setValue(0);
        ui->sb_address->setValue(0);
        showClause(true);
        ui->sb_selector->setValue(0);
        ui->sb_mask->setValue(0);
        ui->sb_timeout->setValue(0);
    } else {
        const Macro::Data& action = *m_currentAction;
        const qint32 type = action.type();
        ui->cb_operation->setCurrentIndex(ui->cb_operation->findData(static_cast<int>(type)));
        if (type == Macro::Delay) {
            ui->sb_delay->setValue(static_cast<int>(qMin<quint32>(action.delay(), ui->sb_delay->maximum())));
        } else if (type == Macro::Write) {
            ui->cb_use_value->setChecked(action.verify());
            ui->sb_value->setValue(action.value());
        } else if (type == Macro::Read) {
            ui->cb_use_value->setChecked(action.compare());
            ui->sb_value->setValue(action.compareValue());
        } else if (isMaskedStep(type)) {
            ui->sb_value->setValue(action.compareValue());
            ui->sb_mask->setValue(action.mask());
            ui->sb_timeout->setValue(action.timeout());
        }
        if (readsOrWritesRegister(type)) {
            ui->sb_address->setMaximum(int(action.selector() >= 0 ? kMaxRegisterAddress : kMaxClause22Register));
            ui->sb_address->setValue(action.address());
            showClause(action.selector() >= 0);
            // A negative selector shows as the spin box's minimum.
            ui->sb_selector->setValue(action.selector());
        }
    }
    updateVisibility();
}

void MacroEditWindow::actionChanged()
{
    if (m_currentActionItem && m_currentAction)
        m_currentActionItem->setText(Macro::toString(*m_currentAction));
}

void MacroEditWindow::on_cb_operation_currentIndexChanged(int /*index*/)
{
    const int operation = shownOperation();
    if (m_currentAction && Macro::isValidOperation(operation) &&
        (isMaskedStep(operation) || isMaskedStep(m_currentAction->type()))) {
        *m_currentAction = convertedAction(*m_currentAction, operation);
        actionChanged();
        displayActionValues();
        return;
    }
    if (m_currentAction && Macro::isValidOperation(operation)) {
        // The flag of the operation left behind keeps what the check box shows.
        const bool checked = ui->cb_use_value->isChecked();
        if (m_currentAction->type() == Macro::Read)
            m_currentAction->setCompare(checked);
        else if (m_currentAction->type() == Macro::Write)
            m_currentAction->setVerify(checked);
        // The other bytes stay: the new operation reads them in its own arrangement. Show what
        // the record now holds, so that the widgets never differ from what is saved.
        m_currentAction->setType(operation);
        actionChanged();
        displayActionValues();
        return;
    }
    updateVisibility();
}

void MacroEditWindow::on_cb_use_value_stateChanged(int state)
{
    if (m_currentAction) {
        const bool checked = state != Qt::Unchecked;
        if (m_currentAction->type() == Macro::Read)
            m_currentAction->setCompare(checked);
        else if (m_currentAction->type() == Macro::Write)
            m_currentAction->setVerify(checked);
        actionChanged();
    }
    updateVisibility();
}

void MacroEditWindow::on_cb_clause_currentIndexChanged(int index)
{
    if (isRegisterAction()) {
        const bool usesSelector = clauseUsesSelector(index);
        m_currentAction->setSelector(usesSelector ? 0 : -1);
        if (usesSelector) {
            SignalBlocker blocker(ui->sb_selector);
            ui->sb_selector->setValue(0);
        }
        actionChanged();
    }
    updateVisibility();
}

void MacroEditWindow::on_sb_address_valueChanged(int value)
{
    if (!isRegisterAction())
        return;
    m_currentAction->setAddress(static_cast<quint16>(value));
    actionChanged();
}

void MacroEditWindow::on_sb_selector_valueChanged(int value)
{
    if (!isRegisterAction())
        return;
    m_currentAction->setSelector(value);
    actionChanged();
}

void MacroEditWindow::on_sb_value_valueChanged(int value)
{
    if (!m_currentAction)
        return;
    if (m_currentAction->type() == Macro::Read || isMaskedStep(m_currentAction->type()))
        m_currentAction->setCompareValue(static_cast<quint16>(value));
    else if (m_currentAction->type() == Macro::Write)
        m_currentAction->setValue(static_cast<quint16>(value));
    else
        return;
    actionChanged();
}

void MacroEditWindow::on_sb_mask_valueChanged(int value)
{
    if (!m_currentAction || !isMaskedStep(m_currentAction->type()))
        return;
    m_currentAction->setMask(static_cast<quint16>(value));
    actionChanged();
}

void MacroEditWindow::on_sb_timeout_valueChanged(int value)
{
    if (!m_currentAction || m_currentAction->type() != Macro::Poll)
        return;
    m_currentAction->setTimeout(static_cast<quint16>(value));
    actionChanged();
}

void MacroEditWindow::on_sb_delay_valueChanged(int value)
{
    if (!m_currentAction || m_currentAction->type() != Macro::Delay)
        return;
    m_currentAction->setDelay(static_cast<quint32>(value));
    actionChanged();
}

void MacroEditWindow::on_pb_select_clicked()
{
    if (!isRegisterAction())
        return;

    auto* window = new ResizeableWindow(typeid(RegisterSelectorWidget), this);
    auto* selector = new RegisterSelectorWidget(m_currentAction->type() != Macro::Write, window);
    // A masked step may look at one field of the register: its bits become the step's mask.
    if (isMaskedStep(m_currentAction->type()))
        selector->offerFieldChoice();
    window->setCentralWidget(selector);
    window->setWindowTitle(QStringLiteral("Select register"));
    window->setWindowModality(Qt::WindowModal);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setSize();
    closeOnEscape(window);

    connect(selector, &RegisterSelectorWidget::onSelected, this, [this, window, selector] {
        const QSharedPointer<Register> reg = selector->getSelectedRegister();
        if (!reg || !isRegisterAction())
            return;
        const bool usesSelector = accessMethodUsesSelector(reg->getAccesssMethod());
        const uint32_t value = selector->getSelectedValue();
        const uint32_t mask = selector->getSelectedMask();
        // An action holds what fits it, nothing cut: an MMD above 31, or a value or a field's bits above 16 bits,
        // is refused. The fields' ranges are what an action holds (MMD 0 to 31, values of 16 bits).
        if ((usesSelector && reg->getSelector() > ui->sb_selector->maximum()) ||
            value > uint32_t(ui->sb_value->maximum()) || mask > uint32_t(ui->sb_mask->maximum())) {
            QMessageBox::warning(window, window->windowTitle(),
                                 QStringLiteral("%1 cannot be used in a macro: a macro action takes an MMD from 0 to "
                                                "31 and a value from 0 to 0xFFFF.")
                                     .arg(reg->getName()));
            return;
        }

        // Clause 22 registers carry no selector, whatever the map holds for them.
        m_currentAction->setAddress(reg->getAddress());
        m_currentAction->setSelector(usesSelector ? static_cast<qint32>(reg->getSelector()) : -1);
        if (m_currentAction->type() == Macro::Write)
            m_currentAction->setValue(static_cast<quint16>(value));
        else
            m_currentAction->setCompareValue(static_cast<quint16>(value));
        if (isMaskedStep(m_currentAction->type()))
            m_currentAction->setMask(static_cast<quint16>(mask));
        actionChanged();
        displayActionValues();
        window->close();
    });
    window->show();
}

void MacroEditWindow::on_btn_save_clicked()
{
    save();
}

bool MacroEditWindow::save()
{
    saveMacroItem(m_currentMacroItem);
    QList<QSharedPointer<Macro>> macros;
    macros.reserve(ui->lw_macros->count());
    for (int row = 0; row < ui->lw_macros->count(); ++row) {
        if (const QSharedPointer<Macro> macro = macroOf(ui->lw_macros->item(row)))
            macros.append(macro);
    }
    if (!Singleton<MacroLoader>::get().saveMacros(macros)) {
        QMessageBox::warning(
            this, windowTitle(),
            QStringLiteral("The macros could not be saved to %1.").arg(Configuration::get().macro_file()));
        return false;
    }
    m_saved = workingState();
    emit saved();
    return true;
}

void MacroEditWindow::on_actionClose_triggered()
{
    close();
}

void MacroEditWindow::closeEvent(QCloseEvent* event)
{
    // Exit, Escape and the window's close button all come here.
    if (hasUnsavedChanges()) {
        const QMessageBox::StandardButton answer =
            QMessageBox::question(this, windowTitle(), QStringLiteral("Save changes to the macros?"),
                                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Save && !save())) {
            event->ignore();
            return;
        }
    }
    ResizeableWindow::closeEvent(event);
}
