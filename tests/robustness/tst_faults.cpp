// Every fault of the emulated driver, registry and netsh, planted while the user does one thing in the
// assembled main window. Each row of one table names what the user must see; after every row nothing is
// lost, nothing is left busy or running, and a normal read still works.

#include "settings/config.h"
#include "boundedawait.h"
#include "core/paths.h"
#include "core/registry.h"
#include "dongle/adapter.h"
#include "emulatorprocess.h"
#include "logcapture.h"
#include "macros/macroengine.h"
#include "macros/macroloader.h"
#include "regedit/regeditwidget.h"
#include "registers/fieldvalues.h"
#include "base/numbertext.h"
#include "testsupport.h"
#include "ui/busyindicator.h"
#include "ui/busyoverlay.h"
#include "ui/homewidget.h"
#include "ui/macroitemwidget.h"
#include "ui/mainwindow.h"

#include "dialoganswerer.h"
#include "editorfixture.h"
#include "hometestsupport.h"
#include "macroscenarios.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#ifdef TARVIK_HAVE_QPA
#include <qpa/qwindowsysteminterface.h>
#endif

#include <atomic>
#include <functional>
#include <optional>
#include <unistd.h>

// Shortens the wait for a restarted adapter; the emulator brings it back within about a second.
struct MainWindowTestAccess
{
    static void setAdapterWait(MainWindow* window, int attempts, int intervalMs)
    {
        window->waitAttempts = attempts;
        window->waitIntervalMs = intervalMs;
    }
};

namespace {

const QString kFirst = QStringLiteral("Ethernet 2");     // adapter 0, selected between the rows
const QString kSecond = QStringLiteral("Ethernet 3");    // adapter 1
const QString kRegister = QStringLiteral("DIO Config");  // Clause 22 register 18, read-write
constexpr unsigned kTypedBeforeRead = 0x5A;
constexpr unsigned kTypedBeforeWrite = 0xA5;
constexpr unsigned kSetAside = 0xBEEF;  // every cached value before a Load All
// netsh's time-out: long enough for the emulated netsh on a busy machine, short where a row hangs it.
constexpr unsigned kCommandTimeoutMs = 30000;
constexpr unsigned kHungCommandTimeoutMs = 500;
// Long enough for the slow answers of the rows above (600 ms), short enough to keep the hung rows quick.
constexpr unsigned kCallTimeoutMs = 2000;
// Bounds of a row's action on a busy machine (a load of 15 on two cores, under a sanitizer): only a failing
// row waits this long.
constexpr int kBoundMs = 20000;
constexpr int kSelectionBoundMs = 30000;  // a selection may restart the adapter and wait for it
const char* const kChildVariable = "TARVIK_FAULTS_CHILD";

const QString kError31 = QStringLiteral("Error in DeviceIoControl (IOCTL_LAN9500_MP_ACCESS): A device attached to "
                                        "the system is not functioning. (31)");
const QString kError1167 =
    QStringLiteral("Error in DeviceIoControl (IOCTL_LAN9500_MP_ACCESS): The device is not connected. (1167)");
const QString kNoRights = QStringLiteral("Value did not change, elevated priviledges required");

QSharedPointer<Register> registerNamed(const RegEditWidget* editor, const QString& name)
{
    for (const QSharedPointer<Register>& reg : editor->getRegisters())
        if (reg->getName() == name)
            return reg;
    return {};
}

QString powerSavingText(const QStringList& failures)
{
    return QStringLiteral("The power saving options of the dongle could not be turned off automatically:\n\n- ") +
           failures.join(QStringLiteral("\n- ")) +
           QStringLiteral(
               "\n\nTurn them off by hand, otherwise the dongle may go to sleep and stop answering:\n"
               "1. Open the Control Panel > Network Connections.\n"
               "2. Open the Properties of the dongle's adapter, click Configure and open the Advanced tab (the "
               "details of the driver).\n"
               "3. Set \"Selective Suspend\" and \"Energy Detect Power Down\" (Sleep PHY on inactive) to Disabled.\n"
               "4. Unplug the dongle and plug it in again.\n\n"
               "Changing the driver settings needs administrator rights.");
}

QString restartFailureText(const QString& reason)
{
    return QStringLiteral("The dongle was configured automatically, but its adapter could not be restarted, so the "
                          "new configuration is not applied yet:\n\n") +
           reason + QStringLiteral("\n\nUnplug the dongle and plug it in again to apply the configuration.");
}

enum class Action {
    ReadRegister,        // "Edit Registers": DIO Config shows a typed value, then "Load"
    WriteRegister,       // "Edit Registers": DIO Config gets a typed value, then "Save"
    LoadAll,             // "Edit Registers": every cached value set aside, then "Load All"
    LoadStatistics,      // "Home": the statistics' "Load"
    LoadNetwork,         // "Home": the network configuration's "Load"
    ApplyStatic,         // "Home": DHCP off, 10.1.2.3 / 255.255.0.0, "Apply"
    ApplyDhcp,           // "Home": DHCP on, "Apply"
    SelectAdapter,       // the adapter list: the row's adapter
    AbortMacro,          // "Home": the macro that reads register 2, "Abort" once the read has reached the driver
    CancelLoadAll,       // "Edit Registers": "Load All", its "Cancel" once the read after the planted fault has
                         // reached the driver
    ReadPinned,          // "Home": the pinned group's "Read"
    WritePinned,         // "Home": the pinned group's "Write"
    CloseWindow,         // a second run of the program: statistics "Load", its window closed while the call hangs
    CloseDuringLoadAll,  // the same with "Load All" while its read hangs
};

enum class Shown {
    Unchecked,
    Typed,    // the editor still shows the value typed before the access
    NotRead,  // the editor shows no value: the one typed before was replaced by a read that failed
    Phy,      // the editor shows the register's value in the PHY
};

struct FaultCase
{
    QStringList setup{};  // emulator control commands planted just before the action
    Action action = Action::ReadRegister;
    QString adapter = kFirst;       // selected for the action; SelectAdapter: the one the user picks
    QStringList during{};           // control commands while the action runs: at the selection (SelectAdapter),
    int duringAfterReads = 0;       // or after this many register reads (LoadAll)
    bool netshReadsConfig = false;  // EnableDHCP is out of the registry: the configuration comes from netsh
    unsigned commandTimeoutMs = kCommandTimeoutMs;  // netsh's time-out for the row

    // What the user must see.
    QString busy{};       // a progress dialog's label or the overlay's busy text while the action runs
    QStringList boxes{};  // the message boxes, in order, as "title|text"
    QStringList logs{};   // texts contained in log lines
    QString overlay{};    // the home tab's overlay text at the end
    Shown shown = Shown::Unchecked;
    int freshValues = -1;      // Load All: the number of registers whose cached value changed
    QStringList changes{};     // "key=value" of the emulator's state that a completed access changed
    bool adapterGone = false;  // a reload afterwards no longer lists the adapter and shows "None"
};

// The rows run in a second run of the program, whose window they close.
bool closesWindow(Action action)
{
    return action == Action::CloseWindow || action == Action::CloseDuringLoadAll;
}

QString box(const QString& title, const QString& text)
{
    return title + QLatin1Char('|') + text;
}

// The texts of a dongle that left the driver during its own selection.
// Options that could not be read are not "on": the box says they were not checked, and names the
// connection the user chose.
const QStringList kUnpluggedUnchecked{
    QStringLiteral("\"Ethernet 3\": Sleep PHY on inactive cannot be read back (Access failed)"),
    QStringLiteral("\"Ethernet 3\": Selective Suspend cannot be read back (Access failed)")};

QString uncheckedText(const QStringList& unchecked)
{
    return QStringLiteral("The power saving options of the dongle could not be checked:\n\n- ") +
           unchecked.join(QStringLiteral("\n- ")) +
           QStringLiteral("\n\nThey may still be on. Select the dongle again to repeat the check. If the dongle stops "
                          "answering, turn \"Selective Suspend\" and \"Energy Detect Power Down\" (Sleep PHY on "
                          "inactive) off by hand in the Advanced tab of its adapter's properties, then unplug the "
                          "dongle and plug it in again.");
}

QList<std::pair<const char*, FaultCase>> faultCases()
{
    const QString readFailed = QStringLiteral("Unable to read register due to: ");
    const QString writeFailed = QStringLiteral("Unable to write register due to: ");
    // The register editor's box names the register (%register: its name and address) before the reason.
    const QString registerReadFailed = QStringLiteral("%register: ") + readFailed;
    const QString registerWriteFailed = QStringLiteral("%register: ") + writeFailed;
    // Load All reads: a failure is a read's, also at the selection step of a Clause 45 register. After the
    // reason: how many were read before it (%read).
    const QString loadAllFailed = registerReadFailed;
    const QString loadAllRead = QStringLiteral("\n%read of 28 registers were read before it.");
    const QString errorTitle = QStringLiteral("Error occured");
    const QString netTitle = QStringLiteral("Network configuration failed");
    const QStringList powerSavingOn{QStringLiteral("registry 1 SleepPhyOnLinkDown 1"),
                                    QStringLiteral("registry 1 *SelectiveSuspend 1")};
    const QString noAnswer = QStringLiteral("The dongle did not answer within %1 ms").arg(kCallTimeoutMs);
    return {
        {"slow read",
         {.setup = {"fault delay 600 1"},
          .action = Action::ReadRegister,
          .busy = "Reading register ...",
          .logs = {"Warning: Slow driver call: command 10 of adapter 0 took "},
          .shown = Shown::Phy}},
        {"slow write",
         {.setup = {"fault delay 600 1"},
          .action = Action::WriteRegister,
          .busy = "Writing register ...",
          .logs = {"Warning: Slow driver call: command 11 of adapter 0 took ",
                   "Info: PHY write reg 18 = 0x00a5, read back 0x00a5"},
          .shown = Shown::Typed,
          .changes = {"phy 0 18=ok 165"}}},
        {"slow statistics",
         {.setup = {"fault delay 600 1"},
          .action = Action::LoadStatistics,
          .busy = "Loading statistics...",
          .logs = {"Warning: Slow driver call: command 13 of adapter 0 took "},
          .overlay = "Statistics loaded"}},

        {"status 1 on a read",
         {.setup = {"fault status 1 1"},
          .action = Action::ReadRegister,
          .boxes = {box(errorTitle, registerReadFailed + "Access failed")},
          .logs = {"Warning: \"" + readFailed + "Access failed\""},
          .shown = Shown::NotRead}},
        {"status 7 on a write",
         {.setup = {"fault status 7 1"},
          .action = Action::WriteRegister,
          .boxes = {box(errorTitle, registerWriteFailed + "Access failed: Other Error (status 7)")},
          .logs = {"Warning: \"" + writeFailed + "Access failed: Other Error (status 7)\""},
          .shown = Shown::Typed}},
        {"status 1 on Load All",
         {.setup = {"fault status 1 1"},
          .action = Action::LoadAll,
          .boxes = {box(errorTitle, loadAllFailed + "Access failed" + loadAllRead)},
          .freshValues = 0}},
        {"system error 31 on a read",
         {.setup = {"fault error 31 1"},
          .action = Action::ReadRegister,
          .boxes = {box(errorTitle, registerReadFailed + kError31)},
          .shown = Shown::NotRead}},
        {"system error 1167 on a write",
         {.setup = {"fault error 1167 1"},
          .action = Action::WriteRegister,
          .boxes = {box(errorTitle, registerWriteFailed + kError1167)},
          .shown = Shown::Typed}},
        {"system error 31 on Load All",
         {.setup = {"fault error 31 1"},
          .action = Action::LoadAll,
          .boxes = {box(errorTitle, loadAllFailed + kError31 + loadAllRead)},
          .freshValues = 0}},

        {"dropped answer on a read",
         {.setup = {"fault drop 1"},
          .action = Action::ReadRegister,
          .boxes = {box(errorTitle, registerReadFailed + kError31)},
          .shown = Shown::NotRead}},
        {"cut-off answer on a read",
         {.setup = {"fault short 1"},
          .action = Action::ReadRegister,
          .boxes = {box(errorTitle, registerReadFailed + kError31)},
          .shown = Shown::NotRead}},
        {"dropped answer on Load All",
         {.setup = {"fault drop 1"},
          .action = Action::LoadAll,
          .boxes = {box(errorTitle, loadAllFailed + kError31 + loadAllRead)},
          .freshValues = 0}},
        {"cut-off answer on Load All",
         {.setup = {"fault short 1"},
          .action = Action::LoadAll,
          .boxes = {box(errorTitle, loadAllFailed + kError31 + loadAllRead)},
          .freshValues = 0}},

        {"hung read ended by the macro's Abort",
         {.setup = {"fault hang 1", "trace clear"},
          .action = Action::AbortMacro,
          .busy = "Read at 2",
          .logs = {"Warning: \"Failed Action: Read at 2 " + readFailed + "Command was aborted\""}}},
        {"hung statistics ended by closing the window",
         {.action = Action::CloseWindow, .logs = {"Slow driver call: command 13 of adapter 0 took "}}},

        {"dongle unplugged during its selection",
         {.action = Action::SelectAdapter,
          .adapter = kSecond,
          // The first call of the selection (the driver description) is held a moment: failing at once, the
          // text it shows would be gone before the busy watch looks.
          .during = {"adapter remove 1", "fault delay 1500 1"},
          .busy = "Loading Adapter Information",
          .boxes = {box("Power saving not checked", uncheckedText(kUnpluggedUnchecked))},
          .logs = {"Warning: \"Unable to get driver description due to: Access failed\"",
                   "Warning: \"Unable to get driver version due to: Access failed\"",
                   "Warning: Power saving: Sleep PHY on inactive of \"Ethernet 3\" cannot be read: Access failed - "
                   "trying to turn it off"},
          .adapterGone = true}},
        {"dongle unplugged during Load All",
         {.action = Action::LoadAll,
          .adapter = kSecond,
          .during = {"adapter remove 1"},
          .duringAfterReads = 2,
          .boxes = {box(errorTitle, loadAllFailed + "Access failed" + loadAllRead)},
          .freshValues = 2,
          .adapterGone = true}},

        {"no administrator rights at the power-saving check",
         {.setup = powerSavingOn + QStringList{"admin off"},
          .action = Action::SelectAdapter,
          .adapter = kSecond,
          .boxes = {box("Power saving is on",
                        powerSavingText(
                            {"\"Ethernet 3\": Sleep PHY on inactive is on and cannot be turned off (" + kNoRights + ")",
                             "\"Ethernet 3\": Selective Suspend is on and cannot be turned off (" + kNoRights + ")"}))},
          .logs = {"Warning: Power saving: Sleep PHY on inactive of \"Ethernet 3\" cannot be turned off: " +
                   kNoRights}}},
        {"restart that turns power saving on again",
         {.setup = powerSavingOn + QStringList{"powersave-reset on"},
          .action = Action::SelectAdapter,
          .adapter = kSecond,
          .busy = "Restarting the adapter to apply the configuration",
          .boxes = {box("Adapter not restarted",
                        restartFailureText("The options were turned on again by the restart."))},
          .logs = {"Info: Restarting the adapter Ethernet 3 to apply its driver options",
                   "Info: The adapter was restarted"},
          .changes = {"registry 1 SleepPhyOnLinkDown=0", "registry 1 *SelectiveSuspend=0"}}},

        {"localised netsh output read",
         {.setup = {"netsh lang de"},
          .action = Action::LoadNetwork,
          .netshReadsConfig = true,
          .busy = "Loading network configuration...",
          .logs = {"Warning: \"Unable to read the network configuration, netsh printed something unexpected: "
                   "Konfiguration der Schnittstelle"},
          .overlay = "Network configuration load failed"}},
        {"localised netsh applying a static address",
         {.setup = {"netsh lang de"},
          .action = Action::ApplyStatic,
          .busy = "Applying network configuration...",
          .overlay = "Network configuration applied",
          .changes = {"ip 0=static 10.1.2.3/255.255.0.0"}}},
        {"localised netsh refusing a static address",
         {.setup = {"netsh lang de", "admin off"},
          .action = Action::ApplyStatic,
          .boxes = {box(netTitle, QString::fromUtf8("Der angeforderte Vorgang erfordert erh\u00f6hte Rechte (Als "
                                                    "Administrator ausf\u00fchren).\r\n\r\n"))},
          .logs = {"Warning: Command Error : \"netsh\""},
          .overlay = netTitle}},
        {"hanging netsh applying DHCP",
         {.setup = {"netsh hang on"},
          .action = Action::ApplyDhcp,
          .adapter = kSecond,
          .commandTimeoutMs = kHungCommandTimeoutMs,
          .busy = "Applying network configuration...",
          .boxes = {box(netTitle, QStringLiteral("Command took longer than %1 ms and was killed (see Settings > "
                                                 "Command timeout)")
                                      .arg(kHungCommandTimeoutMs))},
          .logs = {"Warning: Command Error : \"netsh\""},
          .overlay = netTitle}},

        // A dongle that never answers: each awaited action ends after the call's time-out as any failed
        // access ends, and nothing was written.
        {"hung read ended by the time-out",
         {.setup = {"fault hang 1"},
          .action = Action::ReadRegister,
          .busy = "Reading register ...",
          .boxes = {box(errorTitle, registerReadFailed + noAnswer)},
          .logs = {"Warning: \"" + readFailed + noAnswer + "\""},
          .shown = Shown::NotRead}},
        {"hung write ended by the time-out",
         {.setup = {"fault hang 1"},
          .action = Action::WriteRegister,
          .busy = "Writing register ...",
          .boxes = {box(errorTitle, registerWriteFailed + noAnswer)},
          .logs = {"Warning: \"" + writeFailed + noAnswer + "\""},
          .shown = Shown::Typed}},
        {"hung Load All ended by the time-out",
         {.action = Action::LoadAll,
          .during = {"fault hang 1"},
          .duringAfterReads = 2,
          .boxes = {box(errorTitle, loadAllFailed + noAnswer + loadAllRead)},
          .freshValues = 2}},
        {"hung Load All ended by its Cancel",
         {.action = Action::CancelLoadAll,
          .during = {"fault hang"},
          .duringAfterReads = 2,
          .logs = {" register due to: Command was aborted\""},  // at once, not by the time-out
          .freshValues = 2}},
        {"hung statistics ended by the time-out",
         {.setup = {"fault hang 1"},
          .action = Action::LoadStatistics,
          .busy = "Loading statistics...",
          .logs = {"Warning: \"Unable to get statistics due: " + noAnswer + "\""},
          .overlay = "Statistics load failed"}},
        {"hung pinned read ended by the time-out",
         {.setup = {"fault hang 1"},
          .action = Action::ReadPinned,
          .busy = "Reading Phy Config...",
          .logs = {"Warning: \"Unable to read register due to: " + noAnswer + "\""},
          .overlay = "Phy Config read failed"}},
        {"hung pinned write ended by the time-out",
         {.setup = {"fault hang 1"},
          .action = Action::WritePinned,
          .busy = "Writing Phy Config...",
          .logs = {"Warning: \"Unable to write register due to: " + noAnswer + "\""},
          .overlay = "Phy Config write failed"}},
        {"hung selection ended by the time-out",
         {.action = Action::SelectAdapter,
          .adapter = kSecond,
          .during = {"fault hang 2"},
          .busy = "Loading Adapter Information",
          .logs = {"Warning: \"Unable to get driver description due to: " + noAnswer + "\""}}},
        // The close cancels Load All at once: no time-out, no message box after the window has gone.
        {"hung Load All ended by closing the window",
         {.action = Action::CloseDuringLoadAll, .logs = {" register due to: Command was aborted\""}}},
    };
}

// Runs `then` on the user-interface thread right after the given number of register reads that the
// adapter logs ("PHY read reg ..."); every message still reaches the handler installed before.
class AfterReads
{
public:
    AfterReads(int reads, std::function<void()> then)
        : m_reads(reads)
        , m_then(std::move(then))
    {
        m_previous = qInstallMessageHandler(&AfterReads::handler);
        s_self.store(this);
    }
    ~AfterReads()
    {
        s_self.store(nullptr);
        qInstallMessageHandler(m_previous);
    }
    AfterReads(const AfterReads&) = delete;
    AfterReads& operator=(const AfterReads&) = delete;

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        AfterReads* self = s_self.load();
        if (!self)
            return;
        if (self->m_previous)
            self->m_previous(type, context, message);
        if (type == QtInfoMsg && message.startsWith(QLatin1String("PHY read reg ")) && ++self->m_seen == self->m_reads)
            self->m_then();
    }

    static inline std::atomic<AfterReads*> s_self{nullptr};
    int m_reads;
    int m_seen = 0;
    std::function<void()> m_then;
    QtMessageHandler m_previous = nullptr;
};

// The children of this process other than the emulator (a netsh or shell left running, say).
QStringList strayChildren()
{
    QStringList found;
    const QString self = QString::number(::getpid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromLocal8Bit(stat.readAll());
        const qsizetype open = line.indexOf(QLatin1Char('('));
        const qsizetype close = line.lastIndexOf(QLatin1Char(')'));
        if (open < 0 || close < open)
            continue;
        const QString name = line.mid(open + 1, close - open - 1);
        const QStringList rest = line.mid(close + 2).split(QLatin1Char(' '));
        if (rest.value(1) == self && !name.startsWith(QLatin1String("tarvik-emulat")))
            found << QStringLiteral("%1 (%2, state %3)").arg(name, pid, rest.value(0));
    }
    return found;
}

// A click as the window system delivers the user's (where the test can reach it), so that it takes the
// path of real input through nested event loops.
void userClick(QPushButton* button)
{
#ifdef TARVIK_HAVE_QPA
    using WSI = QWindowSystemInterface;
    QWidget* top = button->window();
    const QPoint centre = button->rect().center();
    const QPointF local = button->mapTo(top, centre);
    const QPointF global = button->mapToGlobal(centre);
    WSI::handleMouseEvent<WSI::AsynchronousDelivery>(top->windowHandle(), local, global, Qt::LeftButton, Qt::LeftButton,
                                                     QEvent::MouseButtonPress);
    WSI::handleMouseEvent<WSI::AsynchronousDelivery>(top->windowHandle(), local, global, Qt::NoButton, Qt::LeftButton,
                                                     QEvent::MouseButtonRelease);
#else
    button->click();
#endif
}

// The window's close button.
void userClose(QWidget* window)
{
#ifdef TARVIK_HAVE_QPA
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(window->windowHandle());
#else
    window->close();
#endif
}

bool waitUntil(const std::function<bool()>& condition, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

}  // namespace

Q_DECLARE_METATYPE(FaultCase)

class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void fault_data();
    void fault();

private:
    void restoreBaseline();
    void showAdapter(const QString& name);
    void listAdapter(const QString& name);
    void settle();
    void goToTab(int index);
    void perform(const FaultCase& row);
    void runChildAndClose(const FaultCase& row);
    void checkNothingLost(const FaultCase& row, const QMap<QString, QString>& before);
    void normalReadWorks();
    QMap<QString, QString> snapshot();
    QStringList busyTexts() const;
    bool idle() const;
    QString control(const QString& line) { return m_emulator.control(line); }
    QPushButton* editorButton(const char* name) const
    {
        return editortest::child<QPushButton>(m_editor, QLatin1String(name));
    }
    unsigned shownValue() const { return editortest::valueEdit(m_editor, 16)->text().toUInt(nullptr, 16); }
    BusyOverlay* overlay() const { return m_home->findChild<BusyOverlay*>(); }
    QString interfaceGroup(int adapter);

    QTemporaryDir m_workDir;
    testsupport::EmulatorProcess m_emulator;
    std::unique_ptr<hometest::NetshOnPath> m_netsh;
    std::unique_ptr<LogCapture> m_log;
    MainWindow* m_window = nullptr;
    QComboBox* m_list = nullptr;
    QTabWidget* m_tabs = nullptr;
    HomeWidget* m_home = nullptr;
    RegEditWidget* m_editor = nullptr;
    std::function<void()> m_onSelected;
    QString m_mapPath;
    QString m_macroPath;
    QByteArray m_mapBytes;
    QByteArray m_macroBytes;
    std::optional<QVariant> m_removedDhcp;  // EnableDHCP of adapter 0, while a row has taken it out
    QStringList m_busySeen;
    QTimer m_busyWatch;
};

void TestFaults::initTestCase()
{
    QVERIFY(m_workDir.isValid());
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    testsupport::initResources();
    QVERIFY(m_emulator.start());
    for (int adapter : {0, 1})
        QVERIFY(hometest::powerSavingOff(m_emulator, adapter));
    m_netsh = std::make_unique<hometest::NetshOnPath>(m_emulator);

    // A map file and a macro file of this test's own, so that any write to them shows.
    m_mapPath = m_workDir.filePath(QStringLiteral("map.dev"));
    QVERIFY(QFile::copy(QStringLiteral(":/register_map.dev"), m_mapPath));
    QVERIFY(QFile::setPermissions(m_mapPath, QFile::ReadOwner | QFile::WriteOwner));
    m_macroPath = m_workDir.filePath(QStringLiteral("macros.mcr"));
    auto readIdentifier =
        QSharedPointer<Macro>::create(scenarios::macro(QStringLiteral("Read identifier"), {scenarios::read(-1, 2)}));
    QVERIFY(MacroLoader::saveMacros(m_macroPath, {readIdentifier}));
    Configuration& config = Configuration::get();
    config.load();
    config.set_register_map(m_mapPath);
    config.set_macro_file(m_macroPath);
    config.set_command_timeout_ms(kCommandTimeoutMs);
    config.set_call_timeout_ms(kCallTimeoutMs);
    for (auto [path, bytes] : {std::pair{&m_mapPath, &m_mapBytes}, std::pair{&m_macroPath, &m_macroBytes}}) {
        QFile file(*path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        *bytes = file.readAll();
    }

    m_log = std::make_unique<LogCapture>();
    // Connected before the window's own handlers, so that it runs first on a selection.
    connect(&Adapter::get(), &Adapter::selected, this, [this] {
        if (m_onSelected)
            std::exchange(m_onSelected, {})();
    });

    m_window = new MainWindow;
    MainWindowTestAccess::setAdapterWait(m_window, 20, 100);
    m_list = m_window->findChild<QComboBox*>(QStringLiteral("cb_adapter"));
    m_tabs = m_window->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    QVERIFY(m_list && m_tabs);
    m_home = qobject_cast<HomeWidget*>(m_tabs->widget(0));
    m_editor = qobject_cast<RegEditWidget*>(m_tabs->widget(1));
    QVERIFY(m_home && m_editor);
    QCOMPARE(m_editor->getRegisters().size(), 34);
    QCOMPARE(m_home->findChildren<MacroItemWidget*>().size(), 1);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));

    // What the user sees working: progress dialogs and the overlay's busy text.
    m_busyWatch.setInterval(0);  // at every pass of whichever event loop runs, so that no short label is missed
    connect(&m_busyWatch, &QTimer::timeout, this, [this] {
        for (const QString& text : busyTexts())
            if (!m_busySeen.contains(text))
                m_busySeen << text;
    });
}

void TestFaults::cleanupTestCase()
{
    delete m_window;
    Adapter::get().deselectDevice();
    m_log.reset();
    m_netsh.reset();
    m_emulator.stop();
}

void TestFaults::init()
{
    restoreBaseline();
    m_log->clear();
    m_busySeen.clear();
}

void TestFaults::cleanup()
{
    m_busyWatch.stop();
    m_onSelected = {};
    if (m_removedDhcp) {
        emu::RegistryFile(m_emulator.deviceDir() + QStringLiteral("/registry.ini"))
            .setValue(interfaceGroup(0), QStringLiteral("EnableDHCP"), *m_removedDhcp);
        m_removedDhcp.reset();
    }
    for (QMessageBox* open : m_window->findChildren<QMessageBox*>())
        open->close();
}

QString TestFaults::interfaceGroup(int adapter)
{
    emu::RegistryFile registry(m_emulator.deviceDir() + QStringLiteral("/registry.ini"));
    const QString guid = registry.value(hometest::driverGroup(adapter), QStringLiteral("NetCfgInstanceId")).toString();
    return emu::RegistryFile::interfaceGroup(guid);
}

// No fault, both dongles present with their power saving off, the first one with DHCP and register 18
// at 0, selected and settled.
void TestFaults::restoreBaseline()
{
    for (const char* line : {"fault clear", "admin on", "powersave-reset off", "netsh lang en", "netsh hang off",
                             "phy-write 0 18 0", "trace clear"})
        QCOMPARE(control(QLatin1String(line)), QStringLiteral("ok"));
    if (!control(QStringLiteral("adapters")).split(QRegularExpression(QStringLiteral("[ ,]"))).contains("1")) {
        QCOMPARE(control(QStringLiteral("adapter add 1")), QStringLiteral("ok"));
        QVERIFY(hometest::powerSavingOff(m_emulator, 1));
    }
    if (!hometest::ipConfig(m_emulator, 0).dhcp) {
        emu::RegistryFile registry(m_emulator.deviceDir() + QStringLiteral("/registry.ini"));
        registry.setDhcp(registry.value(hometest::driverGroup(0), QStringLiteral("NetCfgInstanceId")).toString());
    }
    showAdapter(kFirst);
}

// Selects the adapter in the list as the user does (after a reload when it is not listed) and waits
// until its selection has run through.
void TestFaults::showAdapter(const QString& name)
{
    if (m_list->currentText() == name && Adapter::get().getSelectedIndex() >= 0)
        return;
    listAdapter(name);
    m_list->setCurrentIndex(m_list->findText(name));
    QVERIFY(Adapter::get().getSelectedIndex() >= 0);
    settle();
}

// Reloads the adapter list when it does not show the adapter (a dongle plugged in again).
void TestFaults::listAdapter(const QString& name)
{
    if (m_list->findText(name) > 0)
        return;
    m_window->findChild<QPushButton*>(QStringLiteral("pb_reload"))->click();
    QTRY_VERIFY2_WITH_TIMEOUT(m_list->findText(name) > 0, qPrintable(name + " did not reach the adapter list"),
                              kBoundMs);
}

// The driver worker runs calls in order: once this one is back, every call before it is too.
void TestFaults::settle()
{
    AWAIT(Adapter::get().getDevices());
    QCoreApplication::processEvents();
}

void TestFaults::goToTab(int index)
{
    QTabBar* bar = m_tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    QCOMPARE(m_tabs->currentIndex(), index);
}

QStringList TestFaults::busyTexts() const
{
    QStringList texts;
    QList<QProgressDialog*> dialogs;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QProgressDialog*>(top))
            dialogs << dialog;
        dialogs << top->findChildren<QProgressDialog*>();
    }
    for (QProgressDialog* dialog : std::as_const(dialogs))
        if (dialog->isVisible())
            texts << dialog->labelText();
    if (BusyOverlay* badge = overlay(); badge && badge->indicator()->state() == BusyIndicator::Busy)
        texts << badge->text();
    return texts;
}

bool TestFaults::idle() const
{
    return busyTexts().isEmpty() && !QApplication::activeModalWidget();
}

// The emulator's state that the app may change: the first dongle's registers, both dongles' power-saving
// options and IP configuration.
QMap<QString, QString> TestFaults::snapshot()
{
    QMap<QString, QString> state;
    for (int reg : {0, 2, 3, 16, 18}) {
        const QString key = QStringLiteral("phy 0 %1").arg(reg);
        state[key] = control(key);
    }
    for (auto [device, reg] : {std::pair{31, 0xCA01}, {31, 0xCA02}, {31, 0xCA04}, {30, 0x1001}, {31, 0x8001}}) {
        const QString key = QStringLiteral("mmd 0 %1 %2").arg(device).arg(reg);
        state[key] = control(key);
    }
    emu::RegistryFile registry(m_emulator.deviceDir() + QStringLiteral("/registry.ini"));
    for (int adapter : {0, 1}) {
        for (const char* name : {emu::RegistryFile::kSleepPhy, emu::RegistryFile::kSelectiveSuspend})
            state[QStringLiteral("registry %1 %2").arg(adapter).arg(QLatin1String(name))] =
                registry.value(hometest::driverGroup(adapter), QLatin1String(name)).toString();
        const emu::RegistryFile::IpConfig ip = hometest::ipConfig(m_emulator, adapter);
        state[QStringLiteral("ip %1").arg(adapter)] =
            ip.dhcp ? QStringLiteral("dhcp") : QStringLiteral("static %1/%2").arg(ip.address, ip.mask);
    }
    return state;
}

void TestFaults::fault_data()
{
    QTest::addColumn<FaultCase>("row");
    for (const auto& [name, row] : faultCases())
        QTest::newRow(name) << row;
}

void TestFaults::fault()
{
    QFETCH(FaultCase, row);

    if (row.action == Action::SelectAdapter)
        listAdapter(row.adapter);
    else if (!closesWindow(row.action))
        showAdapter(row.adapter);
    if (QTest::currentTestFailed())
        return;
    if (row.netshReadsConfig) {
        emu::RegistryFile registry(m_emulator.deviceDir() + QStringLiteral("/registry.ini"));
        m_removedDhcp = registry.value(interfaceGroup(0), QStringLiteral("EnableDHCP"));
        registry.remove(interfaceGroup(0), QStringLiteral("EnableDHCP"));
    }
    for (const QString& line : row.setup)
        QCOMPARE(control(line), QStringLiteral("ok"));
    Configuration::get().set_command_timeout_ms(row.commandTimeoutMs);
    const QMap<QString, QString> before = snapshot();

    testsupport::DialogAnswerer boxes;
    m_busyWatch.start();
    perform(row);
    if (QTest::currentTestFailed())
        return;
    if (!closesWindow(row.action)) {
        const auto state = [&] {
            return QStringLiteral("busy: %1; modal: %2; message boxes: %3")
                .arg(busyTexts().join(QStringLiteral(", ")),
                     QApplication::activeModalWidget() ? QApplication::activeModalWidget()->windowTitle()
                                                       : QStringLiteral("none"),
                     QString::number(boxes.log().boxes.size()));
        };
        const int bound = row.action == Action::SelectAdapter ? kSelectionBoundMs : kBoundMs;
        QTRY_VERIFY2_WITH_TIMEOUT(idle() && boxes.log().boxes.size() >= row.boxes.size(),
                                  qPrintable("the action did not come to its end (" + state() + ")"), bound);
    }
    m_busyWatch.stop();
    // Whatever else the fault brings arrives now.
    QCOMPARE(control(QStringLiteral("fault clear")), QStringLiteral("ok"));
    settle();
    QTest::qWait(100);

    QStringList seen;
    for (const testsupport::DialogLog::Box& shown : boxes.log().boxes)
        seen << box(shown.title, shown.text);
    QStringList expectedBoxes = row.boxes;
    QSharedPointer<Register> failing = registerNamed(m_editor, kRegister);
    if (row.action == Action::LoadAll) {
        failing = bulkReadRegisters(m_editor->getRegisters(), false).value(row.duringAfterReads);
        expectedBoxes.replaceInStrings(QStringLiteral("%read"), QString::number(row.duringAfterReads));
    }
    if (failing)
        expectedBoxes.replaceInStrings(
            QStringLiteral("%register"),
            QStringLiteral("%1 (%2)").arg(
                failing->getName(), numbertext::registerAddress(accessSelector(*failing), failing->getAddress())));
    QCOMPARE(seen, expectedBoxes);
    if (!row.busy.isEmpty())
        QVERIFY2(m_busySeen.contains(row.busy), qPrintable(m_busySeen.join(QStringLiteral("; "))));
    for (const QString& expected : std::as_const(row.logs)) {
        if (!closesWindow(row.action))
            QVERIFY2(!m_log->all().filter(expected).isEmpty(),
                     qPrintable(QStringLiteral("no log line with: ") + expected));
    }
    if (!row.overlay.isEmpty())
        QCOMPARE(overlay()->text(), row.overlay);
    switch (row.shown) {
    case Shown::Unchecked:
        break;
    case Shown::Typed:
        QCOMPARE(shownValue(), row.action == Action::WriteRegister ? kTypedBeforeWrite : kTypedBeforeRead);
        break;
    case Shown::NotRead:
        QVERIFY2(editortest::valueEdit(m_editor, 16)->text().isEmpty(),
                 qPrintable(editortest::valueEdit(m_editor, 16)->text()));
        QVERIFY(!hasRegVal(registerNamed(m_editor, kRegister)));
        break;
    case Shown::Phy:
        QCOMPARE(shownValue(), control(QStringLiteral("phy 0 18")).mid(3).toUInt());
        break;
    }
    if (row.freshValues >= 0) {
        int fresh = 0;
        int notRead = 0;
        for (const QSharedPointer<Register>& reg : m_editor->getRegisters()) {
            fresh += hasRegVal(reg) && regVal(reg) != kSetAside ? 1 : 0;
            notRead += hasRegVal(reg) ? 0 : 1;
        }
        QCOMPARE(fresh, row.freshValues);
        // The register that failed has no value any more; the others keep theirs.
        QCOMPARE(notRead, 1);
    }
    if (row.adapterGone) {
        m_window->findChild<QPushButton*>(QStringLiteral("pb_reload"))->click();
        QTRY_VERIFY2_WITH_TIMEOUT(m_list->findText(row.adapter) < 0, "the reload still lists the unplugged dongle",
                                  kBoundMs);
        QCOMPARE(m_list->currentText(), QStringLiteral("None"));
        QCOMPARE(Adapter::get().getSelectedIndex(), -1);
        QVERIFY(!m_tabs->isEnabled());
    }

    checkNothingLost(row, before);
    if (QTest::currentTestFailed())
        return;
    restoreBaseline();
    normalReadWorks();
}

void TestFaults::perform(const FaultCase& row)
{
    switch (row.action) {
    case Action::ReadRegister:
    case Action::WriteRegister: {
        goToTab(1);
        QVERIFY(editortest::clickRegister(m_editor, kRegister));
        const bool write = row.action == Action::WriteRegister;
        editortest::typeValue(editortest::valueEdit(m_editor, 16),
                              QString::number(write ? kTypedBeforeWrite : kTypedBeforeRead, 16));
        editorButton(write ? "btn_save" : "btn_load")->click();
        break;
    }
    case Action::LoadAll: {
        goToTab(1);
        for (const QSharedPointer<Register>& reg : m_editor->getRegisters())
            setRegVal(reg, kSetAside);
        std::unique_ptr<AfterReads> hook;
        if (!row.during.isEmpty())
            hook = std::make_unique<AfterReads>(row.duringAfterReads, [this, &row] {
                for (const QString& line : row.during)
                    control(line);
            });
        editorButton("btn_loadAll")->click();
        break;
    }
    case Action::LoadStatistics:
        goToTab(0);
        m_home->findChild<QPushButton*>(QStringLiteral("pb_stats_load"))->click();
        break;
    case Action::LoadNetwork:
        goToTab(0);
        m_home->findChild<QPushButton*>(QStringLiteral("pb_net_load"))->click();
        break;
    case Action::ApplyStatic:
    case Action::ApplyDhcp: {
        goToTab(0);
        auto* dhcp = m_home->findChild<QCheckBox*>(QStringLiteral("cb_dhcp"));
        const bool wantDhcp = row.action == Action::ApplyDhcp;
        if (dhcp->isChecked() != wantDhcp)
            dhcp->click();
        if (!wantDhcp) {
            for (const auto& [name, text] : {std::pair{"le_ip", "10.1.2.3"}, std::pair{"le_mask", "255.255.0.0"}}) {
                auto* edit = m_home->findChild<QLineEdit*>(QLatin1String(name));
                edit->selectAll();
                QTest::keyClick(edit, Qt::Key_Backspace);
                QTest::keyClicks(edit, QLatin1String(text));
            }
        }
        m_home->findChild<QPushButton*>(QStringLiteral("pb_net_apply"))->click();
        break;
    }
    case Action::SelectAdapter:
        m_onSelected = [this, during = row.during] {
            for (const QString& line : during)
                control(line);
        };
        m_list->setCurrentIndex(m_list->findText(row.adapter));
        break;
    case Action::AbortMacro: {
        goToTab(0);
        // "Abort" once the macro's read has reached the driver and hangs there.
        QTimer poll;
        poll.setInterval(20);
        bool clicked = false;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (clicked || !control(QStringLiteral("trace")).contains(QLatin1String("10:0:2")))
                return;
            for (QProgressDialog* dialog : m_home->findChildren<QProgressDialog*>())
                for (QPushButton* button : dialog->findChildren<QPushButton*>())
                    if (dialog->isVisible() && button->text() == QLatin1String("Abort")) {
                        clicked = true;
                        userClick(button);
                    }
        });
        poll.start();
        // A timer of this scope, so that it never fires into this frame after it has returned.
        bool gaveUp = false;
        QTimer giveUp;
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, this, [&] {
            gaveUp = true;
            if (auto* engine = m_home->findChild<MacroEngine*>())
                engine->cancel();
        });
        giveUp.start(kBoundMs);
        m_home->findChild<MacroItemWidget*>()->findChild<QPushButton*>(QStringLiteral("pb_run"))->click();
        poll.stop();
        giveUp.stop();
        QVERIFY2(clicked, "the macro's read never reached the driver");
        QVERIFY2(!gaveUp, "Abort did not end the hung read");
        break;
    }
    case Action::CancelLoadAll: {
        goToTab(1);
        for (const QSharedPointer<Register>& reg : m_editor->getRegisters())
            setRegVal(reg, kSetAside);
        // "Cancel" once an exchange after the planted hang has reached the driver.
        std::optional<qsizetype> tracedAtFault;
        AfterReads hook(row.duringAfterReads, [this, &row, &tracedAtFault] {
            for (const QString& line : row.during)
                control(line);
            tracedAtFault = control(QStringLiteral("trace")).count(QLatin1Char(' '));
        });
        QTimer poll;
        poll.setInterval(20);
        bool clicked = false;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (clicked || !tracedAtFault || control(QStringLiteral("trace")).count(QLatin1Char(' ')) <= *tracedAtFault)
                return;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QProgressDialog*>(top); dialog && dialog->isVisible())
                    for (QPushButton* button : dialog->findChildren<QPushButton*>())
                        if (button->text() == QLatin1String("Cancel")) {
                            clicked = true;
                            userClick(button);
                        }
        });
        poll.start();
        editorButton("btn_loadAll")->click();
        poll.stop();
        QVERIFY2(clicked, "the hung read never reached the driver");
        break;
    }
    case Action::ReadPinned:
    case Action::WritePinned:
        goToTab(0);
        m_home
            ->findChild<QPushButton*>(row.action == Action::ReadPinned ? QStringLiteral("read_Phy_Config")
                                                                       : QStringLiteral("write_Phy_Config"))
            ->click();
        break;
    case Action::CloseWindow:
    case Action::CloseDuringLoadAll:
        runChildAndClose(row);
        break;
    }
}

// A second run of the program against the same emulator: its statistics read hangs, the user closes
// the window, and the program has to end.
void TestFaults::runChildAndClose(const FaultCase& row)
{
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kChildVariable), row.action == Action::CloseDuringLoadAll
                                                          ? QStringLiteral("loadall")
                                                          : QStringLiteral("statistics"));
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(m_workDir.path());
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start();
    QVERIFY2(child.waitForStarted(kBoundMs), "the second run did not start");
    const bool ended = child.waitForFinished(kSelectionBoundMs);
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (!ended) {
        child.kill();
        child.waitForFinished(kBoundMs);
    }
    QVERIFY2(ended, qPrintable("the program did not end after its window was closed:\n" + output));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("closing the window")), qPrintable(output));
    for (const QString& expected : row.logs)
        QVERIFY2(output.contains(expected), qPrintable(QStringLiteral("no \"%1\" in:\n%2").arg(expected, output)));
}

void TestFaults::checkNothingLost(const FaultCase& row, const QMap<QString, QString>& before)
{
    QMap<QString, QString> expected = before;
    for (const QString& change : row.changes)
        expected[change.section(QLatin1Char('='), 0, 0)] = change.section(QLatin1Char('='), 1);
    const QMap<QString, QString> after = snapshot();
    QStringList differences;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        if (after.value(it.key()) != it.value())
            differences << QStringLiteral("%1: %2 instead of %3").arg(it.key(), after.value(it.key()), it.value());
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QStringLiteral("; "))));

    for (auto [path, bytes] : {std::pair{&m_mapPath, &m_mapBytes}, std::pair{&m_macroPath, &m_macroBytes}}) {
        QFile file(*path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll() == *bytes, qPrintable(*path + " changed"));
    }
    QVERIFY2(idle(), qPrintable(QStringLiteral("still busy: ") + busyTexts().join(QStringLiteral("; "))));
    const QStringList running = strayChildren();
    QVERIFY2(running.isEmpty(), qPrintable(QStringLiteral("still running: ") + running.join(QStringLiteral(", "))));
}

void TestFaults::normalReadWorks()
{
    goToTab(1);
    QVERIFY(editortest::clickRegister(m_editor, QStringLiteral("PHY IDENTIFIER (2)")));
    editortest::typeValue(editortest::valueEdit(m_editor, 16), QStringLiteral("0"));
    testsupport::DialogAnswerer boxes;
    editorButton("btn_load")->click();
    QTRY_VERIFY2_WITH_TIMEOUT(idle(), "the normal read did not end", kBoundMs);
    QCOMPARE(shownValue(), 0x5A9Fu);
    QVERIFY(boxes.log().boxes.isEmpty());
}

namespace {

// The second run of the program (see runChildAndClose): exit code 0 when it ended after the close.
int closeDuringHungAccess(int argc, char** argv)
{
    QApplication app(argc, argv);
    testsupport::initResources();
    Configuration::get().load();
    const QString dir = qEnvironmentVariable("TARVIK_DEVICE_DIR");
    const auto control = [&dir](const QString& line) { return emu::controlExchange(dir, line, 5000, nullptr); };

    auto window = std::make_unique<MainWindow>();
    window->show();
    auto* list = window->findChild<QComboBox*>(QStringLiteral("cb_adapter"));
    if (!waitUntil([list] { return list->findText(kFirst) > 0; }, kBoundMs))
        return 2;
    list->setCurrentIndex(list->findText(kFirst));
    // The selection's own calls end before this one.
    QFuture<std::optional<QList<unsigned>>> devices = Adapter::get().getDevices();
    if (!waitUntil([&devices] { return devices.isFinished(); }, kBoundMs))
        return 3;

    control(QStringLiteral("trace clear"));
    control(QStringLiteral("fault hang"));
    if (qEnvironmentVariable(kChildVariable) == QLatin1String("loadall")) {
        // Load All waits for its reads in nested loops: the user closes the window once its first exchange
        // hangs in the driver.
        auto* poll = new QTimer(window.get());
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, window.get(), [poll, &control, &window] {
            if (!control(QStringLiteral("trace")).contains(QLatin1String(":0:")))
                return;
            poll->stop();
            std::puts("closing the window");
            std::fflush(stdout);
            userClose(window.get());
        });
        QTimer::singleShot(0, window.get(), [poll, &window] {
            poll->start();
            window->findChild<QPushButton*>(QStringLiteral("btn_loadAll"))->click();
        });
        return QApplication::exec();
    }
    {
        window->findChild<QPushButton*>(QStringLiteral("pb_stats_load"))->click();
        if (!waitUntil([&] { return control(QStringLiteral("trace")).contains(QLatin1String("13:0:0")); }, kBoundMs))
            return 4;
    }
    // The user looks at the busy overlay a moment, then closes the window.
    QTimer::singleShot(600, window.get(), [&window] {
        std::puts("closing the window");
        std::fflush(stdout);
        userClose(window.get());
    });
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        return closeDuringHungAccess(argc, argv);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestFaults test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_faults.moc"
