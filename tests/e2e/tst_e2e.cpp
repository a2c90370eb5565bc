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

using e2e::Element;

namespace {

constexpr int kWaitMs = 10000;     // one step of the program, under a sanitizer on a busy machine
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

    // Opens a combo box's list and clicks the item.
    static bool choose(const Element& combo, const QString& item)
    {
        if (!combo.click())
            return false;
        const Element entry = e2e::waitFor(combo, e2e::byRoleName(QStringLiteral("list item"), item), kWaitMs);
        return !entry.isNull() && entry.click() && e2e::waitUntil([&] { return combo.name() == item; }, kWaitMs);
    }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void startsWithNoDongleSelected();
    void pickingADongleRestartsItOnceForPowerSaving();
    void phyConfigurationReadsAndWritesClause45();
};

void TestEndToEnd::initTestCase()
{
    QString error;
    QVERIFY2(e2e::initialize(&error), qPrintable(error));
    QVERIFY(m_home.isValid());
    QVERIFY(m_emulator.start());

    // A private copy of the program, so that its log and settings land in a folder of this test.
    const QString program = m_home.filePath(QStringLiteral("tarvik"));
    QVERIFY(QFile::copy(QStringLiteral(TARVIK_APP_PATH), program));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.insert(QStringLiteral("TARVIK_DEVICE_DIR"), m_emulator.deviceDir());
    env.insert(QStringLiteral("PATH"), m_emulator.netshDir() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("xdg")));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    m_app.setProcessEnvironment(env);
    m_app.setWorkingDirectory(m_home.path());
    m_app.setProcessChannelMode(QProcess::MergedChannels);
    m_app.setStandardOutputFile(m_home.filePath(QStringLiteral("stdout.txt")));
    m_app.start(program, {});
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
    if (QTest::currentTestFailed())
        qWarning().noquote() << "log.txt:\n" << logText();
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
    QVERIFY(logHas(QStringLiteral("PHY write reg 14 = 0x0503")));

    // Changed behind the program's back (another tool on the same PHY), then read again.
    QCOMPARE(emulator(QStringLiteral("mmd-write 0 31 51714 1031")), QStringLiteral("ok"));  // 0x0407
    QVERIFY(read.click());
    WAIT_UNTIL(nodeId.text() == QLatin1String("7") && nodeCount.text() == QLatin1String("4"),
               "Read showing node ID 7 and node count 4");
    QCOMPARE(method.name(), QStringLiteral("PLCA"));
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
