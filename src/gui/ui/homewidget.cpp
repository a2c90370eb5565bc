#include "ui/homewidget.h"

#include "settings/appsettings.h"
#include "settings/config.h"
#include "dongle/adapter.h"
#include "base/singleton.h"
#include "base/await.h"
#include "macros/macroloader.h"
#include "network/netconfig.h"
#include "registers/registerloader.h"
#include "ui/busyoverlay.h"
#include "ui/macroitemwidget.h"
#include "ui/pinnedgroupbox.h"
#include "ui/waitprogressdialog.h"
#include "ui_homewidget.h"
#include "widgets/itemwidgetlist.h"
#include "widgets/signalblocker.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLineEdit>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTimer>

#include <stdexcept>

namespace {

// A configuration that can only be shown (a dongle of the Linux kernel that NetworkManager does not manage):
// the box says why below its fields, and its controls stay disabled until a configuration that can be
// applied is loaded.
void showNetworkReadOnly(QGroupBox* box, QWidget* dhcp, QWidget* fields, QWidget* apply, bool dhcpOn,
                         const QString& reason)
{
    const bool editable = reason.isEmpty();
    dhcp->setEnabled(editable);
    fields->setEnabled(editable && !dhcpOn);
    apply->setEnabled(editable);
    auto* note = box->findChild<QLabel*>(QStringLiteral("lbl_net_read_only"));
    if (!note && editable)
        return;
    if (!note) {
        note = new QLabel(box);
        note->setObjectName(QStringLiteral("lbl_net_read_only"));
        note->setWordWrap(true);
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
            grid->addWidget(note, grid->rowCount(), 0, 1, grid->columnCount());
        else if (box->layout())
            box->layout()->addWidget(note);
    }
    // The sentence in the box, NetworkManager's own words (below it) in the tooltip.
    note->setText(reason.section(QStringLiteral("\n\n"), 0, 0));
    note->setToolTip(reason);
    note->setVisible(!editable);
}

const QString kAddressPattern =
    QStringLiteral("^((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$");

// The shape of an address while it is typed: up to four groups of up to three digits. The range of
// each number is checked apart (markAddressRange), so that a number above 255 stays as typed and is
// marked instead of losing a digit.
const QString kAddressShape = QStringLiteral("^(\\d{0,3}\\.){0,3}\\d{0,3}$");

// Marks an address field holding a number above 255, with the reason as its tooltip.
void markAddressRange(QLineEdit* field)
{
    QStringList wrong;
    for (const QString& part : field->text().split(QLatin1Char('.'))) {
        if (!part.isEmpty() && part.toUInt() > 255)
            wrong << part;
    }
    const bool outOfRange = !wrong.isEmpty();
    field->setProperty("outOfRange", outOfRange);
    field->setToolTip(outOfRange ? QCoreApplication::translate("HomeWidget",
                                                               "%1 is out of range: each number of an address lies "
                                                               "between 0 and 255")
                                       .arg(wrong.join(QStringLiteral(", ")))
                                 : QString());
    field->setStyleSheet(outOfRange ? QStringLiteral("QLineEdit { border: 2px solid #c62828; }") : QString());
}

// Opens the operating system's panel of network connections, detached; the outcome is not followed.
void openNetworkConnections(QWidget* parent)
{
#ifdef Q_OS_WIN
    Q_UNUSED(parent);
    QProcess::startDetached(QStringLiteral("control.exe"), {QStringLiteral("ncpa.cpl")});
#else
    const QString program = QStandardPaths::findExecutable(QStringLiteral("nm-connection-editor"));
    if (!program.isEmpty()) {
        QProcess::startDetached(program, {});
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Control Panel"),
                                QStringLiteral("No panel of network connections was found: nm-connection-editor "
                                               "is not installed."),
                                QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("controlPanelMissing"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
#endif
}

// The address typed into one of the address fields: four dotted decimal numbers, leading zeros
// included ("010" is ten). Anything else, also incomplete input, gives a null address.
QHostAddress parseAddress(const QString& text)
{
    static const QRegularExpression pattern(kAddressPattern);
    if (!pattern.match(text).hasMatch())
        return QHostAddress();
    quint32 address = 0;
    for (const QString& part : text.split(QLatin1Char('.')))
        address = (address << 8) | part.toUInt(nullptr, 10);
    return QHostAddress(address);
}

}  // namespace

HomeWidget::HomeWidget(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::HomeWidget>())
    , m_engine(this)
{
    // On a small screen (or a large font) the tab scrolls instead of making the window taller
    // than the screen. The form is built inside the scroll area from the start: moving it there
    // once built would polish its whole tree a second time under the application's style sheet.
    setObjectName(QStringLiteral("HomeWidget"));
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sa_home"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    (new QHBoxLayout(this))->addWidget(scroll);
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("homeForm"));
    scroll->setWidget(form);
    ui->setupUi(form);
    ui->horizontalLayout->setContentsMargins(0, 0, 0, 0);
    // The form's slots are this widget's.
    QMetaObject::connectSlotsByName(this);
    markItemWidgetList(ui->lw_macros);
    m_overlay = new BusyOverlay(this);

    if (!ui->splitter->restoreState(AppSettings::get().getState(typeid(HomeWidget), ui->splitter)))
        ui->splitter->setSizes({1, 0});

    ui->lbl_logo->setPixmap(QPixmap(QStringLiteral(":/corvane_big.png")));

    const QRegularExpression shape(kAddressShape);
    for (QLineEdit* field : {ui->le_ip, ui->le_mask}) {
        field->setValidator(new QRegularExpressionValidator(shape, this));
        connect(field, &QLineEdit::textChanged, this, [field] { markAddressRange(field); });
    }

    m_statistics = {ui->lbl_tx_good, ui->lbl_tx_pause, ui->lbl_tx_scol,     ui->lbl_tx_mcol,    ui->lbl_tx_ecol,
                    ui->lbl_tx_lcol, ui->lbl_tx_under, ui->lbl_tx_defferal, ui->lbl_tx_carrier, ui->lbl_tx_bad,
                    ui->lbl_rx_good, ui->lbl_rx_crc,   ui->lbl_rx_runt,     ui->lbl_rx_align,   ui->lbl_rx_long,
                    ui->lbl_rx_lcol, ui->lbl_rx_bad,   ui->lbl_rx_dropped};

    connect(&Adapter::get(), &Adapter::selected, this, &HomeWidget::onAdapterSelected);
    connect(&Adapter::get(), &Adapter::deselected, this, &HomeWidget::onAdapterDeselected);
    // How each macro run ended shows in the badge, as the other actions of the tab do.
    connect(&m_engine, &MacroEngine::finished, m_overlay, &BusyOverlay::showResult);

    loadPinned();
    loadMacros();
}

HomeWidget::~HomeWidget()
{
    AppSettings::get().saveState(typeid(HomeWidget), ui->splitter, ui->splitter->saveState());
}

WaitProgressDialog& HomeWidget::progress()
{
    if (!m_progress)
        m_progress = std::make_unique<WaitProgressDialog>();
    return *m_progress;
}

void HomeWidget::onAdapterSelected()
{
    Adapter& adapter = Adapter::get();
    forgetDongleValues(tr("nothing was read from this dongle yet"));

    WaitProgressDialog& dialog = progress();
    dialog.open(tr("Loading Adapter Information"));
    const std::optional<QString> description = await(adapter.getDriverDescription());
    ui->lbl_description->setText(description.value_or(QString()));

    dialog.setLabelText(tr("Loading Adapter Version"));
    const std::optional<QString> version = await(adapter.getDriverVersion());
    ui->lbl_version->setText(version.value_or(QString()));

    // Not blocked: switching the check box on switches the link on. When it is on already (another
    // adapter was selected straight before this one), the new adapter's link is switched on here.
    if (ui->cb_link->isChecked())
        on_cb_link_stateChanged(Qt::Checked);
    else
        ui->cb_link->setChecked(true);

    dialog.setLabelText(tr("Loading Network Configuration"));
    on_pb_net_load_clicked();

    dialog.setLabelText(tr("Loading Statistics"));
    on_pb_stats_load_clicked();

    dialog.setLabelText(tr("Loading phy Configuration"));
    readPinned();

    // The identifier is not shown; the adapter logs both reads.
    dialog.setLabelText(tr("Reading PHY identifier"));
    await(adapter.readRegister(2));
    await(adapter.readRegister(3));

    dialog.cancel();
}

void HomeWidget::onAdapterDeselected()
{
    {
        SignalBlocker blocker(ui->cb_link);
        ui->lbl_version->clear();
        ui->lbl_description->clear();
        ui->cb_link->setChecked(false);
        ui->cb_link->setText(tr("Down"));
    }
    forgetDongleValues(tr("no dongle is selected"));
}

void HomeWidget::forgetDongleValues(const QString& reason)
{
    showAddressNotRead(reason);
    showStatisticsNotRead(reason);
    for (PinnedGroupBox* box : std::as_const(m_pinned))
        box->showNotRead(reason);
}

void HomeWidget::showAddressNotRead(const QString& reason)
{
    for (QLineEdit* field : {ui->le_ip, ui->le_mask}) {
        field->clear();
        field->setPlaceholderText(tr("not read"));
        field->setToolTip(tr("Not read: %1").arg(reason));
    }
}

void HomeWidget::showStatisticsNotRead(const QString& reason)
{
    for (QLabel* label : std::as_const(m_statistics)) {
        label->setText(tr("not read"));
        label->setToolTip(tr("Not read: %1").arg(reason));
    }
}

void HomeWidget::on_cb_link_stateChanged(int)
{
    const bool up = ui->cb_link->isChecked();
    Adapter::get().setLinkState(up);
    ui->cb_link->setText(up ? tr("Up") : tr("Down"));
}

void HomeWidget::on_cb_dhcp_stateChanged(int)
{
    const bool dhcp = ui->cb_dhcp->isChecked();
    ui->fr_static_net->setEnabled(!dhcp);
    // The fields show the lease's address under DHCP; a static address typed but not applied is
    // kept meanwhile and shown again when DHCP is switched off.
    if (dhcp && (ui->le_ip->isModified() || ui->le_mask->isModified())) {
        m_typedStatic = {ui->le_ip->text(), ui->le_mask->text()};
    } else if (!dhcp && !m_typedStatic.isEmpty()) {
        ui->le_ip->setText(m_typedStatic.value(0));
        ui->le_mask->setText(m_typedStatic.value(1));
        ui->le_ip->setModified(true);
        m_typedStatic.clear();
    }
}

void HomeWidget::on_pb_net_load_clicked()
{
    m_overlay->showBusy(tr("Loading network configuration..."));
    // A configuration that arrives after a switch of dongle belongs to the one before.
    const quint64 serial = Adapter::get().selectionSerial();
    Adapter::get()
        .getDeviceName(-1)
        .then([](const std::optional<QString>& name) {
            if (!name)
                throw std::runtime_error("no connection name");
            return Singleton<NetConfig>::get().getIpConfig(*name);
        })
        .unwrap()
        .then(this,
              [this, serial](const std::optional<NetConfig::IpConfig>& config) {
                  if (Adapter::get().selectionSerial() != serial) {
                      m_overlay->showResult(false, tr("Network configuration load failed"));
                      return;
                  }
                  if (!config) {
                      m_overlay->showResult(false, tr("Network configuration load failed"));
                      showAddressNotRead(Singleton<NetConfig>::get().getError());
                      return;
                  }
                  m_overlay->showResult(true, tr("Network configuration loaded"));
                  ui->cb_dhcp->setChecked(config->dhcp);
                  if (!config->dhcp)
                      m_typedStatic.clear();
                  for (QLineEdit* field : {ui->le_ip, ui->le_mask})
                      field->setToolTip(QString());
                  ui->le_ip->setText(config->address.toString());
                  ui->le_mask->setText(config->mask.toString());
                  showNetworkReadOnly(ui->groupBox_4, ui->cb_dhcp, ui->fr_static_net, ui->pb_net_apply, config->dhcp,
                                      config->readOnlyReason);
              })
        .onFailed(this, [this, serial] {
            m_overlay->showResult(false, tr("Network configuration load failed"));
            if (Adapter::get().selectionSerial() == serial)
                showAddressNotRead(Adapter::get().getErrorMessage());
        });
}

void HomeWidget::on_pb_net_apply_clicked()
{
    NetConfig::IpConfig config;
    config.dhcp = ui->cb_dhcp->isChecked();
    config.address = parseAddress(ui->le_ip->text());
    config.mask = parseAddress(ui->le_mask->text());
    if (!config.dhcp && (config.address.isNull() || config.mask.isNull())) {
        m_overlay->showResult(false, tr("Enter a valid IP address and subnet mask"));
        return;
    }

    m_overlay->showBusy(tr("Applying network configuration..."));
    Adapter::get()
        .getDeviceName(-1)
        .then([config](const std::optional<QString>& name) {
            if (!name)
                throw std::runtime_error("no connection name");
            return Singleton<NetConfig>::get().setIpConfig(config, *name);
        })
        .unwrap()
        .then(this,
              [this](bool applied) {
                  if (applied) {
                      m_typedStatic.clear();
                      ui->le_ip->setModified(false);
                      ui->le_mask->setModified(false);
                      m_overlay->showResult(true, tr("Network configuration applied"));
                      return;
                  }
                  m_overlay->showResult(false, tr("Network configuration failed"));
                  showNetworkError(Singleton<NetConfig>::get().getError());
              })
        .onFailed(this, [this] {
            m_overlay->showResult(false, tr("Network configuration failed"));
            showNetworkError(Adapter::get().getErrorMessage());
        });
}

void HomeWidget::on_pb_stats_load_clicked()
{
    m_overlay->showBusy(tr("Loading statistics..."));
    const quint64 serial = Adapter::get().selectionSerial();
    Adapter::get().getStatistics().then(this, [this, serial](const std::optional<Adapter::Statistics>& stats) {
        if (Adapter::get().selectionSerial() != serial) {
            m_overlay->showResult(false, tr("Statistics load failed"));
            return;
        }
        if (!stats) {
            m_overlay->showResult(false, tr("Statistics load failed"));
            showStatisticsNotRead(Adapter::get().getErrorMessage());
            return;
        }
        m_overlay->showResult(true, tr("Statistics loaded"));
        showStatistics(*stats);
    });
}

void HomeWidget::showStatistics(const Adapter::Statistics& stats)
{
    for (int i = 0; i < m_statistics.size(); ++i) {
        QLabel* label = m_statistics.at(i);
        label->setText(QString::number(stats.counter(i)));
        label->setToolTip(QString());
        if (auto* form = qobject_cast<QFormLayout*>(label->parentWidget()->layout()))
            form->setRowVisible(label, (stats.hiddenMask & (1u << i)) == 0);
    }
}

void HomeWidget::on_pb_control_panel_clicked()
{
    openNetworkConnections(this);
}

void HomeWidget::showNetworkError(const QString& message)
{
    const QString text = message.isEmpty() ? tr("No reason was reported, see log.txt.") : message;
    QTimer::singleShot(0, this, [this, text] {
        QMessageBox::warning(this, tr("Network configuration failed"), text, QMessageBox::Ok);
    });
}

void HomeWidget::loadMacros()
{
    ui->lw_macros->clear();
    const QList<QSharedPointer<Macro>> macros = Singleton<MacroLoader>::get().loadMacros();
    for (const QSharedPointer<Macro>& macro : macros) {
        auto* item = new QListWidgetItem(ui->lw_macros);
        auto* widget = new MacroItemWidget(macro->getName(), ui->lw_macros);
        item->setData(Qt::UserRole, QVariant::fromValue(macro));
        ui->lw_macros->setItemWidget(item, widget);
        item->setSizeHint(widget->sizeHint());
        connect(widget, &MacroItemWidget::clicked, this, [this, item] {
            // Held for the run: the list may be rebuilt meanwhile.
            const auto run = item->data(Qt::UserRole).value<QSharedPointer<Macro>>();
            if (!run)
                return;
            const QList<MacroEngine::WrittenRegister> written = m_engine.execute(*run);
            for (const MacroEngine::WrittenRegister& reg : written) {
                for (PinnedGroupBox* box : std::as_const(m_pinned))
                    box->showWritten(reg.selector, reg.address, reg.value);
            }
        });
    }
}

void HomeWidget::loadPinned()
{
    qDeleteAll(m_pinned);
    m_pinned.clear();

    QList<QString> groups;
    QList<QSharedPointer<Register>> registers;
    Singleton<RegisterLoader>::get().loadShared(Configuration::get().registerMapPath(), groups, registers, false);

    for (const QSharedPointer<Register>& reg : std::as_const(registers)) {
        for (const RegisterSegment& segment : reg->getSegments()) {
            if (!segment.isPinned())
                continue;
            PinnedGroupBox* box = nullptr;
            for (PinnedGroupBox* candidate : std::as_const(m_pinned)) {
                if (candidate->title() == segment.getPinGroup()) {
                    box = candidate;
                    break;
                }
            }
            if (!box) {
                box = new PinnedGroupBox(segment.getPinGroup(), ui->pinnedContainer);
                connect(box, &PinnedGroupBox::busy, m_overlay, &BusyOverlay::showBusy);
                connect(box, &PinnedGroupBox::finished, m_overlay, &BusyOverlay::showResult);
                ui->pinnedLayout->addWidget(box);
                m_pinned.append(box);
            }
            box->addField(reg, segment);
        }
    }
    ui->pinnedContainer->setVisible(!m_pinned.isEmpty());
    orderTabs();
}

void HomeWidget::orderTabs()
{
    // Top to bottom, the left column first: the pinned fields (built after the form), the adapter
    // details, the IP configuration, the statistics, then the macros.
    QList<QWidget*> chain;
    for (PinnedGroupBox* box : std::as_const(m_pinned)) {
        for (QWidget* child : box->findChildren<QWidget*>()) {
            if (child->focusPolicy() & Qt::TabFocus)
                chain << child;
        }
    }
    chain << ui->cb_link << ui->pb_control_panel << ui->cb_dhcp << ui->le_ip << ui->le_mask << ui->pb_net_load
          << ui->pb_net_apply << ui->pb_stats_load << ui->lw_macros;
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain.at(i - 1), chain.at(i));
}

void HomeWidget::readPinned()
{
    // Each box waits for its own reads; a box that goes meanwhile is skipped.
    QList<QPointer<PinnedGroupBox>> boxes;
    for (PinnedGroupBox* box : std::as_const(m_pinned))
        boxes.append(box);
    for (const QPointer<PinnedGroupBox>& box : std::as_const(boxes)) {
        if (box)
            box->read();
    }
}
