// The power-saving check after each selection and the adapter restart that applies it, in the main
// window against a private emulator (its driver settings, its netsh stand-in and its re-plugging).

#include "logcapture.h"
#include "base/await.h"
#include "dongle/adapter.h"
#include "dongle/adapterdiscoveryservice.h"
#include "hometestsupport.h"
#include "testsupport.h"
#include "ui/mainwindow.h"
#include "ui/waitprogressdialog.h"

#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Shortens the wait for a restarted adapter; the emulator brings it back within about a second.
struct MainWindowTestAccess
{
    static void setAdapterWait(MainWindow* window, int attempts, int intervalMs)
    {
        // The product of both numbers bounds the wait: 20 attempts at 100 ms give about 2 s. It
        // must be set before the selection that leads to the restart.
        window->waitAttempts = attempts;
        window->waitIntervalMs = intervalMs;
    }
    static std::pair<int, int> adapterWait(const MainWindow& window)
    {
        return {window.waitAttempts, window.waitIntervalMs};
    }
};

namespace {
// Object names of the message boxes; box() looks them up by these, so they must match the names
// the main window sets.
const QString kRestartWarning = QStringLiteral("adapterRestartWarning");
const QString kPowerSavingWarning = QStringLiteral("powerSavingWarning");
// An upper bound for the polling macros, which return as soon as their condition holds. It leaves
// ample room above the 2 s wait that init() sets.
constexpr int kRestartBoundMs = 10000;
}  // namespace

// One emulator and one main window serve all tests. A selection starts the check; if it turns
// options off, the adapter is deselected, restarted, waited for and selected again, and that
// second selection is checked too. A restart thus shows as two selected signals and one log line.
// Plugged-in adapters stay in the emulator, so each test that plugs one in uses its own index and
// name to start with power saving on.
class TestPowerSaving : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void productWaitIsThirtyTimesHalfASecond();
    void optionsAlreadyOffChangeNothing();
    void optionsTurnedOffRestartAndReselect();
    void optionsOnAgainAfterRestartAreReported();
    void optionsThatCannotBeTurnedOffAreReported();
    void restartFailsButAdapterStays();
    void failedRestartIsNotBlamedForOptionsOnAgain();
    void adapterThatDoesNotComeBack();
    void unreadableOptionsAreNotReportedOn();
    void repeatedRestartsEndSelected();
    void slowDiscoveryDuringWait();

private:
    // Plugs in a fresh dongle (power saving on) and waits until the list shows it.
    void plugIn(int index, const QString& name);
    void select(const QString& name);
    // Gives null while no such box exists, which the tests use both to wait for a box and to show
    // that none appeared.
    QMessageBox* box(const QString& objectName) const { return m_window->findChild<QMessageBox*>(objectName); }
    // init() empties the log before each test, so the count covers the current test, or the
    // current round where a test clears the log itself.
    int restartLines(const QString& name) const
    {
        return int(
            m_log->matching(QStringLiteral("Info: Restarting the adapter %1 to apply its driver options").arg(name))
                .size());
    }

    // Declared before the emulator and therefore destroyed after it, as members go in reverse
    // order.
    QTemporaryDir m_workDir;
    // Adapter 0 is there from the start and appears in the list as "Ethernet 2".
    testsupport::EmulatorProcess m_emulator{{"--adapter", "0"}};
    std::unique_ptr<hometest::NetshOnPath> m_netsh;
    std::unique_ptr<LogCapture> m_log;
    // Created in initTestCase() and deleted in cleanupTestCase(). The list is a child of this
    // window and goes with it.
    MainWindow* m_window = nullptr;
    QComboBox* m_list = nullptr;
    QSignalSpy* m_selected = nullptr;
};

void TestPowerSaving::initTestCase()
{
    QVERIFY(m_workDir.isValid());
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    testsupport::initResources();
    QVERIFY(m_emulator.start());
    m_netsh = std::make_unique<hometest::NetshOnPath>(m_emulator);
    m_log = std::make_unique<LogCapture>();
    m_selected = new QSignalSpy(&Adapter::get(), &Adapter::selected);

    m_window = new MainWindow;
    m_list = m_window->findChild<QComboBox*>("cb_adapter");
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // Row 0 is the entry for no adapter, so a real adapter is found at a row above 0; findText()
    // gives -1 when it is missing.
    QTRY_VERIFY2(m_list->findText(QStringLiteral("Ethernet 2")) > 0, "the adapter list did not arrive");
}

void TestPowerSaving::cleanupTestCase()
{
    delete m_window;
    delete m_selected;
    m_log.reset();
    m_netsh.reset();
}

void TestPowerSaving::init()
{
    m_log->clear();
    m_selected->clear();
    // Set again before each test because adapterThatDoesNotComeBack() shortens it further.
    MainWindowTestAccess::setAdapterWait(m_window, 20, 100);
}

// Runs after a failed test as well, so an open box, a selected adapter or a changed emulator
// switch does not reach the next test.
void TestPowerSaving::cleanup()
{
    for (QMessageBox* open : m_window->findChildren<QMessageBox*>())
        open->close();
    // Choosing row 0 deselects the adapter, so the next select() is a real change of row.
    m_list->setCurrentIndex(0);
    m_emulator.control(QStringLiteral("admin on"));
    m_emulator.control(QStringLiteral("powersave-reset off"));
}

void TestPowerSaving::plugIn(int index, const QString& name)
{
    // A failed check leaves only this helper, not the calling test; the test is still marked as
    // failed.
    QCOMPARE(m_emulator.control(QStringLiteral("adapter add %1 %2").arg(index).arg(name)), QStringLiteral("ok"));
    m_window->findChild<QPushButton*>("pb_reload")->click();
    QTRY_VERIFY2(m_list->findText(name) > 0, "the plugged-in adapter did not reach the list");
}

void TestPowerSaving::select(const QString& name)
{
    const int row = m_list->findText(name);
    // Rejects both -1, a name that is not listed, and row 0, which would deselect instead.
    QVERIFY(row > 0);
    // The change of row starts the selection and then the check; both finish later, so callers
    // have to poll for the outcome.
    m_list->setCurrentIndex(row);
}

// A window of its own is needed, since init() has already overwritten the numbers in the shared
// one. 30 attempts at 500 ms make a wait of 15 s.
void TestPowerSaving::productWaitIsThirtyTimesHalfASecond()
{
    MainWindow window;
    QCOMPARE(MainWindowTestAccess::adapterWait(window), std::make_pair(30, 500));
}

void TestPowerSaving::optionsAlreadyOffChangeNothing()
{
    QVERIFY(hometest::powerSavingOff(m_emulator, 0));
    select(QStringLiteral("Ethernet 2"));
    // Two lines, one for each of the two driver options.
    QTRY_COMPARE(m_log->matching(QStringLiteral("\"Ethernet 2\" is off already")).size(), 2);
    // Absence cannot be polled for, so a restart or a box started by mistake gets some time to
    // show up before the checks.
    QTest::qWait(300);
    QCOMPARE(restartLines(QStringLiteral("Ethernet 2")), 0);
    QVERIFY(m_window->findChildren<QMessageBox*>().isEmpty());
    QCOMPARE(m_list->currentText(), QStringLiteral("Ethernet 2"));
    QCOMPARE(Adapter::get().getSelectedIndex(), 0);
    // A restart would have selected the adapter a second time.
    QCOMPARE(m_selected->count(), 1);
}

void TestPowerSaving::optionsTurnedOffRestartAndReselect()
{
    plugIn(1, QStringLiteral("Ethernet 3"));
    // Makes sure there is something to turn off; otherwise no restart would follow.
    QCOMPARE(m_emulator.control("options 1"), QStringLiteral("ok SleepPhyOnLinkDown=1 *SelectiveSuspend=1"));

    // The restart deselects the adapter behind its progress dialog.
    QStringList dialogTexts;
    // The dialog is visible only for a short time, so its text is taken at the moment of the
    // deselection rather than by polling.
    QMetaObject::Connection onDeselect = connect(&Adapter::get(), &Adapter::deselected, this, [&] {
        for (WaitProgressDialog* dialog : m_window->findChildren<WaitProgressDialog*>()) {
            if (dialog->isVisible())
                dialogTexts << dialog->labelText();
        }
    });
    // The lambda writes to a local list. A failed check returns early, and a connection left
    // behind would then use a list that no longer exists.
    auto disconnectAtEnd = qScopeGuard([&] { disconnect(onDeselect); });

    select(QStringLiteral("Ethernet 3"));
    // The first signal comes from the user's choice, the second from the selection after the
    // restart.
    QTRY_VERIFY_WITH_TIMEOUT(m_selected->count() == 2, kRestartBoundMs);
    QVERIFY(!dialogTexts.isEmpty());
    QCOMPARE(dialogTexts.first(), QStringLiteral("Restarting the adapter to apply the configuration"));
    QCOMPARE(restartLines(QStringLiteral("Ethernet 3")), 1);
    QCOMPARE(m_list->currentText(), QStringLiteral("Ethernet 3"));
    QCOMPARE(Adapter::get().getSelectedIndex(), 1);
    // Applied by the restart; the second check finds them off and stops there.
    QCOMPARE(m_emulator.control("options 1"), QStringLiteral("ok SleepPhyOnLinkDown=0 *SelectiveSuspend=0"));
    QTRY_COMPARE(m_log->matching(QStringLiteral("\"Ethernet 3\" is off already")).size(), 2);
    // Time for a second restart or a late box to show, before both are ruled out.
    QTest::qWait(300);
    QVERIFY(m_window->findChildren<QMessageBox*>().isEmpty());
    QCOMPARE(restartLines(QStringLiteral("Ethernet 3")), 1);
    for (WaitProgressDialog* dialog : m_window->findChildren<WaitProgressDialog*>())
        QVERIFY(!dialog->isVisible());
}

void TestPowerSaving::optionsOnAgainAfterRestartAreReported()
{
    // From here on a restart turns the options on again, so the second check finds them on
    // although the first one turned them off.
    QCOMPARE(m_emulator.control("powersave-reset on"), QStringLiteral("ok"));
    plugIn(2, QStringLiteral("Ethernet 4"));
    select(QStringLiteral("Ethernet 4"));
    QTRY_VERIFY2_WITH_TIMEOUT(box(kRestartWarning), "no \"Adapter not restarted\" box", kRestartBoundMs);
    QMessageBox* warning = box(kRestartWarning);
    QCOMPARE(warning->windowTitle(), QStringLiteral("Adapter not restarted"));
    QCOMPARE(warning->text(), QStringLiteral("The dongle was configured automatically, but its adapter could not be "
                                             "restarted, so the new configuration is not applied yet:\n\n"
                                             "The options were turned on again by the restart.\n\n"
                                             "Unplug the dongle and plug it in again to apply the configuration."));
    QCOMPARE(warning->textFormat(), Qt::PlainText);
    QVERIFY(warning->isVisible());
    QCOMPARE(warning->windowModality(), Qt::WindowModal);
    // One restart only; the adapter stays selected.
    QTest::qWait(500);
    // A further restart would meet the same result again and go on without end, so the second
    // check must report instead of restarting.
    QCOMPARE(restartLines(QStringLiteral("Ethernet 4")), 1);
    QCOMPARE(m_list->currentText(), QStringLiteral("Ethernet 4"));
    QCOMPARE(Adapter::get().getSelectedIndex(), 2);
    QCOMPARE(m_selected->count(), 2);

    // The box deletes itself when closed.
    warning->button(QMessageBox::Ok)->click();
    // The deletion happens after the click has returned, hence the polling.
    QTRY_VERIFY2(!box(kRestartWarning), "the box was not deleted");
}

void TestPowerSaving::optionsThatCannotBeTurnedOffAreReported()
{
    plugIn(3, QStringLiteral("Ethernet 5"));
    // Comes after the dongle is plugged in and before it is selected, so the check can read the
    // options but fails to change them.
    QCOMPARE(m_emulator.control("admin off"), QStringLiteral("ok"));
    select(QStringLiteral("Ethernet 5"));
    QTRY_VERIFY2_WITH_TIMEOUT(box(kPowerSavingWarning), "no \"Power saving is on\" box", kRestartBoundMs);
    QMessageBox* warning = box(kPowerSavingWarning);
    QCOMPARE(warning->windowTitle(), QStringLiteral("Power saving is on"));
    QCOMPARE(warning->icon(), QMessageBox::Warning);
    const QString text = warning->text();
    const QString head =
        QStringLiteral("The power saving options of the dongle could not be turned off automatically:\n\n");
    QVERIFY2(text.startsWith(head), qPrintable(text));
    // Takes the part between the heading and the next blank line, then splits it into one entry
    // per option.
    const QStringList lines = text.mid(head.size()).section(QStringLiteral("\n\n"), 0, 0).split(QLatin1Char('\n'));
    // One line per option, as the adapter service words it.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(
        lines[0].startsWith(QStringLiteral("- \"Ethernet 5\": Sleep PHY on inactive is on and cannot be turned off (")),
        qPrintable(lines[0]));
    QVERIFY2(
        lines[1].startsWith(QStringLiteral("- \"Ethernet 5\": Selective Suspend is on and cannot be turned off (")),
        qPrintable(lines[1]));
    QVERIFY(text.endsWith(QStringLiteral("\n\nChanging the driver settings needs administrator rights.")));
    QVERIFY(text.contains(QStringLiteral("3. Set \"Selective Suspend\" and \"Energy Detect Power Down\"")));
    // Nothing was turned off, so nothing is restarted.
    QTest::qWait(300);
    QCOMPARE(restartLines(QStringLiteral("Ethernet 5")), 0);
    QVERIFY(!box(kRestartWarning));
    QCOMPARE(Adapter::get().getSelectedIndex(), 3);
}

void TestPowerSaving::restartFailsButAdapterStays()
{
    plugIn(5, QStringLiteral("Ethernet 7"));
    select(QStringLiteral("Ethernet 7"));
    // The restart deselects the adapter right before it runs netsh, which then refuses.
    QMetaObject::Connection refuse = connect(&Adapter::get(), &Adapter::deselected, this,
                                             [this] { m_emulator.control(QStringLiteral("admin off")); });
    auto disconnectAtEnd = qScopeGuard([&] { disconnect(refuse); });
    QTRY_VERIFY2_WITH_TIMEOUT(box(kRestartWarning), "no \"Adapter not restarted\" box", kRestartBoundMs);
    // Ends the refusal as soon as the box is there. The guard covers the early returns above;
    // disconnecting a second time does nothing.
    disconnect(refuse);
    const QString text = box(kRestartWarning)->text();
    // An adapter that stayed must not be reported as one that was lost.
    QVERIFY2(!text.contains(QStringLiteral("did not come back")), qPrintable(text));
    QVERIFY2(!m_log->matching(QStringLiteral("Warning: Unable to restart the adapter: ")).isEmpty(),
             "no warning about the failed restart");
    // It never left: selected again, and the second check finds the options off.
    QCOMPARE(m_list->currentText(), QStringLiteral("Ethernet 7"));
    QCOMPARE(Adapter::get().getSelectedIndex(), 5);
    QCOMPARE(m_selected->count(), 2);
    QCOMPARE(restartLines(QStringLiteral("Ethernet 7")), 1);
}

// The restart fails, the adapter stays, and the check after its selection finds the options on
// again and turns them off: the restart did not happen, so it did not turn them on. Only the
// restart's failure is reported, and no second restart follows.
void TestPowerSaving::failedRestartIsNotBlamedForOptionsOnAgain()
{
    plugIn(6, QStringLiteral("Ethernet 8"));
    // netsh refuses; the options are on again in the driver's settings; then writes work again, once
    // the restart has failed (the dialog waits for the adapter).
    QMetaObject::Connection refuse = connect(&Adapter::get(), &Adapter::deselected, this, [this] {
        m_emulator.control(QStringLiteral("admin off"));
        // Only this one option is turned on again, so the second check has exactly one to turn
        // off.
        m_emulator.control(QStringLiteral("registry 6 SleepPhyOnLinkDown 1"));
    });
    QTimer adminBack;
    // Polls often because the rights have to return between the failed restart and the second
    // check.
    adminBack.setInterval(5);
    connect(&adminBack, &QTimer::timeout, this, [&] {
        for (WaitProgressDialog* dialog : m_window->findChildren<WaitProgressDialog*>()) {
            // This label appears only once the restart command has been tried. Giving the rights
            // back during the earlier dialog text could let the restart succeed.
            if (dialog->isVisible() && dialog->labelText() == QLatin1String("Waiting for the adapter")) {
                m_emulator.control(QStringLiteral("admin on"));
                adminBack.stop();
            }
        }
    });
    adminBack.start();
    auto disconnectAtEnd = qScopeGuard([&] { disconnect(refuse); });

    select(QStringLiteral("Ethernet 8"));
    const QString turnedOff = QStringLiteral("Sleep PHY on inactive of \"Ethernet 8\" turned off and verified");
    // The first line comes from the check before the restart, the second from the check after it.
    QTRY_COMPARE_WITH_TIMEOUT(m_log->matching(turnedOff).size(), 2, kRestartBoundMs);
    QVERIFY2(!m_log->matching(QStringLiteral("Warning: Unable to restart the adapter: ")).isEmpty(),
             "the restart did not fail");
    // A call queued behind the second check completes after that check's result was handled.
    QVERIFY(await(Adapter::get().getDevices()).has_value());
    QCoreApplication::processEvents();

    QStringList texts;
    // Collects all boxes of that name, as box() would return just one and hide a second report.
    for (QMessageBox* shown : m_window->findChildren<QMessageBox*>(kRestartWarning))
        texts << shown->text();
    QCOMPARE(texts.size(), 1);
    QVERIFY2(!texts.first().contains(QStringLiteral("turned on again")), qPrintable(texts.first()));
    QCOMPARE(restartLines(QStringLiteral("Ethernet 8")), 1);
    QCOMPARE(Adapter::get().getSelectedIndex(), 6);
}

void TestPowerSaving::adapterThatDoesNotComeBack()
{
    plugIn(4, QStringLiteral("Ethernet 6"));
    QCOMPARE(m_emulator.control("adapter noreturn 4 on"), QStringLiteral("ok"));
    // The adapter will not return, so waiting longer gains nothing: 5 attempts at 100 ms end after
    // about half a second.
    MainWindowTestAccess::setAdapterWait(m_window, 5, 100);
    select(QStringLiteral("Ethernet 6"));
    QTRY_VERIFY2_WITH_TIMEOUT(box(kRestartWarning), "no \"Adapter not restarted\" box", kRestartBoundMs);
    // The reason must stand alone between the introduction and the closing advice, which the blank
    // lines on both sides show.
    QVERIFY(box(kRestartWarning)
                ->text()
                .contains(QStringLiteral(":\n\nThe adapter did not come back, plug the dongle in again.\n\nUnplug")));
    QCOMPARE(restartLines(QStringLiteral("Ethernet 6")), 1);
    // The list falls back to the entry for no adapter, and the selection agrees with it: index -1,
    // and the name is gone.
    QCOMPARE(m_list->currentIndex(), 0);
    QCOMPARE(Adapter::get().getSelectedIndex(), -1);
    QCOMPARE(m_list->findText(QStringLiteral("Ethernet 6")), -1);
}

// The check cannot read an option nor the connection name: that is not "on", and the box names
// the connection the user chose, not the driver's index.
void TestPowerSaving::unreadableOptionsAreNotReportedOn()
{
    plugIn(9, QStringLiteral("Ethernet 11"));
    // With the options off, the selection leads to no restart that could get in the way of the
    // check made by hand below.
    QVERIFY(hometest::powerSavingOff(m_emulator, 9));
    select(QStringLiteral("Ethernet 11"));
    // The check started by the selection has to finish first, or it could run into the values
    // removed next.
    QTRY_COMPARE(m_log->matching(QStringLiteral("\"Ethernet 11\" is off already")).size(), 2);

    // Without this value the connection name cannot be looked up from the driver's settings; the
    // next removal makes one of the two options unreadable.
    QCOMPARE(m_emulator.control(QStringLiteral("registry-remove 9 NetCfgInstanceId")), QStringLiteral("ok"));
    QCOMPARE(m_emulator.control(QStringLiteral("registry-remove 9 SleepPhyOnLinkDown")), QStringLiteral("ok"));
    // Runs the check on the adapter that is already selected, without selecting it again.
    m_window->checkPowerSaving();
    QTRY_VERIFY2_WITH_TIMEOUT(box(QStringLiteral("powerSavingUnchecked")), "no \"Power saving not checked\" box",
                              kRestartBoundMs);
    QMessageBox* unchecked = box(QStringLiteral("powerSavingUnchecked"));
    QCOMPARE(unchecked->windowTitle(), QStringLiteral("Power saving not checked"));
    const QString text = unchecked->text();
    QVERIFY2(text.startsWith(QStringLiteral("The power saving options of the dongle could not be checked:\n\n- "
                                            "\"Ethernet 11\": Sleep PHY on inactive cannot be read back (")),
             qPrintable(text));
    // The driver's index must not stand in for the name that could not be read.
    QVERIFY2(!text.contains(QStringLiteral("adapter 9")), qPrintable(text));
    QVERIFY(!box(kPowerSavingWarning));
    QCOMPARE(restartLines(QStringLiteral("Ethernet 11")), 0);
}

// The restart again and again while discovery polls fast, so that list queries overlap with the
// restarted dongle being listed again: every round ends with the dongle selected, and nothing
// takes it away afterwards.
void TestPowerSaving::repeatedRestartsEndSelected()
{
    const QString name = QStringLiteral("Ethernet 9");
    plugIn(7, name);
    m_window->watchAdapters(20);
    // The discovery service is shared by the whole process, so it would go on polling through the
    // following tests, also after an early return.
    auto stopPolling = qScopeGuard([] { AdapterDiscoveryService::get().stop(); });
    for (int round = 0; round < 6; ++round) {
        // The round before turned both options off; without turning them on again there would be
        // nothing to apply and no restart.
        for (const char* option : {"SleepPhyOnLinkDown", "*SelectiveSuspend"})
            QCOMPARE(m_emulator.control(QStringLiteral("registry 7 %1 1").arg(option)), QStringLiteral("ok"));
        // Cleared before the selection so that the counts below belong to this round alone.
        m_log->clear();
        select(name);
        QTRY_VERIFY2_WITH_TIMEOUT(
            !m_log->matching(QStringLiteral("The restarted adapter %1 is selected again").arg(name)).isEmpty(),
            qPrintable(QStringLiteral("round %1: not selected again").arg(round)), kRestartBoundMs);
        // The second check, after the home tab has loaded, finds the options off.
        QTRY_COMPARE_WITH_TIMEOUT(m_log->matching(QStringLiteral("\"%1\" is off already").arg(name)).size(), 2,
                                  kRestartBoundMs);
        QCOMPARE(m_list->currentText(), name);
        QCOMPARE(Adapter::get().getSelectedIndex(), 7);
        // This line would mean that the short absence during the restart was taken for a dongle
        // being pulled out.
        QVERIFY2(m_log->matching(QStringLiteral("was unplugged")).isEmpty(), qPrintable(m_log->all().join('\n')));
        QCOMPARE(restartLines(name), 1);
        QVERIFY(m_window->findChildren<QMessageBox*>().isEmpty());
        // Selecting the row that is already current sends no signal, so the next round has to
        // start from row 0.
        m_list->setCurrentIndex(0);
    }
}

// The driver answers slowly while the restarted dongle is away: the wait must not take the list
// from before the restart for the dongle being back.
void TestPowerSaving::slowDiscoveryDuringWait()
{
    const QString name = QStringLiteral("Ethernet 10");
    plugIn(8, name);
    // The delay is set at the deselection, so it affects the queries made during the restart and
    // not the selection before it.
    QMetaObject::Connection slow = connect(&Adapter::get(), &Adapter::deselected, this,
                                           [this] { m_emulator.control(QStringLiteral("fault delay 300 3")); });
    auto disconnectAtEnd = qScopeGuard([&] { disconnect(slow); });
    select(name);
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_log->matching(QStringLiteral("The restarted adapter %1 is selected again").arg(name)).isEmpty(),
        kRestartBoundMs);
    // Later deselections, such as the one in cleanup(), must not slow the emulator down again.
    disconnect(slow);
    QTRY_COMPARE_WITH_TIMEOUT(m_log->matching(QStringLiteral("\"%1\" is off already").arg(name)).size(), 2,
                              kRestartBoundMs);
    // A list from before the restart, taken as current, could end the wait too early; the dongle
    // would then seem to vanish afterwards.
    QVERIFY2(m_log->matching(QStringLiteral("was unplugged")).isEmpty(), qPrintable(m_log->all().join('\n')));
    QCOMPARE(m_list->currentText(), name);
    QCOMPARE(Adapter::get().getSelectedIndex(), 8);
}

QTEST_MAIN(TestPowerSaving)
#include "tst_powersaving.moc"
