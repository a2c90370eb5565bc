// A user's day with the real program: the tarvik executable runs against the dongle emulator on a virtual
// display and is driven from outside through the accessibility bus, with the X server's test mouse and
// keyboard, the way assistive technology drives it. Each test function is one step of the day and builds on
// the steps before it. The checks look at what the window shows, at log.txt and at the emulated dongle.

#include "emulatorprocess.h"
#include "uidriver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>

using e2e::Element;

namespace {

// One step of the program, under a sanitizer on a busy machine (a load of 15 on two cores makes a step five
// times slower than on a quiet one); only a failing run waits this long.
constexpr int kWaitMs = 30000;
constexpr int kRestartMs = 30000;  // the adapter restart after the first selection

// Fails the current test function with what was looked for and what the window shows.
#define NEED(var, root, match, what)                                                                                   \
    const Element var = e2e::waitFor((root), (match), kWaitMs);                                                        \
    QVERIFY2(!var.isNull(), qPrintable(QStringLiteral("%1 did not appear within %2 ms; the window shows:\n%3")         \
                                           .arg(QStringLiteral(what))                                                  \
                                           .arg(kWaitMs)                                                               \
                                           .arg((root).dump())))

#define WAIT_UNTIL(condition, what)                                                                                    \
    QVERIFY2(e2e::waitUntil([&] { return (condition); }, kWaitMs),                                                     \
             qPrintable(QStringLiteral("%1 did not happen within %2 ms").arg(QStringLiteral(what)).arg(kWaitMs)))

}  // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private:
    testsupport::EmulatorProcess m_emulator{{QStringLiteral("--adapter"), QStringLiteral("0:Ethernet 2"),
                                             QStringLiteral("--adapter"), QStringLiteral("1:Ethernet 3")}};
    QTemporaryDir m_home;  // the program's folder: executable, log.txt, config/
    QProcess m_app;
    Element m_application;
    bool m_failed = false;  // a step failed: the program's folder is kept

    QString logText() const
    {
        QFile file(m_home.filePath(QStringLiteral("log.txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool logHas(const QString& text) const { return logText().contains(text); }

    int logCount(const QString& text) const { return int(logText().count(text)); }

    QString emulator(const QString& command) { return m_emulator.control(command); }

    // An emulator answer "ok N" as a number, -1 otherwise.
    long emulatorNumber(const QString& command)
    {
        const QString reply = emulator(command);
        bool ok = false;
        const long value = reply.startsWith(QLatin1String("ok ")) ? reply.mid(3).trimmed().toLong(&ok) : -1;
        return ok ? value : -1;
    }

    Element mainWindow() const
    {
        for (const Element& window : m_application.children()) {
            if (window.role() == QLatin1String("frame") && window.name() == QLatin1String("Tarvik"))
                return window;
        }
        return {};
    }

    // The program's showing top-level windows with this role and title (message boxes are "alert"s).
    Element topLevel(const QString& role, const QString& title) const
    {
        for (const Element& window : m_application.children()) {
            if (window.isShowing() && window.role() == role && window.name() == title)
                return window;
        }
        return {};
    }

    Element waitForTopLevel(const QString& role, const QString& title, int timeoutMs = kWaitMs) const
    {
        Element found;
        e2e::waitUntil(
            [&] {
                found = topLevel(role, title);
                return !found.isNull();
            },
            timeoutMs);
        return found;
    }

    // Waits until the progress dialog closes. Its length depends on the work and on the machine, so the
    // bound is on a standstill: the dialog's text must change within kWaitMs.
    static bool waitWhileAdvancing(const Element& dialog, const Element& text)
    {
        QString shown = text.name();
        for (;;) {
            bool changed = false;
            const bool closed = e2e::waitUntil(
                [&] {
                    if (!dialog.isShowing())
                        return true;
                    changed = text.name() != shown;
                    return changed;
                },
                kWaitMs);
            if (!closed && !changed)
                return false;
            if (!dialog.isShowing())
                return true;
            shown = text.name();
        }
    }

    QStringList showingTopLevels() const
    {
        QStringList list;
        for (const Element& window : m_application.children()) {
            if (window.isShowing())
                list << window.describe();
        }
        return list;
    }

    // Clicks a field, selects what it holds and types the text, as a user does.
    static bool typeInto(const Element& field, const QString& text)
    {
        return field.click() && e2e::pressKeyWithControl(QStringLiteral("a")) && e2e::typeText(text);
    }

    // Opens a combo box's list and clicks the item. The list may be filled only once the program has an
    // answer (the adapter list, say): opened before that, it would not hold the item.
    static bool choose(const Element& combo, const QString& item)
    {
        const e2e::Match entryMatch = e2e::byRoleName(QStringLiteral("list item"), item);
        if (!e2e::waitUntil([&] { return !e2e::findIncludingHidden(combo, entryMatch).isNull(); }, kWaitMs) ||
            !combo.click())
            return false;
        const Element entry = e2e::waitFor(combo, entryMatch, kWaitMs);
        return !entry.isNull() && entry.click() && e2e::waitUntil([&] { return combo.name() == item; }, kWaitMs);
    }

    // The "Edit Registers" tab's panel "Register" (the tab must be current).
    Element registerPanel() const
    {
        return e2e::find(mainWindow(), e2e::byRoleName(QStringLiteral("panel"), QStringLiteral("Register")));
    }

    // Picks a register in the list as a user does: by clicking its row. The box then names it.
    // The tab's panel and list may still be on their way to the accessibility bus: they are waited for.
    bool selectRegister(const QString& name)
    {
        Element panel;
        Element row;
        const bool ready = e2e::waitUntil(
            [&] {
                panel = registerPanel();
                const Element list = e2e::find(mainWindow(), e2e::byRole(QStringLiteral("list")));
                row = e2e::find(list, e2e::byRoleName(QStringLiteral("list item"), name));
                return !panel.isNull() && !row.isNull() && list.extents().contains(row.extents().center());
            },
            kWaitMs);
        if (!ready)
            return false;
        return row.click() &&
               e2e::waitUntil(
                   [&] { return !e2e::find(panel, e2e::byRoleName(QStringLiteral("label"), name)).isNull(); }, kWaitMs);
    }

    // Opens a menu of the menu bar of the window and clicks one of its entries.
    static bool menu(const Element& window, const QString& menuName, const QString& entry)
    {
        const Element bar = e2e::find(window, e2e::byRole(QStringLiteral("menu bar")));
        const Element title = e2e::find(bar, e2e::byRoleName(QStringLiteral("menu item"), menuName));
        if (title.isNull() || !title.click())
            return false;
        const Element item = e2e::waitFor(title, e2e::byRoleName(QStringLiteral("menu item"), entry), kWaitMs);
        return !item.isNull() && item.click();
    }

    // The widget after a caption in the same layout (an editor whose label is not its buddy), once it is shown.
    static Element fieldAfter(const Element& root, const QString& caption)
    {
        const Element label = e2e::waitFor(root, e2e::byRoleName(QStringLiteral("label"), caption), kWaitMs);
        const QList<Element> siblings = label.parent().children();
        for (int i = 0; i + 1 < siblings.size(); ++i) {
            if (siblings.at(i).role() == QLatin1String("label") && siblings.at(i).name() == caption)
                return siblings.at(i + 1);
        }
        return {};
    }

    // What the emulated netsh reports for the connection, as a user would ask it.
    QString netshConfig(const QString& connection)
    {
        QProcess netsh;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARVIK_DEVICE_DIR"), m_emulator.deviceDir());
        netsh.setProcessEnvironment(env);
        netsh.start(m_emulator.netshDir() + QStringLiteral("/netsh"),
                    {QStringLiteral("interface"), QStringLiteral("ip"), QStringLiteral("show"),
                     QStringLiteral("config"), QStringLiteral("name=%1").arg(connection)});
        netsh.waitForFinished(kWaitMs);
        return QString::fromLocal8Bit(netsh.readAllStandardOutput());
    }

    void launch();

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void startsWithNoDongleSelected();
    void pickingADongleRestartsItOnceForPowerSaving();
    void phyConfigurationReadsAndWritesClause45();
    void registerEditorReadsAndWritesBothClauses();
    void keyboardAlonePicksLoadsAndSaves();
    void loadAllReadsEveryRegister();
    void registerTableWatchAndTrace();
    void macroCreatedInTheEditorRunsFromTheHomeTab();
    void staticAddressThenDhcp();
    void editedMapIsUsedAfterTheNextStart();
    void windowFitsTheScreen();
    void exitEndsTheProgram();
};

void TestEndToEnd::initTestCase()
{
    QString error;
    QVERIFY2(e2e::initialize(&error), qPrintable(error));
    QVERIFY(m_home.isValid());
    QVERIFY(m_emulator.start());

    // A private copy of the program, so that its log and settings land in a folder of this test.
    QVERIFY(QFile::copy(QStringLiteral(TARVIK_APP_PATH), m_home.filePath(QStringLiteral("tarvik"))));
    // netsh's time-out as a loaded machine needs it: the walk is about what the user sees, the time-out
    // itself has tests of its own (the command interface's and the fault table's). A `netsh` started
    // beside a parallel build took over the default 4 s.
    QVERIFY(QDir(m_home.path()).mkpath(QStringLiteral("config")));
    QFile config(m_home.filePath(QStringLiteral("config/app_config.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    QVERIFY(config.write("[network]\ncommand_timeout_ms=60000\n") > 0);
    config.close();
    launch();
}

void TestEndToEnd::launch()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // The walk plants one-shot driver faults for the user's next access; the adapter list's own polling
    // could take them first. The polling has tests of its own (the main window's).
    env.insert(QStringLiteral("TARVIK_ADAPTER_POLL_MS"), QStringLiteral("0"));
    env.insert(QStringLiteral("TARVIK_DEVICE_DIR"), m_emulator.deviceDir());
    // The screen-size runs: the program at the scale factor of a high-density screen.
    if (const QString scale = qEnvironmentVariable("TARVIK_E2E_SCALE");
        !scale.isEmpty() && scale != QLatin1String("1")) {
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        e2e::setScreenScale(scale.toDouble());
    }
    env.insert(QStringLiteral("PATH"), m_emulator.netshDir() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("xdg")));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    m_app.setProcessEnvironment(env);
    m_app.setWorkingDirectory(m_home.path());
    m_app.setProcessChannelMode(QProcess::MergedChannels);
    m_app.setStandardOutputFile(m_home.filePath(QStringLiteral("stdout.txt")), QIODevice::Append);
    m_app.start(m_home.filePath(QStringLiteral("tarvik")), {});
    QVERIFY2(m_app.waitForStarted(kWaitMs), qPrintable(m_app.errorString()));

    m_application = e2e::waitForApplication(m_app.processId(), 20000);
    QVERIFY2(!m_application.isNull(), "the program did not appear on the accessibility bus within 20 s");
    QVERIFY2(e2e::waitUntil([&] { return !mainWindow().isNull() && mainWindow().isShowing(); }, kWaitMs),
             "the main window was not shown");
}

void TestEndToEnd::cleanupTestCase()
{
    if (m_app.state() != QProcess::NotRunning) {
        m_app.terminate();
        if (!m_app.waitForFinished(5000))
            m_app.kill();
        m_app.waitForFinished(5000);
    }
    if (m_failed) {
        // What the program logged tells why a step went wrong; the folder is kept for a closer look.
        m_home.setAutoRemove(false);
        qWarning().noquote() << "The program's folder is kept:" << m_home.path() << "\nlog.txt:\n" << logText();
    }
}

void TestEndToEnd::cleanup()
{
    if (QTest::currentTestFailed())
        m_failed = true;
}

void TestEndToEnd::startsWithNoDongleSelected()
{
    const Element window = mainWindow();
    NEED(selector, window, e2e::byRole(QStringLiteral("combo box")), "the adapter selector");
    Q_UNUSED(selector);
    NEED(adapterLabel, window, e2e::byRoleName(QStringLiteral("label"), QStringLiteral("Selected Adapter :")),
         "the label \"Selected Adapter :\"");
    Q_UNUSED(adapterLabel);
    NEED(none, window, e2e::byRoleName(QStringLiteral("combo box"), QStringLiteral("None")),
         "the adapter selector showing \"None\"");
    Q_UNUSED(none);
    NEED(link, window, e2e::byRoleName(QStringLiteral("check box"), QStringLiteral("Down")), "the link \"Down\"");
    QVERIFY(!link.isChecked());
    QVERIFY(logHas(QStringLiteral("Starting application")));
}

void TestEndToEnd::pickingADongleRestartsItOnceForPowerSaving()
{
    const Element window = mainWindow();
    NEED(selector, window, e2e::byRoleName(QStringLiteral("combo box"), QStringLiteral("None")),
         "the adapter selector");
    QVERIFY2(emulator(QStringLiteral("options 0")).contains(QLatin1String("SleepPhyOnLinkDown=1")),
             "a fresh dongle starts with power saving on");
    QVERIFY(choose(selector, QStringLiteral("Ethernet 2")));

    // The options are turned off, the adapter restarts to apply them and comes back selected.
    QVERIFY2(
        e2e::waitUntil(
            [&] { return logHas(QStringLiteral("Restarting the adapter Ethernet 2 to apply its driver options")); },
            kRestartMs),
        "the restart was not logged");
    QVERIFY2(e2e::waitUntil([&] { return logCount(QStringLiteral("Adapter selected: 0")) >= 2; }, kRestartMs),
             "the adapter was not selected again after the restart");
    NEED(up, window, e2e::byRoleName(QStringLiteral("check box"), QStringLiteral("Up")), "the link \"Up\"");
    QVERIFY(up.isChecked());
    NEED(version, window, e2e::byRoleName(QStringLiteral("label"), QStringLiteral("2.1.4.17")), "the driver version");
    Q_UNUSED(version);
    WAIT_UNTIL(
        !e2e::find(window, e2e::byRoleNameStartsWith(QStringLiteral("label"), QStringLiteral("LAN9500"))).isNull(),
        "the driver description");
    WAIT_UNTIL(showingTopLevels().size() == 1, "the progress dialogs closing");
    QCOMPARE(emulator(QStringLiteral("options 0")), QStringLiteral("ok SleepPhyOnLinkDown=0 *SelectiveSuspend=0"));
    QVERIFY(logHas(QStringLiteral("Power saving: Sleep PHY on inactive of \"Ethernet 2\" is off already")));
    QCOMPARE(logCount(QStringLiteral("Restarting the adapter Ethernet 2")), 1);
    QVERIFY(topLevel(QStringLiteral("alert"), QStringLiteral("Adapter not restarted")).isNull());
}

void TestEndToEnd::phyConfigurationReadsAndWritesClause45()
{
    const Element window = mainWindow();
    NEED(box, window, e2e::byRoleName(QStringLiteral("panel"), QStringLiteral("Phy Config")), "the Phy Config box");
    NEED(nodeId, box, e2e::byRoleName(QStringLiteral("spin button"), QStringLiteral("Node ID")), "Node ID");
    NEED(nodeCount, box, e2e::byRoleName(QStringLiteral("spin button"), QStringLiteral("Node Count")), "Node Count");
    NEED(method, box, e2e::byRole(QStringLiteral("combo box")), "Access Method");
    NEED(write, box, e2e::byRoleName(QStringLiteral("push button"), QStringLiteral("Write")), "Write");
    NEED(read, box, e2e::byRoleName(QStringLiteral("push button"), QStringLiteral("Read")), "Read");

    // The selection read the fields: the PHY's defaults.
    QCOMPARE(nodeId.text(), QStringLiteral("255"));
    QCOMPARE(nodeCount.text(), QStringLiteral("8"));
    QCOMPARE(method.name(), QStringLiteral("CSMA/CD"));

    QVERIFY(typeInto(nodeId, QStringLiteral("3")));
    QVERIFY(typeInto(nodeCount, QStringLiteral("5")));
    QVERIFY(choose(method, QStringLiteral("PLCA")));
    QVERIFY(write.click());
    // PLCA control 1 (31.0xCA02): node count in the high byte, node ID in the low byte; control 0 enables.
    WAIT_UNTIL(emulatorNumber(QStringLiteral("mmd 0 31 51714")) == 0x0503, "the write of PLCA control 1");
    WAIT_UNTIL(emulatorNumber(QStringLiteral("mmd 0 31 51713")) == 0x8000, "the write of PLCA control 0");
    // The program logs a write once the driver's answer is back, after the emulator has taken it.
    WAIT_UNTIL(logHas(QStringLiteral("PHY write reg 14 = 0x0503")), "the write logged");

    // Changed behind the program's back (another tool on the same PHY), then read again.
    QCOMPARE(emulator(QStringLiteral("mmd-write 0 31 51714 1031")), QStringLiteral("ok"));  // 0x0407
    QVERIFY(read.click());
    WAIT_UNTIL(nodeId.text() == QLatin1String("7") && nodeCount.text() == QLatin1String("4"),
               "Read showing node ID 7 and node count 4");
    // The access method is PLCA control 0, a register read after control 1.
    WAIT_UNTIL(method.name() == QLatin1String("PLCA"), "Read showing the access method PLCA");
}

void TestEndToEnd::registerEditorReadsAndWritesBothClauses()
{
    const Element window = mainWindow();
    NEED(tab, window, e2e::byRoleName(QStringLiteral("page tab"), QStringLiteral("Edit Registers")),
         "the tab \"Edit Registers\"");
    QVERIFY(tab.click());
    NEED(panel, window, e2e::byRoleName(QStringLiteral("panel"), QStringLiteral("Register")), "the Register box");
    NEED(load, panel, e2e::byRoleName(QStringLiteral("push button"), QStringLiteral("Load")), "Load");
    NEED(save, panel, e2e::byRoleName(QStringLiteral("push button"), QStringLiteral("Save")), "Save");
    QVERIFY2(!load.isEnabled() && !save.isEnabled(), "Load and Save wait for a register");

    // Clause 22: the control register, with loopback (bit 14) switched on by typing the value.
    QVERIFY2(selectRegister(QStringLiteral("CONTROL REGISTER (0)")), qPrintable(panel.dump()));
    WAIT_UNTIL(load.isEnabled(), "Load enabled for the register");
    NEED(hex, panel, e2e::byRoleName(QStringLiteral("text"), QStringLiteral("HEX")), "the HEX field");
    NEED(dec, panel, e2e::byRoleName(QStringLiteral("text"), QStringLiteral("DEC")), "the DEC field");
    QCOMPARE(emulator(QStringLiteral("phy-write 0 0 4096")), QStringLiteral("ok"));  // 0x1000
    QVERIFY(load.click());
    WAIT_UNTIL(hex.text() == QLatin1String("0x1000"), "Load showing 0x1000 in the HEX field");
    WAIT_UNTIL(dec.text() == QLatin1String("4096"), "Load showing 4096 in the DEC field");
    QVERIFY(typeInto(hex, QStringLiteral("5000")) && e2e::pressKey(QStringLiteral("Tab")));
    WAIT_UNTIL(dec.text() == QLatin1String("20480"), "the typed HEX value reaching the DEC field");
    QCOMPARE(emulatorNumber(QStringLiteral("phy 0 0")), 0x1000L);  // nothing written before Save
    QVERIFY(save.click());
    WAIT_UNTIL(emulatorNumber(QStringLiteral("phy 0 0")) == 0x5000, "Save writing 0x5000 to register 0");
    // Logged when the answer is back, after the emulator has taken the write.
    WAIT_UNTIL(logHas(QStringLiteral("PHY write reg 0 = 0x5000")), "the write logged");

    // Clause 45: PLCA control 1 holds what the home tab wrote and the emulator changed.
    QVERIFY2(selectRegister(QStringLiteral("PLCA Control 1")), qPrintable(panel.dump()));
    QVERIFY(load.click());
    WAIT_UNTIL(hex.text() == QLatin1String("0x0407"), "PLCA Control 1 showing 0x0407");
    QVERIFY(typeInto(hex, QStringLiteral("602")) && e2e::pressKey(QStringLiteral("Tab")));
    QVERIFY(save.click());
    WAIT_UNTIL(emulatorNumber(QStringLiteral("mmd 0 31 51714")) == 0x0602, "Save writing PLCA control 1");

    // The editor remembers each register's value: back on the control register it still shows 5000.
    QVERIFY(selectRegister(QStringLiteral("CONTROL REGISTER (0)")));
    WAIT_UNTIL(hex.text() == QLatin1String("0x5000"), "the control register's remembered value");
    QVERIFY(topLevel(QStringLiteral("alert"), QStringLiteral("Error occured")).isNull());

    // A read the dongle refuses: the warning names the register and the reason, OK closes it, and the value
    // shown before is gone (not read).
    QCOMPARE(emulator(QStringLiteral("fault status 1 1")), QStringLiteral("ok"));
    QVERIFY(load.click());
    const Element warning = waitForTopLevel(QStringLiteral("alert"), QStringLiteral("Error occured"));
    QVERIFY2(!warning.isNull(), qPrintable(showingTopLevels().join('\n')));
    NEED(reason, warning,
         e2e::byRoleName(QStringLiteral("label"),
                         QStringLiteral("CONTROL REGISTER (0) (0): Unable to read register due to: Access failed")),
         "the reason in the warning");
    Q_UNUSED(reason);
    NEED(ok, warning, e2e::byRoleName(QStringLiteral("push button"), QStringLiteral("OK")), "the warning's OK");
    QVERIFY(ok.click());
    WAIT_UNTIL(topLevel(QStringLiteral("alert"), QStringLiteral("Error occured")).isNull(), "the warning closing");
    QVERIFY2(hex.text().isEmpty(), qPrintable(hex.text()));
    WAIT_UNTIL(logHas(QStringLiteral("Warning: \"Unable to read register due to: Access failed\"")),
               "the refused read logged");
}

// Keys only, no clicks: the other dongle by the adapter row's mnemonic and an arrow key, the register tab by its
// mnemonic, the first register of the list, F5, the HEX field (loopback on), Ctrl+S; then back to the first dongle.
void TestEndToEnd::keyboardAlonePicksLoadsAndSaves()
{
    const Element window = mainWindow();
    // The virtual display has no window manager to give the main window the keys back when a dialog or box
    // closes: a click on a caption that does nothing stands in for it. Everything else is done with keys.
    const auto keysToWindow = [&window] {
        if (window.isActive())
            return true;
        const Element caption =
            e2e::find(window, e2e::byRoleName(QStringLiteral("label"), QStringLiteral("Selected Adapter :")));
        return !caption.isNull() && caption.click() && e2e::waitUntil([&] { return window.isActive(); }, kWaitMs);
    };
    // Tab until `element` has the focus; false when it does not come.
    const auto tabTo = [&keysToWindow](const std::function<Element()>& element) {
        for (int i = 0; i < 60; ++i) {
            if (const Element e = element(); !e.isNull() && e.isFocused())
                return true;
            if (!keysToWindow() || !e2e::pressKey(QStringLiteral("Tab")))
                return false;
            QThread::msleep(50);
        }
        return false;
    };
    QCOMPARE(emulator(QStringLiteral("phy-write 1 0 4096")), QStringLiteral("ok"));  // 0x1000

    QVERIFY(keysToWindow());
    QVERIFY(e2e::pressKeyWithAlt(QStringLiteral("d")) && e2e::pressKey(QStringLiteral("Down")));
    NEED(selector, window, e2e::byRoleName(QStringLiteral("combo box"), QStringLiteral("Ethernet 3")),
         "the adapter selector showing Ethernet 3");
    // Its power saving is on: it restarts once and comes back selected.
    WAIT_UNTIL(logCount(QStringLiteral("Adapter selected: 1")) >= 2, "Ethernet 3 selected again after its restart");
    WAIT_UNTIL(showingTopLevels().size() == 1, "the progress dialogs closing");

    QVERIFY(keysToWindow());
    QVERIFY(e2e::pressKeyWithAlt(QStringLiteral("e")));
    NEED(panel, window, e2e::byRoleName(QStringLiteral("panel"), QStringLiteral("Register")), "the Register box");
    const auto firstGroup = [&window] {
        const Element list = e2e::find(window, e2e::byRole(QStringLiteral("list")));
        return e2e::find(list, e2e::byRoleName(QStringLiteral("list item"), QStringLiteral("CONTROL REGISTER (0)")))
            .parent();
    };
    QVERIFY2(tabTo(firstGroup), "Tab did not reach the register list");
    QVERIFY(e2e::pressKey(QStringLiteral("Home")));
    WAIT_UNTIL(
        !e2e::find(panel, e2e::byRoleName(QStringLiteral("label"), QStringLiteral("CONTROL REGISTER (0)"))).isNull(),
        "the first register selected by the Home key");

    NEED(hex, panel, e2e::byRoleName(QStringLiteral("text"), QStringLiteral("HEX")), "the HEX field");
    QVERIFY(keysToWindow() && e2e::pressKey(QStringLiteral("F5")));
    WAIT_UNTIL(hex.text() == QLatin1String("0x1000"), "F5 loading 0x1000 from Ethernet 3");
    QVERIFY2(tabTo([&hex] { return hex; }), "Tab did not reach the HEX field");
    QVERIFY(e2e::pressKeyWithControl(QStringLiteral("a")) && e2e::typeText(QStringLiteral("0x4000")) &&
            e2e::pressKey(QStringLiteral("Return")));
    NEED(dec, panel, e2e::byRoleName(QStringLiteral("text"), QStringLiteral("DEC")), "the DEC field");
    WAIT_UNTIL(dec.text() == QLatin1String("16384"), "the typed HEX value reaching the DEC field");
    QCOMPARE(emulatorNumber(QStringLiteral("phy 1 0")), 0x1000L);  // nothing written before Ctrl+S
    QVERIFY(keysToWindow() && e2e::pressKeyWithControl(QStringLiteral("s")));
    WAIT_UNTIL(emulatorNumber(QStringLiteral("phy 1 0")) == 0x4000, "Ctrl+S writing 0x4000 to Ethernet 3");
    QCOMPARE(emulatorNumber(QStringLiteral("phy 0 0")), 0x5000L);  // the other dongle untouched

    // Back to Ethernet 2 for the rest of the walk.
    const int selections = logCount(QStringLiteral("Adapter selected: 0"));
    QVERIFY(keysToWindow());
    QVERIFY(e2e::pressKeyWithAlt(QStringLiteral("d")) && e2e::pressKey(QStringLiteral("Up")));
    WAIT_UNTIL(logCount(QStringLiteral("Adapter selected: 0")) > selections, "Ethernet 2 selected again");
    WAIT_UNTIL(showingTopLevels().size() == 1, "the progress dialogs closing");
    QVERIFY(keysToWindow() && e2e::pressKeyWithAlt(QStringLiteral("e")));
    WAIT_UNTIL(!e2e::find(window, e2e::byRoleName(QStringLiteral("panel"), QStringLiteral("Register"))).isNull(),
               "the register tab shown again");
}

void TestEndToEnd::loadAllReadsEveryRegister()
{
    const Element window = mainWindow();
    NEED(panel, window, e2e::byRoleName(QStringLiteral("panel"), QStringLiteral("Register")), "the Register box");
    NEED(loadAll, window, e2e::byRoleName(QStringLiteral("push button"), QStringLiteral("Load All")), "Load All");
    NEED(hex, panel, e2e::byRoleName(QStringLiteral("text"), QStringLiteral("HEX")), "the HEX field");
    QCOMPARE(emulator(QStringLiteral("phy-write 0 0 0")), QStringLiteral("ok"));
    QCOMPARE(emulator(QStringLiteral("trace clear")), QStringLiteral("ok"));
    const int readsBefore = logCount(QStringLiteral("PHY read reg"));

    // A slow dongle for the first exchanges, so that the progress can be watched.
    QCOMPARE(emulator(QStringLiteral("fault delay 60 30")), QStringLiteral("ok"));
    QVERIFY(loadAll.click());
    const Element progress = waitForTopLevel(QStringLiteral("dialog"), QStringLiteral("Processing operation"));
    QVERIFY2(!progress.isNull(), qPrintable(showingTopLevels().join('\n')));
    NEED(step, progress, e2e::byRoleNameStartsWith(QStringLiteral("label"), QStringLiteral("Reading register ")),
         "the progress text \"Reading register N of 28 (...) ...\"");
    QVERIFY2(QRegularExpression(QStringLiteral("^Reading register \\d+ of 28 \\(.+\\) \\.\\.\\.$"))
                 .match(step.name())
                 .hasMatch(),
             qPrintable(step.name()));
    QVERIFY2(waitWhileAdvancing(progress, step),
             qPrintable(QStringLiteral("Load All stood still for %1 ms at \"%2\"").arg(kWaitMs).arg(step.name())));
    WAIT_UNTIL(showingTopLevels().size() == 1, "the progress dialog closing");
    WAIT_UNTIL(hex.text() == QLatin1String("0x0000"), "Load All showing the control register's new value 0");
    QVERIFY(topLevel(QStringLiteral("alert"), QStringLiteral("Error occured")).isNull());
    // Every register of the built-in map but the six that a read clears was read: 28, the Clause 45 ones through
    // registers 13 and 14.
    WAIT_UNTIL(logCount(QStringLiteral("PHY read reg")) - readsBefore >= 28, "28 register reads in log.txt");
    const QString trace = emulator(QStringLiteral("trace"));
    QVERIFY2(trace.contains(QLatin1String(":0:14")), qPrintable(trace.left(400)));

    // Back on PLCA Control 1: the value Load All read, 0x0602.
    QVERIFY(selectRegister(QStringLiteral("PLCA Control 1")));
    WAIT_UNTIL(hex.text() == QLatin1String("0x0602"), "PLCA Control 1 as Load All read it");
}

// The MDIO trace shows the Clause 45 sequence of a read; the register table holds what Load All read; a watch on
// a statistics counter shows it rising.
void TestEndToEnd::registerTableWatchAndTrace()
{
    const Element window = mainWindow();
    const auto named = [](const QString& name) { return [name](const Element& e) { return e.name() == name; }; };
    QVERIFY(menu(window, QStringLiteral("Tools"), QStringLiteral("MDIO Trace")));
    NEED(pause, window, e2e::byRoleName(QStringLiteral("check box"), QStringLiteral("Pause")),
         "the MDIO trace's Pause");
    Q_UNUSED(pause);
    NEED(panel, window, e2e::byRoleName(QStringLiteral("panel"), QStringLiteral("Register")), "the Register box");
    NEED(load, panel, e2e::byRoleName(QStringLiteral("push button"), QStringLiteral("Load")), "Load");
    // PLCA Control 1 is still selected after Load All.
    NEED(selected, panel, e2e::byRoleName(QStringLiteral("label"), QStringLiteral("PLCA Control 1")),
         "PLCA Control 1 selected");
    Q_UNUSED(selected);
    QVERIFY(load.click());
    // The read as one row, 31 0xCA02. (Its four exchanges are rows below it, collapsed; the accessibility bus
    // does not always list rows that are not shown, so the trace's widget test checks them.)
    WAIT_UNTIL(!e2e::find(window, named(QStringLiteral("0xCA02"))).isNull(), "the Clause 45 read in the trace");
    QVERIFY(menu(window, QStringLiteral("Tools"), QStringLiteral("MDIO Trace")));
    WAIT_UNTIL(e2e::find(window, e2e::byRoleName(QStringLiteral("check box"), QStringLiteral("Pause"))).isNull(),
               "the MDIO trace closing");

    NEED(tab, window, e2e::byRoleName(QStringLiteral("page tab"), QStringLiteral("Register Table")),
         "the tab \"Register Table\"");
    QVERIFY(tab.click());
    WAIT_UNTIL(!e2e::find(window, named(QStringLiteral("31.0xCA02"))).isNull(), "PLCA Control 1's row");
    WAIT_UNTIL(!e2e::find(window, named(QStringLiteral("0x0602"))).isNull(), "the value Load All read, in the table");

    // A watch of the transmitted frames: the count rises.
    NEED(counter, window, e2e::byRoleName(QStringLiteral("combo box"), QStringLiteral("No counter")), "the counter");
    QVERIFY(counter.click());
    QVERIFY(e2e::pressKey(QStringLiteral("Down")) && e2e::pressKey(QStringLiteral("Return")));
    NEED(watch, window, e2e::byRoleName(QStringLiteral("check box"), QStringLiteral("Watch")), "Watch");
    QVERIFY(watch.click());
    const auto watched = [&] {
        const Element state = e2e::find(
            window, e2e::byRoleNameStartsWith(QStringLiteral("label"), QStringLiteral("Watching 1 item(s): ")));
        return state.isNull() ? -1 : state.name().section(QStringLiteral(" = "), 1).toLongLong();
    };
    WAIT_UNTIL(watched() >= 0, "the watch's first value");
    const qint64 first = watched();
    WAIT_UNTIL(watched() > first, "the counter rising");
    QVERIFY(watch.click());
    WAIT_UNTIL(!e2e::find(window, e2e::byRoleNameStartsWith(QStringLiteral("label"), QStringLiteral("Watch stopped")))
                    .isNull(),
               "the watch stopping");
    NEED(editTab, window, e2e::byRoleName(QStringLiteral("page tab"), QStringLiteral("Edit Registers")),
         "the tab \"Edit Registers\"");
    QVERIFY(editTab.click());
}

void TestEndToEnd::macroCreatedInTheEditorRunsFromTheHomeTab()
{
    QVERIFY(menu(mainWindow(), QStringLiteral("Tools"), QStringLiteral("Macros")));
    const Element editor = waitForTopLevel(QStringLiteral("frame"), QStringLiteral("Edit Macros"));
    QVERIFY2(!editor.isNull(), qPrintable(showingTopLevels().join('\n')));
    NEED(macros, editor, e2e::byRoleName(QStringLiteral("panel"), QStringLiteral("Macros")), "the Macros box");
    NEED(create, macros, e2e::byRoleName(QStringLiteral("push button"), QStringLiteral("Create")), "Create");
    QVERIFY(create.click());
    NEED(row, macros, e2e::byRoleName(QStringLiteral("list item"), QStringLiteral("New Macro")), "the row New Macro");
    Q_UNUSED(row);
    NEED(name, macros, e2e::byRole(QStringLiteral("text")), "the macro name field");
    WAIT_UNTIL(name.isEnabled(), "the name field enabled");
    QVERIFY(typeInto(name, QStringLiteral("Node 9")));
    NEED(renamed, macros, e2e::byRoleName(QStringLiteral("list item"), QStringLiteral("Node 9")), "the row Node 9");
    Q_UNUSED(renamed);

    NEED(actions, editor, e2e::byRoleName(QStringLiteral("panel"), QStringLiteral("Actions")), "the Actions box");
    NEED(add, actions, e2e::byRoleName(QStringLiteral("push button"), QStringLiteral("Add")), "Add");
    WAIT_UNTIL(add.isEnabled(), "Add enabled");
    QVERIFY(add.click());
    NEED(operation, actions, e2e::byRoleName(QStringLiteral("combo box"), QStringLiteral("Read")), "the action combo");
    QVERIFY(choose(operation, QStringLiteral("Write")));
    NEED(clause, actions, e2e::byRoleName(QStringLiteral("combo box"), QStringLiteral("Clause 45")),
         "the access combo on Clause 45");
    Q_UNUSED(clause);
    // PLCA control 1 (MMD 31, 0xCA02): node count 8, node ID 9.
    QVERIFY(typeInto(fieldAfter(actions, QStringLiteral("Selector")), QStringLiteral("31")));
    QVERIFY(typeInto(fieldAfter(actions, QStringLiteral("Address")), QStringLiteral("51714")));
    QVERIFY(typeInto(fieldAfter(actions, QStringLiteral("Value")), QStringLiteral("2057")));
    QVERIFY(e2e::pressKey(QStringLiteral("Tab")));
    NEED(save, editor, e2e::byRoleName(QStringLiteral("push button"), QStringLiteral("Save")), "Save");
    QVERIFY(save.click());
    WAIT_UNTIL(QFile::exists(m_home.filePath(QStringLiteral("config/macros.mcr"))), "the macro file");
    QVERIFY(menu(editor, QStringLiteral("File"), QStringLiteral("Exit")));
    WAIT_UNTIL(topLevel(QStringLiteral("frame"), QStringLiteral("Edit Macros")).isNull(), "the editor closing");

    // The home tab lists the macro with its run button.
    const Element window = mainWindow();
    NEED(homeTab, window, e2e::byRoleName(QStringLiteral("page tab"), QStringLiteral("Home")), "the Home tab");
    QVERIFY(homeTab.click());
    NEED(list, window, e2e::byRoleName(QStringLiteral("panel"), QStringLiteral("Macros")), "the macro list");
    NEED(macroName, list, e2e::byRoleName(QStringLiteral("label"), QStringLiteral("Node 9")), "the macro Node 9");
    Q_UNUSED(macroName);
    NEED(run, list, e2e::byRoleName(QStringLiteral("push button"), QStringLiteral("Run")), "the macro's run button");
    QCOMPARE(run.description(), QStringLiteral("Node 9"));
    NEED(box, window, e2e::byRoleName(QStringLiteral("panel"), QStringLiteral("Phy Config")), "the Phy Config box");
    NEED(nodeId, box, e2e::byRoleName(QStringLiteral("spin button"), QStringLiteral("Node ID")), "Node ID");
    QVERIFY(run.click());
    WAIT_UNTIL(emulatorNumber(QStringLiteral("mmd 0 31 51714")) == 0x0809, "the macro's write of PLCA control 1");
    // The pinned fields show what the macro wrote.
    WAIT_UNTIL(nodeId.text() == QLatin1String("9"), "Node ID showing the written 9");
    QVERIFY(topLevel(QStringLiteral("alert"), QStringLiteral("Macro Failed")).isNull());
}

void TestEndToEnd::staticAddressThenDhcp()
{
    const Element window = mainWindow();
    NEED(box, window, e2e::byRoleName(QStringLiteral("panel"), QStringLiteral("Net Config")), "the Net Config box");
    NEED(dhcp, box, e2e::byRoleName(QStringLiteral("check box"), QStringLiteral("DHCP")), "the DHCP check box");
    NEED(apply, box, e2e::byRoleName(QStringLiteral("push button"), QStringLiteral("Apply")), "Apply");
    QVERIFY(netshConfig(QStringLiteral("Ethernet 2")).contains(QRegularExpression("DHCP enabled: +Yes")));
    WAIT_UNTIL(dhcp.isChecked(), "DHCP shown as on");
    QVERIFY(dhcp.click());
    WAIT_UNTIL(!dhcp.isChecked(), "DHCP switched off");
    NEED(address, box, e2e::byRoleName(QStringLiteral("text"), QStringLiteral("IP address")), "the address field");
    NEED(mask, box, e2e::byRoleName(QStringLiteral("text"), QStringLiteral("Mask")), "the mask field");
    // A number above 255 cannot be typed; leading zeros are decimal.
    QVERIFY(typeInto(address, QStringLiteral("010.001.000.0777")));
    WAIT_UNTIL(address.text() == QLatin1String("010.001.000.077"), "the address field refusing 0777");
    QVERIFY(typeInto(mask, QStringLiteral("255.255.0.0")));
    QVERIFY(apply.click());
    WAIT_UNTIL(netshConfig(QStringLiteral("Ethernet 2")).contains(QRegularExpression("IP Address: +10.1.0.77")) &&
                   netshConfig(QStringLiteral("Ethernet 2")).contains(QLatin1String("mask 255.255.0.0")),
               "the static address and mask reaching the connection");

    QVERIFY(dhcp.click());
    WAIT_UNTIL(dhcp.isChecked(), "DHCP switched on");
    QVERIFY(apply.click());
    WAIT_UNTIL(netshConfig(QStringLiteral("Ethernet 2")).contains(QRegularExpression("DHCP enabled: +Yes")),
               "DHCP back on the connection");
    QVERIFY(topLevel(QStringLiteral("alert"), QStringLiteral("Network configuration failed")).isNull());
}

void TestEndToEnd::editedMapIsUsedAfterTheNextStart()
{
    // The user's own map: the built-in one with a register renamed, as edited in a text editor.
    QFile builtIn(QStringLiteral(TARVIK_SOURCE_MAP));
    QVERIFY(builtIn.open(QIODevice::ReadOnly));
    QByteArray map = builtIn.readAll();
    QVERIFY(map.contains("TWEAKS 1"));
    map.replace("TWEAKS 1", "LAB TWEAKS");
    const QString mapPath = m_home.filePath(QStringLiteral("lab.dev"));
    QFile edited(mapPath);
    QVERIFY(edited.open(QIODevice::WriteOnly) && edited.write(map) == map.size());
    edited.close();

    QVERIFY(menu(mainWindow(), QStringLiteral("File"), QStringLiteral("Settings...")));
    const Element settings = waitForTopLevel(QStringLiteral("dialog"), QStringLiteral("Settings"));
    QVERIFY2(!settings.isNull(), qPrintable(showingTopLevels().join('\n')));
    NEED(
        mapField, settings,
        [](const Element& e) {
            return e.role() == QLatin1String("text") && e.text() == QLatin1String(":/register_map.dev");
        },
        "the register map field");
    QVERIFY(typeInto(mapField, mapPath) && e2e::pressKey(QStringLiteral("Tab")));
    NEED(close, settings, e2e::byRoleName(QStringLiteral("push button"), QStringLiteral("Close")), "Close");
    QVERIFY(close.click());
    WAIT_UNTIL(topLevel(QStringLiteral("dialog"), QStringLiteral("Settings")).isNull(), "the settings closing");

    QVERIFY(menu(mainWindow(), QStringLiteral("File"), QStringLiteral("Exit")));
    QVERIFY2(m_app.waitForFinished(kWaitMs), "the program did not end after File > Exit");
    QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_app.exitCode(), 0);

    launch();
    WAIT_UNTIL(logHas(mapPath), "the edited map named in the log");
    const Element window = mainWindow();
    // The tabs wait for a dongle; this time its power saving is off already and it is not restarted.
    NEED(selector, window, e2e::byRoleName(QStringLiteral("combo box"), QStringLiteral("None")),
         "the adapter selector");
    QVERIFY(choose(selector, QStringLiteral("Ethernet 2")));
    WAIT_UNTIL(logHas(QStringLiteral("Power saving: Selective Suspend of \"Ethernet 2\" is off already")),
               "the power-saving check");
    WAIT_UNTIL(showingTopLevels().size() == 1, "the progress dialog closing");
    QVERIFY(!logHas(QStringLiteral("Restarting the adapter")));
    NEED(tab, window, e2e::byRoleName(QStringLiteral("page tab"), QStringLiteral("Edit Registers")),
         "the tab \"Edit Registers\"");
    QVERIFY(tab.click());
    QVERIFY2(selectRegister(QStringLiteral("LAB TWEAKS")), qPrintable(registerPanel().dump()));
}

// Run on its own on a small screen (tst_e2e_screen_*): the window at its first size lies inside the screen,
// the adapter row and the register editor's Save button with it; a screenshot shows it.
void TestEndToEnd::windowFitsTheScreen()
{
    const QStringList screenSize = qEnvironmentVariable("TARVIK_E2E_SCREEN").split(QLatin1Char('x'));
    if (screenSize.size() != 2)
        QSKIP("the screen-size runs check this (tst_e2e_screen_*)");
    const QRect screen(0, 0, screenSize.at(0).toInt(), screenSize.at(1).toInt());
    const Element window = mainWindow();
    const auto inside = [&screen](const Element& element) {
        return screen.contains(element.extents()) ? QString()
                                                  : QStringLiteral("%1 at %2,%3 %4x%5 is not inside the screen")
                                                        .arg(element.describe())
                                                        .arg(element.extents().x())
                                                        .arg(element.extents().y())
                                                        .arg(element.extents().width())
                                                        .arg(element.extents().height());
    };
    QVERIFY2(inside(window).isEmpty(), qPrintable(inside(window)));
    NEED(adapterLabel, window, e2e::byRoleName(QStringLiteral("label"), QStringLiteral("Selected Adapter :")),
         "the label \"Selected Adapter :\"");
    NEED(selector, window, e2e::byRoleName(QStringLiteral("combo box"), QStringLiteral("None")),
         "the adapter selector");
    QVERIFY2(inside(adapterLabel).isEmpty(), qPrintable(inside(adapterLabel)));
    QVERIFY2(inside(selector).isEmpty(), qPrintable(inside(selector)));

    // The register editor, once a dongle is picked (and restarted for its power saving), with a register of 16
    // bits.
    QVERIFY(choose(selector, QStringLiteral("Ethernet 2")));
    WAIT_UNTIL(logCount(QStringLiteral("Adapter selected: 0")) >= 2, "the dongle selected again after its restart");
    WAIT_UNTIL(showingTopLevels().size() == 1, "the progress dialogs closing");
    NEED(tab, window, e2e::byRoleName(QStringLiteral("page tab"), QStringLiteral("Edit Registers")),
         "the tab \"Edit Registers\"");
    QVERIFY(tab.click());
    NEED(panel, window, e2e::byRoleName(QStringLiteral("panel"), QStringLiteral("Register")), "the Register box");
    QVERIFY2(selectRegister(QStringLiteral("PLCA Control 1")), qPrintable(panel.dump()));
    NEED(save, panel, e2e::byRoleName(QStringLiteral("push button"), QStringLiteral("Save")), "Save");
    QVERIFY2(inside(save).isEmpty(), qPrintable(inside(save)));
    NEED(hex, panel, e2e::byRoleName(QStringLiteral("text"), QStringLiteral("HEX")), "the HEX field");
    QVERIFY2(inside(hex).isEmpty(), qPrintable(inside(hex)));
    NEED(picked, window, e2e::byRoleName(QStringLiteral("combo box"), QStringLiteral("Ethernet 2")),
         "the adapter selector showing Ethernet 2");
    QVERIFY2(inside(picked).isEmpty(), qPrintable(inside(picked)));

    const QString path = qEnvironmentVariable("TARVIK_E2E_SCREENSHOT");
    QSize shot;
    QVERIFY2(e2e::saveScreenshot(path, &shot), qPrintable(path));
    QCOMPARE(shot, screen.size());
    qInfo().noquote() << "Screenshot:" << path << "window" << window.extents() << "Save" << save.extents() << "selector"
                      << selector.extents();
}

void TestEndToEnd::exitEndsTheProgram()
{
    // The macro and the settings are still there after the restart.
    WAIT_UNTIL(!mainWindow().isNull(), "the main window");
    const Element window = mainWindow();
    NEED(homeTab, window, e2e::byRoleName(QStringLiteral("page tab"), QStringLiteral("Home")), "the Home tab");
    QVERIFY(homeTab.click());
    NEED(list, window, e2e::byRoleName(QStringLiteral("panel"), QStringLiteral("Macros")), "the macro list");
    NEED(macroName, list, e2e::byRoleName(QStringLiteral("label"), QStringLiteral("Node 9")), "the macro Node 9");
    Q_UNUSED(macroName);

    QVERIFY(menu(window, QStringLiteral("File"), QStringLiteral("Exit")));
    QVERIFY2(m_app.waitForFinished(kWaitMs), "the program did not end after File > Exit");
    QCOMPARE(m_app.exitCode(), 0);
    QVERIFY(!logHas(QStringLiteral("Critical")));
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
