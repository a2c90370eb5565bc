#include "regedit/regeditwidget.h"

#include "settings/config.h"
#include "dongle/adapter.h"
#include "dongle/phyconfig.h"
#include "base/await.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVariant>

namespace {

const char* const kValueProperty = "value";

const QList<std::pair<unsigned, QString>>& valueBases()
{
    static const QList<std::pair<unsigned, QString>> bases{
        {2, QStringLiteral("BIN")}, {10, QStringLiteral("DEC")}, {16, QStringLiteral("HEX")}};
    return bases;
}

}  // namespace

unsigned regVal(QSharedPointer<Register> reg)
{
    if (!reg)
        return 0;
    bool ok = false;
    const unsigned value = reg->property(kValueProperty).toUInt(&ok);
    return ok ? value : 0;
}

void setRegVal(QSharedPointer<Register> reg, unsigned value)
{
    if (reg)
        reg->setProperty(kValueProperty, QVariant::fromValue<quint32>(value));
}

QFuture<bool> readRegister(QSharedPointer<Register> reg)
{
    return Singleton<PhyConfig>::get()
        .readMapRegister(*reg)
        .then(QtFuture::Launch::Sync,
              [reg](std::optional<unsigned int> value) {
                  if (!value)
                      return false;
                  setRegVal(reg, *value);
                  return true;
              })
        .onCanceled([] { return false; });
}

QFuture<bool> writeRegister(QSharedPointer<Register> reg)
{
    return Singleton<PhyConfig>::get().writeMapRegister(*reg, regVal(reg), true);
}

bool readRegisters(const QList<QSharedPointer<Register>>& registers,
                   const std::function<void(int, int, const QString&)>& progress,
                   const std::function<bool()>& cancelled)
{
    const int count = int(registers.size());
    for (int i = 0; i < count; ++i) {
        if (cancelled && cancelled())
            return false;
        if (progress)
            progress(i, count, registers[i]->getName());
        const bool ok =
            cancelled ? awaitCancellable<bool>(readRegister(registers[i])) : await<bool>(readRegister(registers[i]));
        if (!ok)
            return false;
    }
    return true;
}

RegEditWidget::RegEditWidget(QWidget* parent)
    : RegisterManager(false, parent)
{
    addBits(0, RegisterBitsFlag::ShowBitNumbers | RegisterBitsFlag::ShowDescriptors, QString(), valueBases());

    m_loadButton = new QPushButton(QStringLiteral("&Load"), this);
    m_saveButton = new QPushButton(QStringLiteral("&Save"), this);
    m_defaultButton = new QPushButton(QStringLiteral("D&efault"), this);
    m_loadAllButton = new QPushButton(QStringLiteral("Load &All"), this);
    m_loadButton->setObjectName(QStringLiteral("btn_load"));
    m_saveButton->setObjectName(QStringLiteral("btn_save"));
    m_defaultButton->setObjectName(QStringLiteral("btn_default"));
    m_loadAllButton->setObjectName(QStringLiteral("btn_loadAll"));
    enableButtons(false);

    addListButton(m_loadAllButton, true);
    addRegisterButton(m_defaultButton, -1);
    addRegisterButton(m_saveButton, -1);
    addRegisterButton(m_loadButton, -1);

    connect(this, &RegisterManager::onSelectionChanged, this, &RegEditWidget::selection_changed);
    connect(this, &RegisterManager::onValueChanged, this, &RegEditWidget::value_changed);
    connect(m_loadButton, &QPushButton::clicked, this, &RegEditWidget::btn_load_clicked);
    connect(m_saveButton, &QPushButton::clicked, this, &RegEditWidget::btn_save_clicked);
    connect(m_defaultButton, &QPushButton::clicked, this, &RegEditWidget::btn_default_clicked);
    connect(m_loadAllButton, &QPushButton::clicked, this, &RegEditWidget::btn_loadAll_clicked);
    connect(&m_dialog, &QProgressDialog::canceled, this, &RegEditWidget::cancelLoadAll);

    loadRegisters();
}

void RegEditWidget::enableButtons(bool enabled)
{
    const bool on = enabled && getSelectedRegister();
    m_loadButton->setEnabled(on);
    m_saveButton->setEnabled(on);
    m_defaultButton->setEnabled(on);
}

void RegEditWidget::loadRegisters()
{
    RegisterManager::loadRegisters(Configuration::get().registerMapPath());
}

void RegEditWidget::selection_changed(bool selected)
{
    if (selected)
        changeValue(regVal(getSelectedRegister()), 0);
    enableButtons(selected);
}

void RegEditWidget::value_changed(uint32_t val, int id)
{
    Q_UNUSED(id);
    if (const QSharedPointer<Register> reg = getSelectedRegister())
        setRegVal(reg, val);
}

void RegEditWidget::btn_default_clicked()
{
    if (const QSharedPointer<Register> reg = getSelectedRegister())
        changeValue(reg->getDefaultValue(), 0);
}

void RegEditWidget::btn_load_clicked()
{
    const QSharedPointer<Register> reg = getSelectedRegister();
    if (!reg)
        return;
    m_dialog.open(QStringLiteral("Reading register ..."));
    readRegister(reg).then(this, [this](bool ok) {
        if (const QSharedPointer<Register> selected = getSelectedRegister())
            changeValue(regVal(selected), 0);
        m_dialog.cancel();
        if (!ok)
            showAccessError();
    });
}

void RegEditWidget::btn_save_clicked()
{
    const QSharedPointer<Register> reg = getSelectedRegister();
    if (!reg)
        return;
    m_dialog.open(QStringLiteral("Writing register ..."));
    writeRegister(reg).then(this, [this](bool ok) {
        m_dialog.cancel();
        if (!ok)
            showAccessError();
    });
}

void RegEditWidget::btn_loadAll_clicked()
{
    // The user's input reaches the dialog's Cancel while the reads run; the dialog keeps it from the rest.
    if (m_loadingAll)
        return;
    m_loadingAll = true;
    m_loadAllCancelled = false;
    const QList<QSharedPointer<Register>> registers = getRegisters();
    const int count = int(registers.size());
    m_dialog.setRange(0, count);
    m_dialog.setCancellable(true);
    m_dialog.open(QStringLiteral("Reading all registers (0 of %1) ...").arg(count));

    const bool ok = readRegisters(
        registers,
        [this](int index, int total, const QString& name) {
            m_dialog.setValue(index);
            m_dialog.setLabelText(QStringLiteral("Reading register %1 of %2 (%3) ...")
                                      .arg(QString::number(index + 1), QString::number(total), name));
        },
        [this] { return m_loadAllCancelled; });

    m_dialog.setValue(count);
    if (const QSharedPointer<Register> selected = getSelectedRegister())
        changeValue(regVal(selected), 0);
    m_dialog.cancel();
    m_dialog.setRange(0, 0);
    m_dialog.setCancellable(false);
    m_loadingAll = false;
    if (!ok && !m_loadAllCancelled)
        showAccessError();
}

// Also reached when the application quits during Load All: quitting closes the open windows, this
// dialog too, which cancels it.
void RegEditWidget::cancelLoadAll()
{
    if (!m_loadingAll || m_loadAllCancelled)
        return;
    m_loadAllCancelled = true;
    Singleton<Adapter>::get().abort();
}

void RegEditWidget::showAccessError()
{
    QMessageBox::warning(this, QStringLiteral("Error occured"), Singleton<Adapter>::get().getErrorMessage(),
                         QMessageBox::Ok);
}
