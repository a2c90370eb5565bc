/*
 * Reads and writes PHY registers for the editor tab and keeps the last known number of each on the
 * Register object itself. A load or save changes those properties and then has the selected
 * register shown again from them, so the screen follows the cache. Edits run the other way: a
 * change reported by the bit editor is stored through setRegVal, unless m_showing marks it as the
 * widget's own doing. A change of dongle empties the cache, and a read still under way is rejected
 * by its selection serial. The child widgets exist only after ensureBuilt, so methods that may run
 * earlier check for that.
 */
#include "regedit/regeditwidget.h"

#include "settings/config.h"
#include "dongle/adapter.h"
#include "dongle/phyconfig.h"
#include "base/await.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVariant>

#include <algorithm>

#include "base/numbertext.h"
#include "registers/fieldvalues.h"
#include "registers/registeraddress.h"
#include "registers/registertypes.h"
#include "widgets/afterfirstshow.h"

namespace {

// The two properties are changed together by setRegVal and clearRegVal, so that a note does not
// outlive the state it explains.
const char* const kValueProperty = "value";
const char* const kNoteProperty = "valueNote";

bool hasWritableField(const Register& reg)
{
    // One writable field is enough. A register without fields counts as read-only, because any_of
    // over an empty list is false.
    const auto& types = getAccessTypes();
    return std::any_of(reg.getSegments().cbegin(), reg.getSegments().cend(), [&types](const RegisterSegment& segment) {
        return types.value(segment.getAccessType()).writable;
    });
}

const QList<std::pair<unsigned, QString>>& valueBases()
{
    // Built at the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const QList<std::pair<unsigned, QString>> bases{
        {2, QStringLiteral("BIN")}, {10, QStringLiteral("DEC")}, {16, QStringLiteral("HEX")}};
    return bases;
}

}  // namespace

unsigned regVal(QSharedPointer<Register> reg)
{
    // The result 0 can mean no register, no value or a stored 0. Callers that must tell these
    // apart ask hasRegVal first, as writeRegister does.
    if (!reg)
        return 0;
    bool ok = false;
    const unsigned value = reg->property(kValueProperty).toUInt(&ok);
    return ok ? value : 0;
}

bool hasRegVal(QSharedPointer<Register> reg)
{
    // A property that was never set and one that was cleared both come back as an invalid
    // QVariant. A stored 0 is valid and counts as a value.
    return reg && reg->property(kValueProperty).isValid();
}

void setRegVal(QSharedPointer<Register> reg, unsigned value)
{
    if (!reg)
        return;
    reg->setProperty(kValueProperty, QVariant::fromValue<quint32>(value));
    // Setting an invalid QVariant removes a dynamic property, so regValNote gives an empty string
    // afterwards.
    reg->setProperty(kNoteProperty, QVariant());
}

void clearRegVal(QSharedPointer<Register> reg, const QString& reason)
{
    if (!reg)
        return;
    reg->setProperty(kValueProperty, QVariant());
    // Without a reason no note is stored, and showSelectedValue falls back to its own "nothing was
    // read" text.
    reg->setProperty(kNoteProperty, reason.isEmpty() ? QVariant() : QVariant(reason));
}

QString regValNote(QSharedPointer<Register> reg)
{
    return reg ? reg->property(kNoteProperty).toString() : QString();
}

QFuture<bool> readRegister(QSharedPointer<Register> reg)
{
    // A value that arrives after a switch of dongle came from the one before.
    const quint64 serial = Adapter::get().selectionSerial();
    // The failures of a read all end here: the old value is dropped, so that it cannot pass for a
    // fresh one, and the false becomes the result of the future. The lambda holds the shared
    // pointer, which keeps the register alive until the read is over.
    const auto fail = [reg](const QString& reason) {
        clearRegVal(reg, reason.isEmpty() ? QObject::tr("the read failed, no reason was reported") : reason);
        return false;
    };
    // The register must not be null, as it is dereferenced here. Launch::Sync runs the
    // continuation where the read completes, so the value is stored before a caller's own
    // continuation looks at it. A cancelled read skips the first continuation and reaches
    // onCanceled, which turns it into an ordinary false.
    return Singleton<PhyConfig>::get()
        .readMapRegister(*reg)
        .then(QtFuture::Launch::Sync,
              [reg, serial, fail](std::optional<unsigned int> value) {
                  // Checked before the value is looked at: if the serial was 7 at the start and is
                  // 8 now, even a successful read is thrown away.
                  if (Adapter::get().selectionSerial() != serial)
                      return fail(QObject::tr("the dongle was switched during the read"));
                  if (!value)
                      return fail(Adapter::get().getErrorMessage());
                  setRegVal(reg, *value);
                  return true;
              })
        .onCanceled([fail] { return fail(QObject::tr("the read was cancelled")); });
}

QFuture<bool> writeRegister(QSharedPointer<Register> reg)
{
    // A null register is caught here too, since hasRegVal is false for it.
    if (!hasRegVal(reg))
        return QtFuture::makeReadyFuture(false);
    const quint64 serial = Adapter::get().selectionSerial();
    return Singleton<PhyConfig>::get()
        .writeMapRegister(*reg, regVal(reg), true)
        .then(QtFuture::Launch::Sync, [reg, serial](bool written) {
            // A refused value is kept (it is what the user wants there), marked as not on the dongle.
            if (hasRegVal(reg) && Adapter::get().selectionSerial() == serial) {
                // Reached only if the value is still there and the dongle is the same. After a
                // switch the note would speak about a dongle that is no longer selected.
                const QString reason = Adapter::get().getErrorMessage();
                // A successful write removes the note, a failed one sets it. A missing message is
                // replaced by a text, because an empty note would look like success.
                reg->setProperty(kNoteProperty, written ? QVariant()
                                                : reason.isEmpty()
                                                    ? QObject::tr("the write failed, no reason was reported")
                                                    : reason);
            }
            return written;
        });
}

bool readRegisters(const QList<QSharedPointer<Register>>& registers,
                   const std::function<void(int, int, const QString&)>& progress,
                   const std::function<bool()>& cancelled)
{
    // An empty list gives true without a call of progress.
    const int count = int(registers.size());
    for (int i = 0; i < count; ++i) {
        if (cancelled && cancelled())
            return false;
        // Reported before the read, so after a failure the last index reported is that of the
        // failed register. btn_loadAll_clicked relies on this for its message.
        if (progress)
            progress(i, count, registers[i]->getName());
        const bool ok =
            cancelled ? awaitCancellable<bool>(readRegister(registers[i])) : await<bool>(readRegister(registers[i]));
        // Registers after the failed one are not touched and keep the value or note they had.
        if (!ok)
            return false;
    }
    return true;
}

RegEditWidget::RegEditWidget(QWidget* parent, Build build)
    : RegisterManager(false, parent, FrameLater{})
{
    // Connected before the editor can be built, so that signals raised while it is built already
    // arrive.
    connect(this, &RegisterManager::onSelectionChanged, this, &RegEditWidget::selection_changed);
    connect(this, &RegisterManager::onValueChanged, this, &RegEditWidget::value_changed);
    connect(&Adapter::get(), &Adapter::selected, this, &RegEditWidget::forgetValues);
    connect(&Adapter::get(), &Adapter::deselected, this, &RegEditWidget::forgetValues);

    // With the later build, showing the tab or asking for its registers may come first; the
    // delayed call then finds m_built set and does nothing.
    if (build == Build::Now)
        ensureBuilt();
    else
        runAfterFirstShow(this, [this] { ensureBuilt(); });
}

RegEditWidget::~RegEditWidget() = default;

WaitProgressDialog& RegEditWidget::dialog()
{
    if (!m_dialog) {
        // Created without a parent, so the unique_ptr is its owner.
        m_dialog = std::make_unique<WaitProgressDialog>();
        // Connected once for all uses of the dialog. During a single read or write cancelLoadAll
        // returns at once, as m_loadingAll is false.
        connect(m_dialog.get(), &QProgressDialog::canceled, this, &RegEditWidget::cancelLoadAll);
    }
    return *m_dialog;
}

void RegEditWidget::ensureBuilt()
{
    if (m_built)
        return;
    // Set before the work starts: getRegisters and setVisible call this method too, and a call
    // made during the build must not build a second time.
    m_built = true;
    buildFrame();
    // The bit editor gets the id 0, which changeValue, setValueNote and showNotRead are given
    // further down.
    addBits(0, RegisterBitsFlag::ShowBitNumbers | RegisterBitsFlag::ShowDescriptors, QString(), valueBases());

    m_loadButton = new QPushButton(QStringLiteral("&Load"), this);
    m_saveButton = new QPushButton(QStringLiteral("&Save"), this);
    m_defaultButton = new QPushButton(QStringLiteral("D&efault"), this);
    m_loadAllButton = new QPushButton(QStringLiteral("Load &All"), this);
    m_loadButton->setObjectName(QStringLiteral("btn_load"));
    m_saveButton->setObjectName(QStringLiteral("btn_save"));
    m_defaultButton->setObjectName(QStringLiteral("btn_default"));
    m_loadAllButton->setObjectName(QStringLiteral("btn_loadAll"));
    // Covers Load, Save and Default, which need a selected register. Load All and the address
    // button stay enabled without one.
    enableButtons(false);

    addListButton(m_loadAllButton, true);
    // A register by its address, also one the map does not describe.
    m_addressButton = new QPushButton(QStringLiteral("Add&ress..."), this);
    m_addressButton->setObjectName(QStringLiteral("btn_address"));
    m_addressButton->setToolTip(QStringLiteral("Show a register by its address: c22:20 or c45:31:0xCA10"));
    addListButton(m_addressButton, true);
    connect(m_addressButton, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QString text = QInputDialog::getText(this, QStringLiteral("Register by address"),
                                                   QStringLiteral("Address (c22:ADDR or c45:MMD:ADDR):"),
                                                   QLineEdit::Normal, QString(), &ok);
        if (!ok || text.trimmed().isEmpty())
            return;
        QString error;
        const QSharedPointer<Register> reg = showAddress(text.trimmed(), &error);
        // Text that is no address gets a warning. A newly added register is selected, which is
        // answer enough. One the map already has is only named, because showAddress leaves the
        // selection alone.
        if (!reg)
            QMessageBox::warning(this, QStringLiteral("Error occured"), error);
        else if (reg != getSelectedRegister())
            QMessageBox::information(this, QStringLiteral("Register by address"),
                                     QStringLiteral("%1 is \"%2\" of the register map, in its group \"%3\".")
                                         .arg(text.trimmed(), reg->getName(), reg->getGroup()));
    });
    addRegisterButton(m_defaultButton, -1);
    addRegisterButton(m_saveButton, -1);
    addRegisterButton(m_loadButton, -1);

    connect(m_loadButton, &QPushButton::clicked, this, &RegEditWidget::btn_load_clicked);
    connect(m_saveButton, &QPushButton::clicked, this, &RegEditWidget::btn_save_clicked);
    connect(m_defaultButton, &QPushButton::clicked, this, &RegEditWidget::btn_default_clicked);
    connect(m_loadAllButton, &QPushButton::clicked, this, &RegEditWidget::btn_loadAll_clicked);

    // Comes last, so that a selection made while the list is filled finds the buttons in place.
    loadConfiguredRegisters();
}

QList<QSharedPointer<Register>> RegEditWidget::getRegisters() const
{
    // Building on demand changes members, hence the cast in a const method.
    const_cast<RegEditWidget*>(this)->ensureBuilt();
    // The qualified name matters: an unqualified call would call this method again without end.
    return RegisterManager::getRegisters();
}

// Before the widget and its children are shown: what is built here is shown with them.
void RegEditWidget::setVisible(bool visible)
{
    if (visible)
        ensureBuilt();
    RegisterManager::setVisible(visible);
}

void RegEditWidget::enableButtons(bool enabled)
{
    // Not built yet: there are no buttons.
    if (!m_loadButton)
        return;
    const QSharedPointer<Register> reg = getSelectedRegister();
    const bool on = enabled && reg;
    m_loadButton->setEnabled(on);
    m_defaultButton->setEnabled(on);
    // Save writes a value the user has seen, to a register that takes one.
    const bool writable = reg && hasWritableField(*reg);
    m_saveButton->setEnabled(on && writable && hasRegVal(reg));
    // The read-only reason goes before the missing value, since loading such a register would not
    // make it writable.
    m_saveButton->setToolTip(!reg || m_saveButton->isEnabled() ? QString()
                             : !writable                       ? tr("The register is read-only.")
                                         : tr("There is no value to write: load the register or enter a value."));
}

void RegEditWidget::showSelectedValue()
{
    const QSharedPointer<Register> reg = getSelectedRegister();
    if (!reg)
        return;
    {
        const QScopedValueRollback<bool> showing(m_showing, true);
        if (hasRegVal(reg)) {
            changeValue(regVal(reg), 0);
            const QString note = regValNote(reg);
            setValueNote(0, note.isEmpty() ? QString() : tr("Not written: %1").arg(note));
        } else {
            const QString reason = regValNote(reg);
            showNotRead(0, reason.isEmpty() ? tr("nothing was read from the selected dongle yet") : reason);
        }
    }
    // Done for a register without a value too: it can still be loaded, and Save depends on whether
    // a value is there now.
    enableButtons(true);
}

void RegEditWidget::forgetValues()
{
    // Registers not listed yet hold no value.
    if (!m_built)
        return;
    // Cleared without a reason, so the registers read as not yet loaded from the selected dongle.
    for (const QSharedPointer<Register>& reg : getRegisters())
        clearRegVal(reg, QString());
    showSelectedValue();
}

void RegEditWidget::loadRegisters()
{
    // ensureBuilt fills the list itself at its end, so doing both would load it twice.
    if (!m_built)
        ensureBuilt();
    else
        loadConfiguredRegisters();
}

void RegEditWidget::selection_changed(bool selected)
{
    if (selected)
        showSelectedValue();
    enableButtons(selected);
}

void RegEditWidget::value_changed(uint32_t val, int id)
{
    Q_UNUSED(id);
    const QSharedPointer<Register> reg = getSelectedRegister();
    // A change made by showSelectedValue is the cached value coming back, not an edit.
    if (!reg || m_showing)
        return;
    // The user's value: shown, kept, and no longer "not read" or "not written".
    setRegVal(reg, val);
    setValueNote(0, QString());
    // A first edit gives the register a value, which can enable Save without a load.
    enableButtons(true);
}

void RegEditWidget::btn_default_clicked()
{
    // Changes only the editor; nothing goes to the PHY before Save. As m_showing is not set here,
    // the change counts as an edit and is cached.
    if (const QSharedPointer<Register> reg = getSelectedRegister())
        changeValue(reg->getDefaultValue(), 0);
}

void RegEditWidget::btn_load_clicked()
{
    const QSharedPointer<Register> reg = getSelectedRegister();
    if (!reg)
        return;
    dialog().open(QStringLiteral("Reading register ..."));
    // With this as context the continuation runs in the widget's thread and is dropped if the
    // widget is gone. The selection may have moved meanwhile, so the display follows the selected
    // register while the error names the one that was read.
    readRegister(reg).then(this, [this, reg](bool ok) {
        showSelectedValue();
        dialog().cancel();
        if (!ok)
            showAccessError(reg, regValNote(reg));
    });
}

void RegEditWidget::btn_save_clicked()
{
    const QSharedPointer<Register> reg = getSelectedRegister();
    if (!reg)
        return;
    if (!hasRegVal(reg))
        return;
    dialog().open(QStringLiteral("Writing register ..."));
    writeRegister(reg).then(this, [this, reg](bool ok) {
        showSelectedValue();
        dialog().cancel();
        // There is no note when writeRegister did not set one, for instance after a switch of
        // dongle; the adapter's message is used then.
        if (!ok)
            showAccessError(reg, regValNote(reg).isEmpty() ? Adapter::get().getErrorMessage() : regValNote(reg));
    });
}

void RegEditWidget::btn_loadAll_clicked()
{
    // The user's input reaches the dialog's Cancel while the reads run; the dialog keeps it from the rest.
    if (m_loadingAll)
        return;
    m_loadingAll = true;
    // Still set if the last run was cancelled; left so, this run would stop before its first read.
    m_loadAllCancelled = false;
    // A read would clear latched events and counters: those registers are read one by one, when asked.
    const QList<QSharedPointer<Register>> registers = bulkReadRegisters(getRegisters(), false);
    const int count = int(registers.size());
    WaitProgressDialog& progress = dialog();
    progress.setRange(0, count);
    progress.setCancellable(true);
    progress.open(QStringLiteral("Reading all registers (0 of %1) ...").arg(count));

    // Stays -1 if no read was begun, and then there is no register to blame below.
    int reading = -1;
    const bool ok = readRegisters(
        registers,
        [&progress, &reading](int index, int total, const QString& name) {
            reading = index;
            progress.setValue(index);
            // The index counts from 0 and the text from 1: index 0 of 32 reads "register 1 of 32".
            progress.setLabelText(QStringLiteral("Reading register %1 of %2 (%3) ...")
                                      .arg(QString::number(index + 1), QString::number(total), name));
        },
        [this] { return m_loadAllCancelled; });

    progress.setValue(count);
    showSelectedValue();
    progress.cancel();
    // The dialog is shared with Load and Save, which set no range of their own. The range 0 to 0
    // gives them the busy indicator instead of a count.
    progress.setRange(0, 0);
    progress.setCancellable(false);
    m_loadingAll = false;
    // A cancel also makes readRegisters return false, but it is the user's own doing and gets no
    // error.
    if (!ok && !m_loadAllCancelled && reading >= 0 && reading < count) {
        const QSharedPointer<Register>& failed = registers.at(reading);
        // The index of the failed register equals the number read before it: at index 4 of 32,
        // registers 0 to 3 succeeded, so the text says 4 of 32.
        showAccessError(failed, regValNote(failed),
                        tr("%1 of %2 registers were read before it.").arg(reading).arg(count));
    }
}

// Also reached when the application quits during Load All: quitting closes the open windows, this
// dialog too, which cancels it.
void RegEditWidget::cancelLoadAll()
{
    if (!m_loadingAll || m_loadAllCancelled)
        return;
    // Set before the abort, so that the read it breaks off is taken for a cancel and not for a
    // failure. A second cancel returns above without another abort.
    m_loadAllCancelled = true;
    Singleton<Adapter>::get().abort();
}

void RegEditWidget::showAccessError(const QSharedPointer<Register>& reg, const QString& reason, const QString& extra)
{
    // The three texts go into one call of arg, which replaces them in one pass, so a "%1" inside a
    // name or reason stays as it is.
    QString text =
        QStringLiteral("%1 (%2): %3")
            .arg(reg->getName(), numbertext::registerAddress(accessSelector(*reg), reg->getAddress()), reason);
    if (!extra.isEmpty())
        text += QLatin1Char('\n') + extra;
    QMessageBox::warning(this, QStringLiteral("Error occured"), text, QMessageBox::Ok);
}

QSharedPointer<Register> RegEditWidget::showAddress(const QString& text, QString* error)
{
    const std::optional<RegisterAddress> address = registeraddress::parse(text, error);
    if (!address)
        return {};
    // Builds the editor if needed, so an address can be looked up before the tab was ever shown.
    // The first match wins.
    for (const QSharedPointer<Register>& reg : getRegisters()) {
        if (PhyConfig::isMapRegister(*reg, address->selector(), address->address))
            return reg;
    }
    auto reg = QSharedPointer<Register>::create(address->clause45 ? RegisterAccessMethod::Clause45
                                                                  : RegisterAccessMethod::Clause22,
                                                address->address, address->mmd);
    reg->setName(address->text());
    reg->setGroup(QStringLiteral("Raw addresses"));
    // The new register has no value yet, so it shows as not read, and Save stays off until it is
    // loaded or edited.
    addRegister(reg, true);
    return reg;
}
