#include <QAction>
#include <QApplication>
#include <QFont>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <utility>

#include "settings/appsettings.h"
#include "dongle/adapter.h"
#include "dongle/adapterdiscoveryservice.h"
#include "emulatorprocess.h"
#include "base/await.h"
#include "dialoganswerer.h"
#include "editorfixture.h"
#include "regedit/regeditwidget.h"
#include "regedit/registerbitswidget.h"
#include "testsupport.h"
#include "ui/homewidget.h"
#include "ui/mainwindow.h"
#include "workbench/registertablewidget.h"

namespace {

using Items = QList<QPair<QString, int>>;

// Every selection turns the driver's power-saving options off and restarts the adapter when they
// were on; the emulator installs its dongles with them on. These tests are about the adapter list,
// so their dongles have the options off already.
bool powerSavingOff(testsupport::EmulatorProcess* emulator, int index)
{
    return emulator->control(QStringLiteral("registry %1 SleepPhyOnLinkDown 0").arg(index)) == QLatin1String("ok") &&
           emulator->control(QStringLiteral("registry %1 *SelectiveSuspend 0").arg(index)) == QLatin1String("ok");
}

}  // namespace

// One main window through a sequence of discovery results, as a user would see them in one run:
// discovery answers come from the emulated driver, whose adapters the test adds and removes.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void failingDiscoveryLeavesNone();
    void laterTabsBuiltAfterTheFirstShow();
    void menusAndTabs();
    void fitsSmallScreens_data();
    void fitsSmallScreens();
    void registerBitsInOneRowAtFirstSize();
    void listAfterRefresh();
    void userSelectionSelectsAdapter();
    void refreshKeepingShownAdapterKeepsIt();
    void refreshWithoutShownAdapterFallsBackToNone();
    void adapterWithIndexZeroCanBeSelected();
    void adapterNamedNoneIsNotTakenForNone();
    void emptyDiscoveryDeselects();
    void failingDiscoveryDeselects();
    void adapterGoneWhileSelectionIsHandled();
    void longAdapterNameIsShownWhole();
    void registerShortcutsOnTheRegisterTabOnly_data();
    void registerShortcutsOnTheRegisterTabOnly();
    void keyboardReachesTheAdapterListAndExit();
    void unpluggedDongleLeavesAndComesBackByItself();
    void menuDialogsOpenModallyAndGo();
    void exitClosesAndSavesGeometry();

private:
    Items items() const;
    void reloadAndSettle();
    void select(const QString& name);
    void verifySelected(int index);
    void verifyNoneSelected();
    void closeMessageBoxes();

    QTemporaryDir m_workDir;
    QTemporaryDir m_emptyDeviceDir;
    testsupport::EmulatorProcess* m_emulator = nullptr;
    MainWindow* m_window = nullptr;
    QComboBox* m_list = nullptr;
    QTabWidget* m_tabs = nullptr;
    QLabel* m_adapterState = nullptr;
    QSignalSpy* m_selected = nullptr;
    QSignalSpy* m_deselected = nullptr;
};

void TestMainWindow::initTestCase()
{
    QVERIFY(m_workDir.isValid());
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    testsupport::initResources();

    // No device at first: the driver cannot be opened.
    QVERIFY(m_emptyDeviceDir.isValid());
    qputenv("TARVIK_DEVICE_DIR", m_emptyDeviceDir.path().toLocal8Bit());

    m_selected = new QSignalSpy(&Adapter::get(), &Adapter::selected);
    m_deselected = new QSignalSpy(&Adapter::get(), &Adapter::deselected);

    QTest::ignoreMessage(QtDebugMsg, "Main window UI loaded");
    m_window = new MainWindow;
    m_list = m_window->findChild<QComboBox*>("cb_adapter");
    m_tabs = m_window->findChild<QTabWidget*>("tabWidget");
    m_adapterState = m_window->findChild<QLabel*>("lbl_adapter_state");
    QVERIFY(m_adapterState);
    QVERIFY(m_list);
    QVERIFY(m_tabs);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestMainWindow::cleanupTestCase()
{
    delete m_window;
    delete m_selected;
    delete m_deselected;
    delete m_emulator;
}

Items TestMainWindow::items() const
{
    Items result;
    for (int i = 0; i < m_list->count(); ++i)
        result << qMakePair(m_list->itemText(i), m_list->itemData(i, Qt::UserRole).toInt());
    return result;
}

// Presses the reload button and waits until the discovery it started has finished: the driver
// worker runs calls in order, so a later call ends after the discovery's own calls.
void TestMainWindow::reloadAndSettle()
{
    m_window->findChild<QPushButton*>("pb_reload")->click();
    await(Adapter::get().getDevices());
    QCoreApplication::processEvents();
}

void TestMainWindow::select(const QString& name)
{
    const int row = m_list->findText(name);
    QVERIFY(row > 0);
    m_list->setCurrentIndex(row);
}

void TestMainWindow::verifySelected(int index)
{
    QCOMPARE(Adapter::get().getSelectedIndex(), index);
    QCOMPARE(m_list->currentData().toInt(), index);
    QVERIFY(m_tabs->isEnabled());
    QCOMPARE(m_tabs->currentIndex(), 0);
}

void TestMainWindow::verifyNoneSelected()
{
    QCOMPARE(m_list->currentIndex(), 0);
    QCOMPARE(m_list->currentText(), QStringLiteral("None"));
    QCOMPARE(Adapter::get().getSelectedIndex(), -1);
    QVERIFY(!m_tabs->isEnabled());
}

void TestMainWindow::failingDiscoveryLeavesNone()
{
    await(Adapter::get().getDevices());
    QCoreApplication::processEvents();
    QCOMPARE(items(), (Items{{"None", -1}}));
    verifyNoneSelected();
    QCOMPARE(m_selected->count(), 0);
}

// The register tab and the register table are built after the window was first shown: in the idle time after
// it, or at once when the user opens them before that. Both ways give the same tabs, which work as soon as they
// are open.
void TestMainWindow::laterTabsBuiltAfterTheFirstShow()
{
    QImage shown[2];  // the register tab, [opened at once]
    for (const bool openedAtOnce : {true, false}) {
        MainWindow window;
        auto* tabs = window.findChild<QTabWidget*>("tabWidget");
        QVERIFY(tabs);
        auto* registers = qobject_cast<RegEditWidget*>(tabs->widget(1));
        auto* table = qobject_cast<RegisterTableWidget*>(tabs->widget(2));
        QVERIFY(registers && table);
        // Its discovery has ended (no dongle) before the window is shown: nothing switches the tab back.
        await(Adapter::get().getDevices());
        QCoreApplication::processEvents();
        for (QWidget* tab : {static_cast<QWidget*>(registers), static_cast<QWidget*>(table)})
            QVERIFY(tab->findChildren<QWidget*>().isEmpty());

        window.show();
        tabs->setEnabled(true);
        if (openedAtOnce) {
            // Before the event loop has run, so before the idle step.
            tabs->setCurrentWidget(table);
            QVERIFY(table->isBuilt());
            tabs->setCurrentWidget(registers);
            QVERIFY(registers->isBuilt());
        } else {
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QTRY_VERIFY(registers->isBuilt() && table->isBuilt());
            QVERIFY(!registers->isVisible() && !table->isVisible());
            tabs->setCurrentWidget(registers);
        }
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // What the user sees (the pixels): the window once laid out, when two grabs in a row show the same.
        const auto settled = [&window](QImage& image) {
            const QImage previous = std::exchange(image, window.grab().toImage().convertToFormat(QImage::Format_RGB32));
            return image == previous;
        };
        QTRY_VERIFY(settled(shown[openedAtOnce]));
        QVERIFY(editortest::clickRegister(registers, QStringLiteral("PLCA Control 1")));
        QTRY_COMPARE(editortest::bitButtons(registers).size(), 16);
        for (const char* name : {"btn_load", "btn_save", "btn_default", "btn_loadAll", "btn_address"}) {
            auto* button = registers->findChild<QPushButton*>(QLatin1String(name));
            QVERIFY2(button && button->isVisible(), name);
        }
        QVERIFY(registers->findChild<QPushButton*>("btn_load")->isEnabled());
        QTRY_VERIFY(settled(shown[openedAtOnce]));

        // The table lists the editor's registers in the editor's order; its pixels are not compared (its "Last
        // read" times differ).
        tabs->setCurrentWidget(table);
        QCOMPARE(table->registers(), registers->getRegisters());
        QCOMPARE(table->model()->rowCount(), registers->getRegisters().size());
        const QList<QSharedPointer<Register>> listed = registers->getRegisters();
        QVERIFY(listed.size() > 2);
        QStringList names;
        for (const QSharedPointer<Register>& reg : listed)
            names << reg->getName();
        QStringList shownNames;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            shownNames << table->model()->index(row, RegisterTableWidget::Name).data().toString();
        QCOMPARE(shownNames, names);
    }
    QCOMPARE(shown[true], shown[false]);
}

void TestMainWindow::menusAndTabs()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Tarvik"));
    // No saved state yet: the designed size as far as the screen has room, or larger where the content needs
    // more.
    const QSize room = m_window->screen()->availableGeometry().size();
    QCOMPARE(m_window->size(), QSize(1237, 723).boundedTo(room).expandedTo(m_window->minimumSizeHint()));

    const auto texts = [this](const char* menuName) {
        QStringList result;
        for (QAction* action : m_window->findChild<QMenu*>(menuName)->actions())
            result << action->text();
        return result;
    };
    // With their mnemonics.
    QCOMPARE(texts("menuFile"), (QStringList{"&Settings...", "E&xit"}));
    // The register map editor beside the macro editor.
    QCOMPARE(texts("menuTools"), (QStringList{"&Macros", "&Register Map Editor", "MDIO &Trace"}));
    QCOMPARE(texts("menuHelp"), (QStringList{"&About"}));
    QVERIFY(m_window->findChild<QAction*>("ac_tools_regs"));

    QCOMPARE(m_tabs->count(), 3);
    QCOMPARE(m_tabs->tabText(0), QStringLiteral("Home"));
    QCOMPARE(m_tabs->tabText(1), QStringLiteral("&Edit Registers"));  // Alt+E
    QCOMPARE(m_tabs->tabText(2), QStringLiteral("Register Table"));
    QVERIFY(qobject_cast<HomeWidget*>(m_tabs->widget(0)));
    QVERIFY(qobject_cast<RegEditWidget*>(m_tabs->widget(1)));

    // The tabs lie above the adapter row.
    auto* reload = m_window->findChild<QPushButton*>("pb_reload");
    QVERIFY(m_tabs->geometry().bottom() < m_list->geometry().top());
    QCOMPARE(reload->size(), QSize(25, 25));
}

void TestMainWindow::fitsSmallScreens_data()
{
    QTest::addColumn<QSize>("screen");  // in device-independent pixels
    QTest::addColumn<double>("fontScale");

    QTest::newRow("1366x768") << QSize(1366, 768) << 1.0;
    QTest::newRow("1366x768, font x1.25") << QSize(1366, 768) << 1.25;
    // 1920x1080 at a scale factor of 1.5.
    QTest::newRow("1920x1080 at 150%") << QSize(1280, 720) << 1.0;
    QTest::newRow("1920x1080 at 150%, font x1.25") << QSize(1280, 720) << 1.25;
}

// Made as small as the screen, both tabs keep the selector row, the register's bits and its Save button
// inside the window; a larger font does not make the window larger than the screen.
void TestMainWindow::fitsSmallScreens()
{
    QFETCH(QSize, screen);
    QFETCH(double, fontScale);
    // Room left by a task bar and the window's title bar and frame.
    const QSize room = screen - QSize(16, 90);
    const QSize sizeBefore = m_window->size();
    const QFont normal = QApplication::font();
    auto restore = qScopeGuard([&] {
        QApplication::setFont(normal);
        m_tabs->setCurrentIndex(0);
        m_window->resize(sizeBefore);
    });
    QFont font = normal;
    font.setPointSizeF(normal.pointSizeF() * fontScale);
    QApplication::setFont(font);

    // The home tab, taller than such a screen, scrolls.
    auto* homeScroll = m_tabs->widget(0)->findChild<QScrollArea*>("sa_home");
    QVERIFY(homeScroll && homeScroll->widget() && homeScroll->widget()->findChild<QWidget*>("groupBox_4"));
    // A register of 16 bits on the register tab.
    QWidget* registers = m_tabs->widget(1);
    m_tabs->setCurrentWidget(registers);
    QVERIFY(editortest::clickRegister(registers, QStringLiteral("PLCA Control 1")));
    QTRY_COMPARE(editortest::bitButtons(registers).size(), 16);

    m_window->resize(room);
    QTRY_VERIFY(m_window->width() <= room.width() && m_window->height() <= room.height());
    const QSize minimum = m_window->minimumSizeHint();
    QVERIFY2(minimum.width() <= room.width() && minimum.height() <= room.height(),
             qPrintable(QStringLiteral("%1x%2").arg(minimum.width()).arg(minimum.height())));
    QTRY_VERIFY(m_window->centralWidget()->height() >= m_window->centralWidget()->minimumSizeHint().height());

    // Shown whole in the window: not cut off by its edge, nor by the scroll area it may lie in.
    const auto shownWhole = [this](QWidget* widget) {
        QRect shown = widget->visibleRegion().boundingRect();
        return widget->isVisible() && shown.size() == widget->size() &&
               m_window->rect().contains(QRect(widget->mapTo(m_window, QPoint()), widget->size()));
    };
    QVERIFY(shownWhole(m_list));
    auto* save = registers->findChild<QPushButton*>(QStringLiteral("btn_save"));
    QVERIFY(save);
    QTRY_VERIFY(shownWhole(save));
    for (QPushButton* bit : editortest::bitButtons(registers))
        QTRY_VERIFY2(shownWhole(bit), qPrintable(bit->property("index").toString()));
    m_tabs->setCurrentIndex(0);
    QTRY_VERIFY(shownWhole(m_list));
}

// At the window's first size, the register tab shows a register of 16 bits in one row; narrower, in two rows
// of eight, all of them inside the window.
void TestMainWindow::registerBitsInOneRowAtFirstSize()
{
    const QSize sizeBefore = m_window->size();
    auto restore = qScopeGuard([&] {
        m_tabs->setCurrentIndex(0);
        m_window->resize(sizeBefore);
    });
    QWidget* registers = m_tabs->widget(1);
    m_tabs->setCurrentWidget(registers);
    QVERIFY(editortest::clickRegister(registers, QStringLiteral("PLCA Control 1")));
    auto* bits = registers->findChild<RegisterBitsWidget*>();
    QVERIFY(bits);
    auto* scroll = registers->findChild<QScrollArea*>(QStringLiteral("sa_register"));
    QVERIFY(scroll);
    const auto allShown = [&] {
        const QList<QPushButton*> buttons = editortest::bitButtons(registers);
        return buttons.size() == 16 && std::all_of(buttons.cbegin(), buttons.cend(), [&](QPushButton* button) {
                   return scroll->viewport()->rect().contains(
                       QRect(button->mapTo(scroll->viewport(), QPoint()), button->size()));
               });
    };

    m_window->resize(QSize(1237, 723));
    QTRY_COMPARE(bits->bitsPerRow(), 16);
    QTRY_VERIFY(allShown());
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());

    m_window->resize(QSize(900, 723).expandedTo(m_window->minimumSizeHint()));
    QTRY_COMPARE(bits->bitsPerRow(), RegisterBitsWidget::kWrappedRowBits);
    QTRY_VERIFY(allShown());
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
}

void TestMainWindow::listAfterRefresh()
{
    // Names out of index order, one with a space.
    m_emulator =
        new testsupport::EmulatorProcess({"--adapter", "0:Zeta", "--adapter", "3:Alpha", "--adapter", "1:Ethernet 7"});
    QVERIFY(m_emulator->start());
    for (int index : {0, 3, 1})
        QVERIFY(powerSavingOff(m_emulator, index));

    reloadAndSettle();
    QTRY_COMPARE(items(), (Items{{"None", -1}, {"Alpha", 3}, {"Ethernet 7", 1}, {"Zeta", 0}}));
    // Nothing was shown before, so nothing is selected now.
    verifyNoneSelected();
    QCOMPARE(m_selected->count(), 0);
}

void TestMainWindow::userSelectionSelectsAdapter()
{
    m_tabs->setEnabled(true);
    m_tabs->setCurrentIndex(1);
    m_tabs->setEnabled(false);

    select(QStringLiteral("Ethernet 7"));
    verifySelected(1);
    QCOMPARE(m_selected->count(), 1);

    m_tabs->setCurrentIndex(1);
    select(QStringLiteral("Alpha"));
    verifySelected(3);
    QCOMPARE(m_selected->count(), 2);

    // Back to "None" by hand.
    const int deselectedBefore = m_deselected->count();
    m_list->setCurrentIndex(0);
    verifyNoneSelected();
    QCOMPARE(m_deselected->count(), deselectedBefore + 1);

    select(QStringLiteral("Ethernet 7"));
    verifySelected(1);
    QCOMPARE(m_selected->count(), 3);
}

void TestMainWindow::refreshKeepingShownAdapterKeepsIt()
{
    m_tabs->setCurrentIndex(1);
    QCOMPARE(m_emulator->control("adapter add 5 Beta"), QStringLiteral("ok"));
    QVERIFY(powerSavingOff(m_emulator, 5));
    reloadAndSettle();
    QTRY_COMPARE(items(), (Items{{"None", -1}, {"Alpha", 3}, {"Beta", 5}, {"Ethernet 7", 1}, {"Zeta", 0}}));
    QCOMPARE(m_list->currentText(), QStringLiteral("Ethernet 7"));
    verifySelected(1);
    // Same adapter: no second selection, so no second power-saving check.
    QCOMPARE(m_selected->count(), 3);

    // The same adapter under a new name is a different entry: the name is what is kept.
    QCOMPARE(m_emulator->control("adapter rename 3 Gamma"), QStringLiteral("ok"));
    reloadAndSettle();
    QTRY_COMPARE(items(), (Items{{"None", -1}, {"Beta", 5}, {"Ethernet 7", 1}, {"Gamma", 3}, {"Zeta", 0}}));
    verifySelected(1);
    QCOMPARE(m_selected->count(), 3);
}

void TestMainWindow::refreshWithoutShownAdapterFallsBackToNone()
{
    const int deselectedBefore = m_deselected->count();
    QCOMPARE(m_emulator->control("adapter remove 1"), QStringLiteral("ok"));
    reloadAndSettle();
    QTRY_COMPARE(items(), (Items{{"None", -1}, {"Beta", 5}, {"Gamma", 3}, {"Zeta", 0}}));
    verifyNoneSelected();
    QCOMPARE(m_deselected->count(), deselectedBefore + 1);
    QCOMPARE(m_selected->count(), 3);
}

void TestMainWindow::adapterWithIndexZeroCanBeSelected()
{
    // The first dongle of the driver has the device index 0, which is an adapter, not "None".
    QCOMPARE(items(), (Items{{"None", -1}, {"Beta", 5}, {"Gamma", 3}, {"Zeta", 0}}));
    const int selectedBefore = m_selected->count();
    select(QStringLiteral("Zeta"));
    verifySelected(0);
    QCOMPARE(m_selected->count(), selectedBefore + 1);

    // A refresh keeps it.
    reloadAndSettle();
    QTRY_COMPARE(items(), (Items{{"None", -1}, {"Beta", 5}, {"Gamma", 3}, {"Zeta", 0}}));
    QCOMPARE(m_list->currentText(), QStringLiteral("Zeta"));
    verifySelected(0);
    QCOMPARE(m_selected->count(), selectedBefore + 1);

    m_list->setCurrentIndex(0);
    verifyNoneSelected();
}

void TestMainWindow::adapterNamedNoneIsNotTakenForNone()
{
    // A connection may be called "None" as well. With "None" chosen, a refresh that brings such an
    // adapter keeps "None" chosen.
    const int selectedBefore = m_selected->count();
    QCOMPARE(m_emulator->control("adapter add 6 None"), QStringLiteral("ok"));
    QVERIFY(powerSavingOff(m_emulator, 6));
    // Gone again also when a check fails, so that the tests after this one see their own list.
    auto removeAgain = qScopeGuard([this] {
        m_emulator->control("adapter remove 6");
        reloadAndSettle();
    });
    reloadAndSettle();
    const Items withNone{{"None", -1}, {"Beta", 5}, {"Gamma", 3}, {"None", 6}, {"Zeta", 0}};
    QTRY_COMPARE(items(), withNone);
    verifyNoneSelected();
    QCOMPARE(m_selected->count(), selectedBefore);

    // The adapter of that name, once chosen, stays chosen after a refresh.
    m_list->setCurrentIndex(3);
    verifySelected(6);
    reloadAndSettle();
    QTRY_COMPARE(items(), withNone);
    QCOMPARE(m_list->currentIndex(), 3);
    verifySelected(6);
    QCOMPARE(m_selected->count(), selectedBefore + 1);

    removeAgain.dismiss();
    QCOMPARE(m_emulator->control("adapter remove 6"), QStringLiteral("ok"));
    reloadAndSettle();
    QTRY_COMPARE(items(), (Items{{"None", -1}, {"Beta", 5}, {"Gamma", 3}, {"Zeta", 0}}));
    verifyNoneSelected();
}

void TestMainWindow::emptyDiscoveryDeselects()
{
    select(QStringLiteral("Beta"));
    verifySelected(5);

    for (const char* index : {"0", "3", "5"})
        QCOMPARE(m_emulator->control(QStringLiteral("adapter remove %1").arg(index)), QStringLiteral("ok"));
    reloadAndSettle();
    QTRY_COMPARE(items(), (Items{{"None", -1}}));
    verifyNoneSelected();
}

void TestMainWindow::failingDiscoveryDeselects()
{
    QCOMPARE(m_emulator->control("adapter add 2 Delta"), QStringLiteral("ok"));
    QVERIFY(powerSavingOff(m_emulator, 2));
    reloadAndSettle();
    QTRY_COMPARE(items(), (Items{{"None", -1}, {"Delta", 2}}));
    select(QStringLiteral("Delta"));
    verifySelected(2);

    // The driver stops answering: the list falls back to "None" alone.
    QCOMPARE(m_emulator->control("fault drop"), QStringLiteral("ok"));
    reloadAndSettle();
    QTRY_COMPARE(items(), (Items{{"None", -1}}));
    verifyNoneSelected();

    QCOMPARE(m_adapterState->text(), QStringLiteral("The dongle \"Delta\" was unplugged"));

    // Back again: the dongle the user chose is chosen again.
    QCOMPARE(m_emulator->control("fault clear"), QStringLiteral("ok"));
    reloadAndSettle();
    QTRY_COMPARE(items(), (Items{{"None", -1}, {"Delta", 2}}));
    verifySelected(2);
    QCOMPARE(m_list->currentText(), QStringLiteral("Delta"));
    QCOMPARE(m_adapterState->text(), QString());
}

void TestMainWindow::adapterGoneWhileSelectionIsHandled()
{
    // The handlers of a selection wait for the driver in nested event loops, where a discovery
    // result can arrive. Here the chosen adapter vanishes during that wait: the list falls back to
    // "None", and the outer selection must not enable the tabs again afterwards.
    m_list->setCurrentIndex(0);
    verifyNoneSelected();
    QMetaObject::Connection handler = connect(&Adapter::get(), &Adapter::selected, this, [this] {
        QCOMPARE(m_emulator->control("adapter remove 2"), QStringLiteral("ok"));
        reloadAndSettle();
    });
    select(QStringLiteral("Delta"));
    disconnect(handler);

    QTRY_COMPARE(items(), (Items{{"None", -1}}));
    verifyNoneSelected();
}

void TestMainWindow::longAdapterNameIsShownWhole()
{
    // Connection names can be long; the list arrives after the window is shown.
    const QString name = QStringLiteral("Local Area Connection 12 (10BASE-T1S dongle)");
    QCOMPARE(m_emulator->control(QStringLiteral("adapter add 4 %1").arg(name)), QStringLiteral("ok"));
    QVERIFY(powerSavingOff(m_emulator, 4));
    reloadAndSettle();
    QTRY_COMPARE(items(), (Items{{"None", -1}, {name, 4}}));
    select(name);
    verifySelected(4);

    const auto textRoom = [this] {
        QStyleOptionComboBox option;
        option.initFrom(m_list);
        option.editable = m_list->isEditable();
        return m_list->style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, m_list)
            .width();
    };
    QTRY_VERIFY(textRoom() >= m_list->fontMetrics().horizontalAdvance(name));
}

void TestMainWindow::registerShortcutsOnTheRegisterTabOnly_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("button");

    QTest::newRow("F5 loads") << QKeySequence(Qt::Key_F5) << "btn_load";
    QTest::newRow("Ctrl+S saves") << QKeySequence(Qt::CTRL | Qt::Key_S) << "btn_save";
    QTest::newRow("Ctrl+L loads all") << QKeySequence(Qt::CTRL | Qt::Key_L) << "btn_loadAll";
}

void TestMainWindow::closeMessageBoxes()
{
    // A box left by an earlier step (a check that met a planted fault) would take the keys.
    for (QMessageBox* box : m_window->findChildren<QMessageBox*>())
        box->close();
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

void TestMainWindow::registerShortcutsOnTheRegisterTabOnly()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, button);
    closeMessageBoxes();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    QWidget* registers = m_tabs->widget(1);
    auto* target = registers->findChild<QPushButton*>(button);
    QVERIFY(target);
    auto backHome = qScopeGuard([this] { m_tabs->setCurrentIndex(0); });

    m_tabs->setCurrentIndex(1);
    QTRY_VERIFY(target->isVisible());
    QVERIFY(editortest::clickRegister(registers, QStringLiteral("DIO Config")));
    QVERIFY(target->isEnabled());
    // Save writes what Load read: the register keeps its value.
    if (button == QLatin1String("btn_save"))
        registers->findChild<QPushButton*>("btn_load")->click();
    QSignalSpy clicked(target, &QPushButton::clicked);

    // Not from the home tab.
    m_tabs->setCurrentIndex(0);
    QTest::keySequence(m_window, keys);
    QCOMPARE(clicked.size(), 0);

    m_tabs->setCurrentIndex(1);
    QTRY_VERIFY(target->isVisible());
    QTest::keySequence(m_window, keys);
    QCOMPARE(clicked.size(), 1);
    closeMessageBoxes();
}

void TestMainWindow::keyboardReachesTheAdapterListAndExit()
{
    closeMessageBoxes();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    m_tabs->setFocus();
    QTest::keyClick(m_window, Qt::Key_D, Qt::AltModifier);
    QTRY_VERIFY(m_list->hasFocus());

    MainWindow second;
    second.show();
    second.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&second));
    QTest::keyClick(&second, Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(!second.isVisible());
}

void TestMainWindow::unpluggedDongleLeavesAndComesBackByItself()
{
    // No reload button here: the list follows the dongles by itself.
    const QString name = QStringLiteral("Local Area Connection 12 (10BASE-T1S dongle)");
    QCOMPARE(m_list->currentText(), name);
    m_window->watchAdapters(50);
    auto stopPolling = qScopeGuard([] { AdapterDiscoveryService::get().stop(); });

    QCOMPARE(m_emulator->control(QStringLiteral("adapter remove 4")), QStringLiteral("ok"));
    QTRY_COMPARE(items(), (Items{{"None", -1}}));
    verifyNoneSelected();
    QCOMPARE(m_adapterState->text(), QStringLiteral("The dongle \"%1\" was unplugged").arg(name));

    // Polling paused while the fresh dongle's power saving is turned off, so that no restart follows.
    AdapterDiscoveryService::get().stop();
    QCOMPARE(m_emulator->control(QStringLiteral("adapter add 4 %1").arg(name)), QStringLiteral("ok"));
    QVERIFY(powerSavingOff(m_emulator, 4));
    m_window->watchAdapters(50);
    QTRY_COMPARE(m_list->currentText(), name);
    verifySelected(4);
    QCOMPARE(m_adapterState->text(), QString());
}

void TestMainWindow::menuDialogsOpenModallyAndGo()
{
    // The tabs keep their own progress dialogs for their whole life.
    const qsizetype tabDialogs = m_window->findChildren<QDialog*>().size();
    for (const auto& [action, title] : {std::pair{"ac_settings", "Settings"}, std::pair{"ac_about", "About"}}) {
        const testsupport::DialogLog shown =
            testsupport::answerDialogs([this, action = action] { m_window->findChild<QAction*>(action)->trigger(); });
        QCOMPARE(shown.messages + shown.dialogs, QStringList{QString::fromLatin1(title)});
        // The dialog lives only while it is shown.
        QCOMPARE(m_window->findChildren<QDialog*>().size(), tabDialogs);
    }
}

void TestMainWindow::exitClosesAndSavesGeometry()
{
    const QSize size = QSize(1000, 720).expandedTo(m_window->minimumSizeHint());
    m_window->resize(size);
    QTRY_COMPARE(m_window->size(), size);
    m_window->findChild<QAction*>("ac_exit")->trigger();
    QVERIFY(!m_window->isVisible());

    QSettings file(m_workDir.filePath(QString::fromLatin1(AppSettings::FILE_NAME)), QSettings::IniFormat);
    QVERIFY(!file.value("states/P10MainWindow/geometry").toByteArray().isEmpty());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
