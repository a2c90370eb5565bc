// The home tab in the main window against a private emulator: what a selection loads, the link
// switch, the network configuration, the statistics, the pinned fields and the macro list.

#include "logcapture.h"
#include "settings/appsettings.h"
#include "settings/config.h"
#include "dongle/adapter.h"
#include "dialoganswerer.h"
#include "hometestsupport.h"
#include "base/await.h"
#include "macros/macro.h"
#include "macros/macroloader.h"
#include "testsupport.h"
#include "ui/busyoverlay.h"
#include "ui/homewidget.h"
#include "ui/macroitemwidget.h"
#include "ui/mainwindow.h"
#include "ui/pinnedgroupbox.h"
#include "ui/waitprogressdialog.h"
#include "regedit/editableregeditwidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <utility>

// Lets a test hand HomeWidget a statistics record made by hand. The rows that a record can hide
// could not be tested with the emulator alone, as its driver marks no counter as unavailable.
struct HomeWidgetTestAccess
{
    static void showStatistics(HomeWidget* home, const Adapter::Statistics& stats) { home->showStatistics(stats); }
};

namespace {
// Calls `onShow` when the first progress dialog comes up (the selection's loading), while it lives.
class ShowWatch : public QObject
{
public:
    // Filtering on the application object sees the events of every widget, so the watch can be set
    // up before the dialog exists. QObject's destructor takes the filter off again, so the watch
    // ends with its scope.
    explicit ShowWatch(std::function<void()> onShow)
        : m_onShow(std::move(onShow))
    {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The exchange empties m_onShow before the callback runs, so a second Show event, even one
        // raised from inside the callback, does nothing. The callback runs at most once per watch.
        if (m_onShow && event->type() == QEvent::Show && qobject_cast<WaitProgressDialog*>(watched))
            std::exchange(m_onShow, nullptr)();
        // False lets the event go on to the dialog, which must still come up normally while it is
        // watched.
        return false;
    }

private:
    std::function<void()> m_onShow;
};

// A click on the check box's indicator, where a user clicks.
void clickCheckBox(QCheckBox* box)
{
    // The point lies six pixels from the left edge at half height. Without it QTest clicks the
    // widget's centre, which can miss the indicator and its text when the layout stretches the
    // box.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Adapter 1 of the emulator: "Ethernet 3", static 192.168.11.5/24 at start.
constexpr int kAdapter = 1;
const QString kName = QStringLiteral("Ethernet 3");
// PLCA control 1 (31.0xCA02): its address written to register 14 marks every access to it.
const QString kPlcaControl1Access = QStringLiteral("11:1:14:51714");

// A map with one pin group over PLCA control 1: a choice of three for the node count (reset value 8
// is beyond them) and a number for the node id; and a register without pins.
constexpr char kLabMap[] = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<device>
    <group name="lab">
        <register access="c22" addr="2" id="{0d6d1e7c-8a35-4c1b-9f57-000000000002}" name="ID 1" width="16" default="0">
            <bits>
                <bit position="15..0" signal="OUI" access="RO">Identifier.</bit>
            </bits>
        </register>
        <register access="c45" addr="51714" id="{0d6d1e7c-8a35-4c1b-9f57-00000000ca02}" selector="31" name="PLCA 1" width="16" default="0">
            <bits>
                <bit position="15..8" signal="COUNT" access="RW" pin=" Lab / Test! " label="Count" options="one,two,three">Count.</bit>
                <bit position="7..0" signal="Node (id)" access="RW" pin="Lab / Test!">Node.</bit>
            </bits>
        </register>
    </group>
</device>
)xml";
// The same identifier register as in kLabMap, but no bit field has a pin attribute, so this map
// gives the home tab no group to show.
constexpr char kNoPinsMap[] = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<device>
    <group name="lab">
        <register access="c22" addr="2" id="{0d6d1e7c-8a35-4c1b-9f57-100000000002}" name="ID 1" width="16" default="0">
            <bits>
                <bit position="15..0" signal="OUI" access="RO">Identifier.</bit>
            </bits>
        </register>
    </group>
</device>
)xml";
}  // namespace

// Qt Test runs the private slots in the order of their declaration, and all of them share one
// emulator and one window, so each test starts from what the one before it left. For example,
// deselection needs Ethernet 3 selected, and invalidAddressSendsNothing needs the DHCP that
// applyStaticAndDhcp applied. Moving, removing or running a single slot can therefore break
// others.
class TestHomeWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void selectionLoadsTheAdapter();
    void linkCheckBoxSwitchesTheLink();
    void deselectionClearsWithoutSwitchingTheLinkOff();
    void switchingAdaptersSwitchesTheNewLinkOn();
    void statisticsReloadAndHiddenRows();
    void switchOfDongleForgetsTheOldOnesValues();
    void applyStaticAndDhcp();
    void invalidAddressSendsNothing();
    void outOfRangeNumberIsMarkedAndRefused_data();
    // Runs once for each row of the _data slot of the same name, with the window's fields as the
    // row before left them.
    void outOfRangeNumberIsMarkedAndRefused();
    void dhcpLoadKeepsTypedStaticAddress();
    void refusedApplyShowsTheReason();
    void pinnedComboBeyondItsOptions();
    void mapWithoutPinsHidesThePinnedArea();
    void mapEditorSaveAllRebuildsThePinnedBoxes();
    void macroRunShowsWrittenValuesWithoutReading();
    void controlPanelWithoutPanel();
    // The declaration here sets when it runs, not the place of its definition further down: it
    // needs the window, so it has to stay ahead of splitterStateIsSaved.
    void tabOrderRunsDownTheLeftColumnFirst();
    // Last: it closes the window.
    void splitterStateIsSaved();

private:
    template <typename T>
    T* child(const QString& name) const
    {
        // Searches the whole window by object name and gives null when nothing matches, which some
        // tests use to show that a box is gone. Widgets built from the register map have to be
        // looked up again after a map change.
        return m_window->findChild<T*>(name);
    }
    void select(const QString& name);
    // Finds the badge whether or not it is visible. Its text stays until the next message, so a
    // test waiting for a text must make sure that it is not still there from an earlier action.
    QString overlayText() const { return m_home->findChild<BusyOverlay*>()->text(); }
    bool writeFile(const QString& name, const QByteArray& contents);
    // Configures the map `contents`, written to the file `name`, and shows its pinned fields; the
    // returned guard goes back to the built-in map.
    auto useMap(const QString& name, const QByteArray& contents)
    {
        // QVERIFY cannot be used here: on failure it expands to a plain return, which does not fit
        // a function that returns a guard. A failed write shows as a warning and in the checks
        // that follow.
        if (!writeFile(name, contents))
            qWarning("Cannot write %s", qPrintable(name));
        // The path has to be configured first, as loadPinned() builds the boxes from the map
        // configured at that moment. The boxes of the map before are gone afterwards.
        Configuration::get().set_register_map(m_workDir.filePath(name));
        m_home->loadPinned();
        // The caller has to keep the guard in a named variable, otherwise the built-in map returns
        // at once. As it acts on leaving the scope, it also restores the map when a failed check
        // ends the test early.
        return qScopeGuard([this] {
            Configuration::get().set_register_map(QString::fromLatin1(Configuration::kBuiltInRegisterMap));
            m_home->loadPinned();
        });
    }

    QTemporaryDir m_workDir;
    // Two adapters: index 0 appears in the list as "Ethernet 2", index 1 as "Ethernet 3".
    testsupport::EmulatorProcess m_emulator{{"--adapter", "0", "--adapter", "1"}};
    std::unique_ptr<hometest::NetshOnPath> m_netsh;
    std::unique_ptr<LogCapture> m_log;
    // Owned here and deleted by hand, either in splitterStateIsSaved, which sets it to null, or in
    // cleanupTestCase, where deleting null does nothing.
    MainWindow* m_window = nullptr;
    // A child of the window and deleted with it, so it must not be used once m_window is gone.
    HomeWidget* m_home = nullptr;
};

void TestHomeWidget::initTestCase()
{
    QVERIFY(m_workDir.isValid());
    // The relative folder "config" below and the settings file read in splitterStateIsSaved both
    // belong in the work folder, so the current directory has to change before anything is
    // written.
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    testsupport::initResources();
    QVERIFY(m_emulator.start());
    m_netsh = std::make_unique<hometest::NetshOnPath>(m_emulator);
    // Control commands answer with "ok", followed by a blank and the value if there is one. That
    // is why other tests cut three characters with mid(3) before they read a number.
    QCOMPARE(m_emulator.control(QStringLiteral("netsh lang en")), QStringLiteral("ok"));
    // Power saving off already: no restart interferes with the home tab.
    QVERIFY(hometest::powerSavingOff(m_emulator, 0));
    QVERIFY(hometest::powerSavingOff(m_emulator, kAdapter));

    // One macro that writes PLCA control 1 (node count 10, node id 3).
    auto macro = QSharedPointer<Macro>::create();
    macro->setName(QStringLiteral("Node three"));
    Macro::Data write;
    write.setType(Macro::Write);
    write.setSelector(31);
    write.setAddress(0xCA02);
    // The high byte 0x0A is the node count 10, the low byte 0x03 the node id 3. Read back from the
    // emulator as a decimal number, the register is 2563.
    write.setValue(0x0A03);
    macro->addData(write);
    QVERIFY(QDir().mkpath(QStringLiteral("config")));
    // Saved before the window is built, so that its macro list has this one entry from the start;
    // macroRunShowsWrittenValuesWithoutReading counts on exactly one. The folder has to exist
    // before the save.
    QVERIFY(Singleton<MacroLoader>::get().saveMacros({macro}));

    // Created before the window, so that it is there for whatever the window logs while it is
    // built.
    m_log = std::make_unique<LogCapture>();
    m_window = new MainWindow;
    m_home = m_window->findChild<HomeWidget*>();
    QVERIFY(m_home);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // Row 0 is the entry for no adapter, so a real adapter is found at 1 or above, while -1 means
    // not listed yet. The list arrives after the window is shown, hence the wait.
    QTRY_VERIFY2(child<QComboBox>("cb_adapter")->findText(kName) > 0, "the adapter list did not arrive");
}

void TestHomeWidget::cleanupTestCase()
{
    // The reverse of the order in initTestCase: the window goes while the log capture and netsh
    // are still there for it.
    delete m_window;
    m_log.reset();
    m_netsh.reset();
}

void TestHomeWidget::select(const QString& name)
{
    auto* list = child<QComboBox>("cb_adapter");
    const int row = list->findText(name);
    // A failure here ends only select(). The test that called it is marked as failed but runs on
    // with the old selection.
    QVERIFY(row >= 0);
    // The loading runs inside this call, so callers can check the pinned fields and the link right
    // after it; the network configuration and the statistics come later. Setting the row that is
    // already current changes no index and so starts no load.
    list->setCurrentIndex(row);
}

bool TestHomeWidget::writeFile(const QString& name, const QByteArray& contents)
{
    QFile file(m_workDir.filePath(name));
    // A short write counts as a failure too, since write() gives the number of bytes taken, or -1.
    // The file is closed on return, so a map can be loaded from it straight away.
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// Has to be the first test: it expects the link unchecked and no progress dialog built, and both
// hold only before the first selection.
void TestHomeWidget::selectionLoadsTheAdapter()
{
    auto* link = child<QCheckBox>("cb_link");
    QVERIFY(!link->isChecked());
    QCOMPARE(link->text(), QStringLiteral("Down"));
    // With the trace empty, the counts below cover this selection alone.
    QCOMPARE(m_emulator.control("trace clear"), QStringLiteral("ok"));
    m_log->clear();

    // The whole sequence runs inside the selection, behind the progress dialog, which the first selection
    // builds: it comes up with the first step and is hidden again at the end.
    const auto waitDialogs = [] {
        QList<WaitProgressDialog*> found;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<WaitProgressDialog*>(top))
                found << dialog;
        return found;
    };
    QVERIFY(waitDialogs().isEmpty());
    QStringList shownAt;
    {
        // The filter sees the Show event before the dialog handles it, when the dialog is already
        // a top-level widget, so the list has an entry to read. The scope takes the watch away
        // right after the selection.
        ShowWatch watch([&] { shownAt << waitDialogs().value(0)->labelText(); });
        select(kName);
    }
    QCOMPARE(Adapter::get().getSelectedIndex(), kAdapter);
    // One entry with this text shows that a dialog did come up and which step it named first. Had
    // none appeared, the list would be empty and the comparison would fail.
    QCOMPARE(shownAt, QStringList{QStringLiteral("Loading Adapter Information")});
    QCOMPARE(waitDialogs().size(), 1);
    QVERIFY(!waitDialogs().constFirst()->isVisible());

    QVERIFY(link->isChecked());
    QCOMPARE(link->text(), QStringLiteral("Up"));
    // In these patterns the second number is the adapter index and the last one the link state:
    // "22:1:0:1" is Ethernet 3 switched on, "22:1:0:0" the same adapter switched off, "22:0:0:1"
    // Ethernet 2 switched on.
    QCOMPARE(hometest::traceCount(m_emulator, QStringLiteral("22:1:0:1")), 1);
    QCOMPARE(child<QLabel>("lbl_description")->text(),
             QStringLiteral("LAN9500 USB 2.0 to 10BASE-T1S Ethernet Adapter"));
    QCOMPARE(child<QLabel>("lbl_version")->text(), QStringLiteral("2.1.4.17"));

    // The PHY identifier is read and logged, not shown.
    QVERIFY2(!m_log->matching(QStringLiteral("Info: PHY read reg 2 = ")).isEmpty(), "no read of register 2 logged");
    QVERIFY2(!m_log->matching(QStringLiteral("Info: PHY read reg 3 = ")).isEmpty(), "no read of register 3 logged");

    // Pinned fields of the built-in map: two of them share PLCA control 1, which is read once.
    QCOMPARE(child<QSpinBox>("pin_Phy_Config_PLCA_NODE_COUNT")->value(), 8);
    QCOMPARE(child<QSpinBox>("pin_Phy_Config_LOCAL_NODE_ID")->value(), 255);
    QCOMPARE(child<QComboBox>("pin_Phy_Config_ENA")->currentText(), QStringLiteral("CSMA/CD"));
    QCOMPARE(hometest::traceCount(m_emulator, kPlcaControl1Access), 1);

    // Network configuration and statistics arrive afterwards.
    QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>("le_ip")->text(), QStringLiteral("192.168.11.5"), 8000);
    QCOMPARE(child<QLineEdit>("le_mask")->text(), QStringLiteral("255.255.255.0"));
    QVERIFY(!child<QCheckBox>("cb_dhcp")->isChecked());
    QVERIFY(child<QWidget>("fr_static_net")->isEnabled());
    QVERIFY2(hometest::traceCount(m_emulator, QStringLiteral("13:1:0")) >= 1, "no transmit statistics asked");
    QVERIFY2(hometest::traceCount(m_emulator, QStringLiteral("12:1:0")) >= 1, "no receive statistics asked");
}

void TestHomeWidget::linkCheckBoxSwitchesTheLink()
{
    auto* link = child<QCheckBox>("cb_link");
    QCOMPARE(m_emulator.control("trace clear"), QStringLiteral("ok"));
    clickCheckBox(link);
    QCOMPARE(link->text(), QStringLiteral("Down"));
    // The caption changes with the click itself, but the request reaches the emulator later, so
    // only the count is polled.
    QTRY_COMPARE(hometest::traceCount(m_emulator, QStringLiteral("22:1:0:0")), 1);
    clickCheckBox(link);
    QCOMPARE(link->text(), QStringLiteral("Up"));
    QTRY_COMPARE(hometest::traceCount(m_emulator, QStringLiteral("22:1:0:1")), 1);
}

void TestHomeWidget::deselectionClearsWithoutSwitchingTheLinkOff()
{
    auto* nodeId = child<QSpinBox>("pin_Phy_Config_LOCAL_NODE_ID");
    QCOMPARE(nodeId->value(), 255);
    QCOMPARE(m_emulator.control("trace clear"), QStringLiteral("ok"));

    // Row 0 deselects: it is the entry without an adapter.
    child<QComboBox>("cb_adapter")->setCurrentIndex(0);
    auto* link = child<QCheckBox>("cb_link");
    QVERIFY(!link->isChecked());
    QCOMPARE(link->text(), QStringLiteral("Down"));
    QVERIFY(child<QLabel>("lbl_description")->text().isEmpty());
    QVERIFY(child<QLabel>("lbl_version")->text().isEmpty());
    // Nothing of the dongle that went is shown any more: not read.
    QCOMPARE(nodeId->text(), QStringLiteral("not read"));
    QCOMPARE(child<QComboBox>("pin_Phy_Config_ENA")->currentIndex(), -1);
    QVERIFY(child<QLineEdit>("le_ip")->text().isEmpty());
    QCOMPARE(child<QLabel>("lbl_tx_good")->text(), QStringLiteral("not read"));
    // That a request is never sent cannot be polled for. The pause gives a late one time to arrive
    // before the count is taken.
    QTest::qWait(100);
    QCOMPARE(hometest::traceCount(m_emulator, QStringLiteral("22:1:0:0")), 0);

    // Selects Ethernet 3 again for the tests that follow, and shows that the fields cleared above
    // are filled afresh from the register.
    select(kName);
    QCOMPARE(nodeId->value(), 255);
    QVERIFY(link->isChecked());
}

void TestHomeWidget::switchingAdaptersSwitchesTheNewLinkOn()
{
    // From one adapter straight to the other: the check box stays "Up", the new link goes up too.
    QCOMPARE(m_emulator.control("trace clear"), QStringLiteral("ok"));
    select(QStringLiteral("Ethernet 2"));
    QCOMPARE(Adapter::get().getSelectedIndex(), 0);
    QCOMPARE(child<QCheckBox>("cb_link")->text(), QStringLiteral("Up"));
    QCOMPARE(hometest::traceCount(m_emulator, QStringLiteral("22:0:0:1")), 1);

    select(kName);
    QCOMPARE(hometest::traceCount(m_emulator, QStringLiteral("22:1:0:1")), 1);
    // Leaving an adapter for another one must not switch its link off, so Ethernet 2 has no "off"
    // request in the trace.
    QCOMPARE(hometest::traceCount(m_emulator, QStringLiteral("22:0:0:0")), 0);
    // Waits for the network configuration too, so that the late part of this load does not run
    // into the next test.
    QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>("le_ip")->text(), QStringLiteral("192.168.11.5"), 8000);
}

void TestHomeWidget::statisticsReloadAndHiddenRows()
{
    // The link is up: the counters grow.
    QTest::qWait(300);
    QTest::mouseClick(child<QPushButton>("pb_stats_load"), Qt::LeftButton);
    QTRY_COMPARE(overlayText(), QStringLiteral("Statistics loaded"));
    // Asked after the label was filled, and the counter only grows while the link is up, so the
    // shown number can be smaller than the emulator's but not larger. Asked the other way round,
    // the comparison below could fail by chance.
    const QString emulated = m_emulator.control(QStringLiteral("stats %1").arg(kAdapter));
    // toUInt() gives 0 for a text that is no number, so the check for more than 0 also catches a
    // label still showing "not read".
    const unsigned shown = child<QLabel>("lbl_tx_good")->text().toUInt();
    QVERIFY2(shown > 0, "no frames were counted");
    QVERIFY(shown <= emulated.mid(3).section(QLatin1Char(','), 0, 0).toUInt());

    // The driver marks no counter as unavailable; a record that does hides the row with its caption.
    auto* pause = child<QLabel>("lbl_tx_pause");
    auto* form = qobject_cast<QFormLayout*>(pause->parentWidget()->layout());
    QVERIFY(form);
    // The caption is reached through the form layout, since a hidden row has to lose both its
    // label and its value.
    QWidget* caption = form->labelForField(pause);
    QCOMPARE(qobject_cast<QLabel*>(caption)->text(), QStringLiteral("Pause Frames"));
    QVERIFY(pause->isVisible());

    Adapter::Statistics stats;
    stats.txPauseFrames = 7;
    stats.rxFifoDroppedFrames = 42;
    // Each bit of the mask hides one row: bit 1 is the sent pause frames, bit 17, used further
    // down, the dropped received frames.
    stats.hiddenMask = 1u << 1;
    HomeWidgetTestAccess::showStatistics(m_home, stats);
    QVERIFY(!pause->isVisible());
    QVERIFY(!caption->isVisible());
    // Hiding concerns only the row; the value 7 is still written to the label behind it.
    QCOMPARE(pause->text(), QStringLiteral("7"));
    QCOMPARE(child<QLabel>("lbl_rx_dropped")->text(), QStringLiteral("42"));
    QVERIFY(child<QLabel>("lbl_tx_good")->isVisible());

    stats.hiddenMask = 1u << 17;
    HomeWidgetTestAccess::showStatistics(m_home, stats);
    // Visibility follows the latest record: with bit 1 no longer set, the row hidden a moment ago
    // has to come back.
    QVERIFY(pause->isVisible());
    QVERIFY(caption->isVisible());
    QVERIFY(!child<QLabel>("lbl_rx_dropped")->isVisible());
    // Replaces the hand-made record, so that its 42 dropped frames and its hidden row do not stay
    // in the window for later tests.
    HomeWidgetTestAccess::showStatistics(m_home, Adapter::Statistics{});
}

void TestHomeWidget::switchOfDongleForgetsTheOldOnesValues()
{
    // On Ethernet 3: Node ID 7 written, statistics loaded, its static address shown.
    QCOMPARE(Adapter::get().getSelectedIndex(), kAdapter);
    auto* nodeId = child<QSpinBox>("pin_Phy_Config_LOCAL_NODE_ID");
    auto* ip = child<QLineEdit>("le_ip");
    auto* txGood = child<QLabel>("lbl_tx_good");
    nodeId->setFocus();
    // Typing replaces a selected text; without the selection the 7 would be added to the digits
    // already there.
    nodeId->selectAll();
    QTest::keyClicks(nodeId, QStringLiteral("7"));
    QTest::mouseClick(child<QPushButton>("write_Phy_Config"), Qt::LeftButton);
    QCOMPARE(overlayText(), QStringLiteral("Phy Config written"));
    // The command names adapter 1, selector 31 and address 51714, which is 0xCA02. The node id is
    // the low byte, so the mask leaves out the node count above it.
    QCOMPARE(m_emulator.control("mmd 1 31 51714").mid(3).toUInt() & 0xFF, 7u);
    QTest::mouseClick(child<QPushButton>("pb_stats_load"), Qt::LeftButton);
    QTRY_COMPARE(overlayText(), QStringLiteral("Statistics loaded"));
    QCOMPARE(ip->text(), QStringLiteral("192.168.11.5"));
    QVERIFY(txGood->text() != QStringLiteral("not read"));

    // Ethernet 2: while its values load (behind the progress dialog), none of Ethernet 3's is shown.
    {
        QStringList shownWhileLoading;
        // Runs in the middle of select(), when the new adapter is chosen but its values are not
        // there yet. Reading the fields after select() would show only the end result and miss old
        // values still visible during the load.
        ShowWatch watch([&] { shownWhileLoading << ip->text() << nodeId->text() << txGood->text(); });
        select(QStringLiteral("Ethernet 2"));
        QCOMPARE(shownWhileLoading, (QStringList{QString(), "not read", "not read"}));
    }
    // Compared with the emulator's register rather than a fixed number, so the check holds
    // whatever Ethernet 2's node id is.
    QCOMPARE(unsigned(nodeId->value()), m_emulator.control("mmd 0 31 51714").mid(3).toUInt() & 0xFF);
    select(kName);
    QCOMPARE(nodeId->value(), 7);
    QTRY_COMPARE_WITH_TIMEOUT(ip->text(), QStringLiteral("192.168.11.5"), 8000);

    // Ethernet 2 answers nothing: none of Ethernet 3's values stays under its name.
    QCOMPARE(m_emulator.control("fault status 1 60"), QStringLiteral("ok"));
    {
        // Answers the boxes that the failing selection brings up. It has to live until the last of
        // them is closed, as a modal box left open would hold up the test.
        testsupport::DialogAnswerer boxes;
        select(QStringLiteral("Ethernet 2"));
        QCOMPARE(Adapter::get().getSelectedIndex(), 0);
        QCOMPARE(nodeId->text(), QStringLiteral("not read"));
        QVERIFY(ip->text().isEmpty());
        QCOMPARE(txGood->text(), QStringLiteral("not read"));
        // The loads that follow fail: still nothing shown, and why in the tooltip.
        QTRY_VERIFY_WITH_TIMEOUT(txGood->toolTip().startsWith(QStringLiteral("Not read: ")) &&
                                     !txGood->toolTip().contains(QStringLiteral("yet")),
                                 8000);
        QTRY_VERIFY_WITH_TIMEOUT(!ip->toolTip().contains(QStringLiteral("yet")), 8000);
        QVERIFY(ip->text().isEmpty());
        QCOMPARE(txGood->text(), QStringLiteral("not read"));
        QCOMPARE(nodeId->text(), QStringLiteral("not read"));
        QVERIFY2(nodeId->toolTip().startsWith(QStringLiteral("Not read: ")), qPrintable(nodeId->toolTip()));
        // The selection's other calls (the power-saving check) end, and what they show is answered, here.
        QCOMPARE(m_emulator.control("fault clear"), QStringLiteral("ok"));
        // Waits until the adapter answers again after the fault. Only then can the calls still
        // under way end and show their last boxes, while the answerer is there to close them.
        QVERIFY(await(Adapter::get().readRegister(0)).has_value());
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    }

    // Back on Ethernet 3: read from it again.
    select(kName);
    // The 7 written at the start of this test is still in Ethernet 3's register, which the fault
    // on the other adapter did not touch.
    QCOMPARE(nodeId->value(), 7);
    QTRY_COMPARE_WITH_TIMEOUT(ip->text(), QStringLiteral("192.168.11.5"), 8000);
    QTRY_VERIFY_WITH_TIMEOUT(txGood->text() != QStringLiteral("not read"), 8000);
    QVERIFY(txGood->toolTip().isEmpty());
    QVERIFY(ip->toolTip().isEmpty());
}

void TestHomeWidget::applyStaticAndDhcp()
{
    auto* dhcp = child<QCheckBox>("cb_dhcp");
    auto* ip = child<QLineEdit>("le_ip");
    auto* mask = child<QLineEdit>("le_mask");
    auto* apply = child<QPushButton>("pb_net_apply");

    QVERIFY(!dhcp->isChecked());
    ip->clear();
    // A number above 255 stays as typed and is marked, not cut to another number.
    QTest::keyClicks(ip, QStringLiteral("256.0.0.1"));
    QCOMPARE(ip->text(), QStringLiteral("256.0.0.1"));
    QVERIFY(ip->property("outOfRange").toBool());
    ip->clear();
    QVERIFY(!ip->property("outOfRange").toBool());
    // Read as octal, as some address parsers do with leading zeros, this would become 8.1.0.63.
    // The check below expects 10.1.0.77.
    QTest::keyClicks(ip, QStringLiteral("010.001.000.077"));
    QVERIFY(ip->hasAcceptableInput());
    mask->clear();
    QTest::keyClicks(mask, QStringLiteral("255.255.0.0"));
    QTest::mouseClick(apply, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(overlayText(), QStringLiteral("Network configuration applied"), 8000);
    // Read from the emulator and not from the fields, so it shows what really reached the adapter.
    auto config = hometest::ipConfig(m_emulator, kAdapter);
    QVERIFY(!config.dhcp);
    // Leading zeros are decimal, as the field's validator reads them.
    QCOMPARE(config.address, QStringLiteral("10.1.0.77"));
    QCOMPARE(config.mask, QStringLiteral("255.255.0.0"));

    // DHCP: the address fields are not looked at.
    clickCheckBox(dhcp);
    QVERIFY(dhcp->isChecked());
    QVERIFY(!child<QWidget>("fr_static_net")->isEnabled());
    ip->clear();
    QTest::mouseClick(apply, Qt::LeftButton);
    // The badge still says "applied" from the static address above. Waiting for the text of the
    // running step first keeps the next wait from ending at once on the old message.
    QTRY_COMPARE(overlayText(), QStringLiteral("Applying network configuration..."));
    QTRY_COMPARE_WITH_TIMEOUT(overlayText(), QStringLiteral("Network configuration applied"), 8000);
    QVERIFY(hometest::ipConfig(m_emulator, kAdapter).dhcp);

    // Loading shows it.
    clickCheckBox(dhcp);
    QTest::mouseClick(child<QPushButton>("pb_net_load"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(overlayText(), QStringLiteral("Network configuration loaded"), 8000);
    QVERIFY(dhcp->isChecked());
}

void TestHomeWidget::invalidAddressSendsNothing()
{
    auto* dhcp = child<QCheckBox>("cb_dhcp");
    // The address fields count only with DHCP off. The adapter itself is still on DHCP from the
    // test before, which the last check uses to show that nothing was sent.
    if (dhcp->isChecked())
        clickCheckBox(dhcp);
    auto* ip = child<QLineEdit>("le_ip");
    ip->clear();
    QTest::keyClicks(child<QLineEdit>("le_mask"), QStringLiteral("255.255.255.0"));
    QTest::keyClicks(ip, QStringLiteral("10.0.0"));  // incomplete
    QTest::mouseClick(child<QPushButton>("pb_net_apply"), Qt::LeftButton);
    QCOMPARE(overlayText(), QStringLiteral("Enter a valid IP address and subnet mask"));
    // A configuration sent by mistake would replace the badge's text a little later. The same text
    // after the pause shows that none was started.
    QTest::qWait(300);
    QCOMPARE(overlayText(), QStringLiteral("Enter a valid IP address and subnet mask"));
    QVERIFY(hometest::ipConfig(m_emulator, kAdapter).dhcp);
}

void TestHomeWidget::outOfRangeNumberIsMarkedAndRefused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("outOfRange");  // the numbers named in the tooltip; empty when valid

    QTest::newRow("mask 256") << "le_mask"
                              << "256.1.1.1"
                              << "256";
    QTest::newRow("address, two numbers") << "le_ip"
                                          << "300.1.1.999"
                                          << "300, 999";
    QTest::newRow("address, last number") << "le_ip"
                                          << "10.0.0.256"
                                          << "256";
    // The counter-case: a valid mask has to leave the field unmarked and the tooltip empty.
    QTest::newRow("mask in range") << "le_mask"
                                   << "255.255.255.0"
                                   << "";
}

void TestHomeWidget::outOfRangeNumberIsMarkedAndRefused()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, outOfRange);
    auto* dhcp = child<QCheckBox>("cb_dhcp");
    if (dhcp->isChecked())
        clickCheckBox(dhcp);
    // Puts a valid entry in both fields first, so that the value typed from the row is the only
    // possible reason for the refusal below.
    for (const auto& [name, text] : {std::pair{"le_ip", "10.0.0.9"}, std::pair{"le_mask", "255.0.0.0"}}) {
        child<QLineEdit>(name)->clear();
        QTest::keyClicks(child<QLineEdit>(name), QString::fromLatin1(text));
    }
    auto* edit = child<QLineEdit>(field);
    edit->clear();
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), typed);
    QCOMPARE(edit->property("outOfRange").toBool(), !outOfRange.isEmpty());
    QCOMPARE(edit->toolTip(),
             outOfRange.isEmpty()
                 ? QString()
                 : outOfRange + QStringLiteral(" is out of range: each number of an address lies between 0 and 255"));
    if (outOfRange.isEmpty())
        return;
    // The adapter's state is compared before and after instead of with fixed values, so the check
    // does not depend on which configuration the adapter has.
    const auto before = hometest::ipConfig(m_emulator, kAdapter);
    QTest::mouseClick(child<QPushButton>("pb_net_apply"), Qt::LeftButton);
    QCOMPARE(overlayText(), QStringLiteral("Enter a valid IP address and subnet mask"));
    const auto after = hometest::ipConfig(m_emulator, kAdapter);
    QCOMPARE(after.dhcp, before.dhcp);
    QCOMPARE(after.address, before.address);
    QCOMPARE(after.mask, before.mask);
}

// Under DHCP the fields show the lease's address; loading a DHCP configuration keeps a static
// address that was typed but not applied, for when DHCP is switched off again.
void TestHomeWidget::dhcpLoadKeepsTypedStaticAddress()
{
    auto* dhcp = child<QCheckBox>("cb_dhcp");
    auto* ip = child<QLineEdit>("le_ip");
    auto* mask = child<QLineEdit>("le_mask");
    if (!dhcp->isChecked())
        clickCheckBox(dhcp);
    // Puts the adapter itself on DHCP, not just the check box, so that the load further down finds
    // a DHCP configuration.
    QTest::mouseClick(child<QPushButton>("pb_net_apply"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(overlayText(), QStringLiteral("Network configuration applied"), 8000);
    QVERIFY(hometest::ipConfig(m_emulator, kAdapter).dhcp);

    clickCheckBox(dhcp);
    ip->clear();
    // Typed with DHCP off and never applied: this address exists in the window alone, and the load
    // must not lose it.
    QTest::keyClicks(ip, QStringLiteral("10.9.8.7"));
    mask->clear();
    QTest::keyClicks(mask, QStringLiteral("255.0.0.0"));

    QTest::mouseClick(child<QPushButton>("pb_net_load"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(overlayText(), QStringLiteral("Network configuration loaded"), 8000);
    QVERIFY(dhcp->isChecked());
    QVERIFY(!child<QWidget>("fr_static_net")->isEnabled());
    // The field now shows the lease, so the typed address has to be kept somewhere else than in
    // the field until DHCP is switched off.
    QCOMPARE(ip->text(), hometest::ipConfig(m_emulator, kAdapter).address);
    QVERIFY(ip->text() != QStringLiteral("10.9.8.7"));

    clickCheckBox(dhcp);
    QCOMPARE(ip->text(), QStringLiteral("10.9.8.7"));
    QCOMPARE(mask->text(), QStringLiteral("255.0.0.0"));
}

void TestHomeWidget::refusedApplyShowsTheReason()
{
    // Without administrator rights netsh refuses; the reason reaches the user.
    QCOMPARE(m_emulator.control("admin off"), QStringLiteral("ok"));
    auto* ip = child<QLineEdit>("le_ip");
    ip->clear();
    // Only the address is typed: the valid mask comes from the test before. Together they pass the
    // field check, so the refusal comes from netsh.
    QTest::keyClicks(ip, QStringLiteral("10.0.0.9"));
    {
        testsupport::DialogAnswerer boxes;
        QTest::mouseClick(child<QPushButton>("pb_net_apply"), Qt::LeftButton);
        QTRY_VERIFY2_WITH_TIMEOUT(!boxes.log().boxes.isEmpty(), "no \"Network configuration failed\" box", 8000);
        // The rights are given back before the checks, as a failing check leaves the test at once
        // and later tests would then run without them.
        QCOMPARE(m_emulator.control("admin on"), QStringLiteral("ok"));
        QCOMPARE(boxes.log().boxes.size(), 1);
        QCOMPARE(boxes.log().boxes.first().title, QStringLiteral("Network configuration failed"));
        QVERIFY(!boxes.log().boxes.first().text.isEmpty());
        QVERIFY(boxes.log().boxes.first().text != QStringLiteral("No reason was reported, see log.txt."));
        QCOMPARE(overlayText(), QStringLiteral("Network configuration failed"));
        QVERIFY(hometest::ipConfig(m_emulator, kAdapter).dhcp);
    }

    // No reason at all: the fallback text.
    testsupport::DialogAnswerer fallback;
    // Called directly, as netsh in the emulator gives a reason when it refuses. The second
    // answerer starts with an empty log, so its first box is the one from this call.
    m_home->showNetworkError(QString());
    QTRY_VERIFY2(!fallback.log().boxes.isEmpty(), "no box for an empty reason");
    QCOMPARE(fallback.log().boxes.first().text, QStringLiteral("No reason was reported, see log.txt."));
}

void TestHomeWidget::pinnedComboBeyondItsOptions()
{
    auto restoreMap = useMap(QStringLiteral("lab.dev"), kLabMap);

    // The group of the built-in map has to be gone, as the boxes are replaced and not added to.
    QVERIFY(!child<QWidget>("grp_Phy_Config"));
    // The two fields spell the group with and without blanks around it, yet share one box. Object
    // names keep letters and digits and turn each run of other characters into one underscore,
    // with none at the end: "Lab / Test!" becomes Lab_Test and "Node (id)" becomes Node_id.
    auto* box = child<PinnedGroupBox>("grp_Lab_Test");
    QVERIFY(box);
    QCOMPARE(box->title(), QStringLiteral("Lab / Test!"));
    auto* count = child<QComboBox>("pin_Lab_Test_COUNT");
    auto* node = child<QSpinBox>("pin_Lab_Test_Node_id");
    QVERIFY(count);
    QVERIFY(node);
    // The field covers bits 7 to 0, so its largest value is 255.
    QCOMPARE(node->maximum(), 255);

    // Node count 8 lies beyond the three options.
    QCOMPARE(m_emulator.control("mmd-write 1 31 51714 0x0805"), QStringLiteral("ok"));
    QCOMPARE(m_emulator.control("trace clear"), QStringLiteral("ok"));
    QTest::mouseClick(child<QPushButton>("read_Lab_Test"), Qt::LeftButton);
    QCOMPARE(overlayText(), QStringLiteral("Lab / Test! read"));
    QCOMPARE(count->currentIndex(), -1);
    QCOMPARE(node->value(), 5);

    // Writing keeps the node count's bits as read, and reads the register right before in the same
    // sequence of the dongle: the register is selected once for both.
    node->selectAll();
    QTest::keyClicks(node, QStringLiteral("7"));
    QCOMPARE(node->value(), 7);
    QCOMPARE(m_emulator.control("trace clear"), QStringLiteral("ok"));
    QTest::mouseClick(child<QPushButton>("write_Lab_Test"), Qt::LeftButton);
    QCOMPARE(overlayText(), QStringLiteral("Lab / Test! written"));
    // 2055 is 0x0807: the node count 8, which the combo box cannot show, is kept, and only the
    // node id changed from 5 to 7.
    QCOMPARE(m_emulator.control("mmd 1 31 51714"), QStringLiteral("ok 2055"));
    QCOMPARE(hometest::traceCount(m_emulator, kPlcaControl1Access), 1);
    QCOMPARE(hometest::traceCount(m_emulator, QStringLiteral("11:1:14:2055")), 1);

    // A choice within the options is written.
    count->setCurrentIndex(2);
    QTest::mouseClick(child<QPushButton>("write_Lab_Test"), Qt::LeftButton);
    // The index of the choice is the value written: index 2 with node id 7 gives 0x0207, which is
    // 519.
    QCOMPARE(m_emulator.control("mmd 1 31 51714"), QStringLiteral("ok 519"));

    // A failing read leaves no value it showed before: the fields are not read, with the reason.
    QCOMPARE(m_emulator.control("fault status 1"), QStringLiteral("ok"));
    QTest::mouseClick(child<QPushButton>("read_Lab_Test"), Qt::LeftButton);
    // Cleared right after the click, which has finished the read by the time it returns, and
    // before the checks, so that a failing one does not leave the fault on for later tests.
    QCOMPARE(m_emulator.control("fault clear"), QStringLiteral("ok"));
    QCOMPARE(overlayText(), QStringLiteral("Lab / Test! read failed"));
    QCOMPARE(count->currentIndex(), -1);
    QCOMPARE(node->text(), QStringLiteral("not read"));
    // First the reason for the failure, then a blank line and the description of the bit field
    // from the map.
    QCOMPARE(node->toolTip(), QStringLiteral("Not read: %1\n\nNode.").arg(Adapter::get().getErrorMessage()));
}

void TestHomeWidget::mapWithoutPinsHidesThePinnedArea()
{
    auto* area = child<QWidget>("pinnedContainer");
    QVERIFY(area->isVisible());
    QVERIFY(writeFile(QStringLiteral("nopins.dev"), kNoPinsMap));
    Configuration::get().set_register_map(m_workDir.filePath(QStringLiteral("nopins.dev")));
    m_home->loadPinned();
    QVERIFY(!area->isVisible());
    // Hiding the area is not enough: the boxes of the old map have to be gone as well.
    QVERIFY(m_home->findChildren<PinnedGroupBox*>().isEmpty());

    Configuration::get().set_register_map(QString::fromLatin1(Configuration::kBuiltInRegisterMap));
    m_home->loadPinned();
    QVERIFY(area->isVisible());
    // The built-in map has a single pin group, so one box shows that loading again leaves no
    // duplicates.
    QCOMPARE(m_home->findChildren<PinnedGroupBox*>().size(), 1);
}

// The map editor opened from the Tools menu saves a map whose pinned fields moved to another group:
// the home tab shows the boxes of the saved map.
void TestHomeWidget::mapEditorSaveAllRebuildsThePinnedBoxes()
{
    auto restoreMap = useMap(QStringLiteral("edited.dev"), kLabMap);
    QVERIFY(child<PinnedGroupBox>("grp_Lab_Test"));

    child<QAction>("ac_tools_regs")->trigger();
    auto* editor = m_window->findChild<EditableRegEditWidget*>();
    QVERIFY(editor);
    // Declared after restoreMap and so run before it: the editor closes while its own map is still
    // configured, and only then does the built-in map return.
    auto closeEditor = qScopeGuard([editor] { editor->window()->close(); });
    for (const QSharedPointer<Register>& reg : editor->getRegisters()) {
        for (RegisterSegment& segment : reg->getSegments()) {
            // Unpinned fields, such as the identifier's, are left alone; giving them a group would
            // add boxes' fields that the count at the end does not expect.
            if (segment.isPinned())
                segment.setPinGroup(QStringLiteral("Bench"));
        }
    }
    // The test does not call loadPinned() after this click, so the new box below can come only
    // from the home tab reacting to the save.
    QTest::mouseClick(editor->findChild<QPushButton*>("btn_save_all"), Qt::LeftButton);

    QVERIFY(!child<PinnedGroupBox>("grp_Lab_Test"));
    auto* bench = child<PinnedGroupBox>("grp_Bench");
    QVERIFY(bench);
    // Both pinned fields of the register, COUNT and Node, have moved to the new group.
    QCOMPARE(bench->fields().size(), 2);
}

void TestHomeWidget::macroRunShowsWrittenValuesWithoutReading()
{
    auto* list = child<QListWidget>("lw_macros");
    QCOMPARE(list->count(), 1);
    auto* row = qobject_cast<MacroItemWidget*>(list->itemWidget(list->item(0)));
    QVERIFY(row);
    QCOMPARE(row->findChild<QLabel*>("lbl_name")->text(), QStringLiteral("Node three"));
    // Each row carries its macro as item data beside the widget that shows it, and the two have to
    // name the same macro.
    QCOMPARE(list->item(0)->data(Qt::UserRole).value<QSharedPointer<Macro>>()->getName(), QStringLiteral("Node three"));

    // Editors freshly cleared: the values can only come from the macro.
    auto* box = child<PinnedGroupBox>("grp_Phy_Config");
    box->clear();
    QCOMPARE(m_emulator.control("trace clear"), QStringLiteral("ok"));
    QTest::mouseClick(row->findChild<QPushButton*>("pb_run"), Qt::LeftButton);
    // Checked without waiting: the run has ended when the click returns. 10 and 3 are the two
    // bytes of the macro's 0x0A03.
    QCOMPARE(child<QSpinBox>("pin_Phy_Config_PLCA_NODE_COUNT")->value(), 10);
    QCOMPARE(child<QSpinBox>("pin_Phy_Config_LOCAL_NODE_ID")->value(), 3);
    QCOMPARE(m_emulator.control("mmd 1 31 51714"), QStringLiteral("ok 2563"));
    // The run's end shows in the badge.
    QCOMPARE(overlayText(), QStringLiteral("Macro Node three done"));
    // The macro's own access is the only one.
    QTest::qWait(100);
    QCOMPARE(hometest::traceCount(m_emulator, kPlcaControl1Access), 1);
}

void TestHomeWidget::controlPanelWithoutPanel()
{
    // With the program installed the click would not lead to the message box tested here, so the
    // test is skipped on such machines.
    if (!QStandardPaths::findExecutable(QStringLiteral("nm-connection-editor")).isEmpty())
        QSKIP("a panel of network connections is installed here");
    QTest::mouseClick(child<QPushButton>("pb_control_panel"), Qt::LeftButton);
    // Found right after the click, so the box does not block its caller while it is open.
    auto* box = m_home->findChild<QMessageBox*>("controlPanelMissing");
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    QVERIFY(box->text().contains(QStringLiteral("nm-connection-editor")));
    box->button(QMessageBox::Ok)->click();
    // The box may be deleted only once control is back in the event loop, so its end is polled
    // for.
    QTRY_VERIFY(!m_home->findChild<QMessageBox*>("controlPanelMissing"));
}

void TestHomeWidget::splitterStateIsSaved()
{
    child<QSplitter>("splitter")->setSizes({500, 500});
    // The state is written while the window closes down, so the file can be checked only after the
    // delete.
    delete m_window;
    // Keeps cleanupTestCase from deleting the window a second time. From here on m_home points to
    // a deleted widget.
    m_window = nullptr;
    QSettings file(m_workDir.filePath(QString::fromLatin1(AppSettings::FILE_NAME)), QSettings::IniFormat);
    // Only tests that something was saved, not the sizes: the stored bytes are in QSplitter's own
    // format.
    QVERIFY(!file.value(QStringLiteral("states/10HomeWidget/splitter")).toByteArray().isEmpty());
}

void TestHomeWidget::tabOrderRunsDownTheLeftColumnFirst()
{
    // The order in which Tab visits the tab's widgets, from its first pinned field on.
    QList<QWidget*> pinnedFields;
    // Widgets that Tab does not stop at, such as captions, are left out, as they say nothing about
    // the order.
    for (QWidget* widget : m_home->findChild<QWidget*>("pinnedContainer")->findChildren<QWidget*>()) {
        if (widget->focusPolicy() & Qt::TabFocus)
            pinnedFields << widget;
    }
    QVERIFY(!pinnedFields.isEmpty());
    QStringList visited;
    QWidget* widget = pinnedFields.first();
    // The focus chain is a ring through the whole window. The walk ends when it leaves the home
    // tab or is back at its start, and after 200 steps at the latest.
    for (int step = 0; step < 200 && m_home->isAncestorOf(widget); ++step) {
        if (!pinnedFields.contains(widget) && (widget->focusPolicy() & Qt::TabFocus))
            visited << widget->objectName();
        widget = widget->nextInFocusChain();
        if (widget == pinnedFields.first())
            break;
    }
    const QStringList expected{"cb_link",     "pb_control_panel", "cb_dhcp",       "le_ip",    "le_mask",
                               "pb_net_load", "pb_net_apply",     "pb_stats_load", "lw_macros"};
    QStringList named;
    // Drops the stops that are not listed, such as inner widgets without a name of interest. A
    // listed widget visited twice would stay in twice and fail the comparison.
    for (const QString& name : std::as_const(visited)) {
        if (expected.contains(name))
            named << name;
    }
    QCOMPARE(named, expected);
    // The pinned fields come first: the chain from the first pinned field reaches them all before
    // the link switch.
    QWidget* walk = pinnedFields.first();
    QSet<QWidget*> seen;
    while (walk != child<QWidget>("cb_link") && seen.size() < 200) {
        seen.insert(walk);
        walk = walk->nextInFocusChain();
    }
    // Each pinned field has to be among the widgets passed before the walk stopped at the link
    // switch; a field placed after it is reported by name.
    for (QWidget* field : std::as_const(pinnedFields))
        QVERIFY2(seen.contains(field), qPrintable(field->objectName()));
}

// Creates the QApplication that widgets need and runs the slots. The moc file is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestHomeWidget)
#include "tst_homewidget.moc"
