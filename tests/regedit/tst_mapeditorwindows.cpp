/*
 * Drives the group manager and the register selector through simulated mouse clicks and checks
 * what each window reports back. Table rows supply the steps and expected results, and dialogs
 * opened by the group manager get their scripted answers from answerDialogs. Results are captured
 * in handlers connected before the confirming click, because the group manager deletes itself on
 * closing, while the selector stays with its parent and can still be queried. The test functions
 * share one temporary working directory, set up first, so a window size saved by one function can
 * be seen by a later one.
 */
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "regedit/grouplistwindow.h"
#include "regedit/mapwindow.h"
#include "regedit/registerlistwidget.h"
#include "dialoganswerer.h"
#include "testsupport.h"

using RegPtr = QSharedPointer<Register>;
// The answers column holds a QList of this type, and addColumn and QFETCH need element types known
// to Qt's meta-type system.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Looks the widget up by object name and type, at any depth below parent. A miss aborts the whole
// run through qFatal, so callers use the result without a null check.
template <typename T>
T* child(QWidget* parent, const char* name)
{
    T* widget = parent->findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        qFatal("No widget %s", name);
    return widget;
}

using testsupport::answerDialogs;
using testsupport::DialogLog;

RegPtr makeRegister(const QString& name, const QString& group)
{
    auto reg = RegPtr::create();
    reg->setName(name);
    reg->setGroup(group);
    return reg;
}

}  // namespace

// Qt Test runs the private slots in declaration order on a single object, and feeds each function
// the rows of its "_data" namesake. The order matters for the saved window size, see
// groupManagerRestoresItsSize().
class TestMapEditorWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void groupManager_data();
    void groupManager();
    void groupManagerButtonsFollowTheCurrentRow();
    void groupManagerCancelReportsNothing();
    void groupManagerRestoresItsSize();

    void mapSelector_data();
    void mapSelector();
    void mapSelectorOpensAtItsDesignedSize();

private:
    // Lives as long as the test object, so the directory outlasts the test functions and is
    // removed with the object.
    QTemporaryDir m_dir;
};

// A failed check here makes Qt Test skip the test functions, so none of them runs outside the
// temporary directory.
void TestMapEditorWindows::initTestCase()
{
    testsupport::initResources();
    // Window sizes are saved below the working directory: keep them private to this test.
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

void TestMapEditorWindows::groupManager_data()
{
    // Steps: "add" (answer from the list), "rename N", "del N", with one answer per input dialog
    // (an absent answer cancels the dialog).
    QTest::addColumn<QStringList>("steps");
    // Answers are used up by add and rename steps only. The first row has three steps but two
    // answers, because its "del 1" asks for no name.
    QTest::addColumn<QList<std::optional<QString>>>("answers");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("removed");
    // The left side is the name the group had when the window opened, not an intermediate one.
    QTest::addColumn<QStringList>("renamed");  // "old>new"
    QTest::addColumn<QStringList>("added");

    using Answers = QList<std::optional<QString>>;
    const QStringList none;
    const QString duplicate = QStringLiteral("Duplicate group won't be saved");

    // Starting from alpha, beta: adding gamma gives alpha, beta, gamma; renaming row 0 gives
    // delta, beta, gamma; deleting row 1 leaves delta, gamma. Row numbers refer to the list as it
    // is when the step runs.
    QTest::newRow("add, rename and delete")
        << QStringList{"add", "rename 0", "del 1"} << Answers{"gamma", "delta"} << none << QStringList{"delta", "gamma"}
        << QStringList{"beta"} << QStringList{"alpha>delta"} << QStringList{"gamma"};
    // A rejected name warns and leaves the old one in place, so nothing is reported as renamed.
    QTest::newRow("rename to another group's name")
        << QStringList{"rename 0"} << Answers{"beta"} << QStringList{duplicate} << QStringList{"alpha", "beta"} << none
        << none << none;
    QTest::newRow("rename to its own name")
        << QStringList{"rename 0"} << Answers{"alpha"} << none << QStringList{"alpha", "beta"} << none << none << none;
    QTest::newRow("names are case-sensitive")
        << QStringList{"rename 0"} << Answers{"Beta"} << none << QStringList{"Beta", "beta"} << none
        << QStringList{"alpha>Beta"} << none;
    QTest::newRow("add an existing name") << QStringList{"add"} << Answers{"beta"} << QStringList{duplicate}
                                          << QStringList{"alpha", "beta"} << none << none << none;
    QTest::newRow("add an empty name") << QStringList{"add"} << Answers{""} << none << QStringList{"alpha", "beta"}
                                       << none << none << none;
    QTest::newRow("cancelled dialogs") << QStringList{"add", "rename 1"} << Answers{std::nullopt, std::nullopt} << none
                                       << QStringList{"alpha", "beta"} << none << none << none;
    QTest::newRow("names are kept as typed")
        << QStringList{"add"} << Answers{" spaced "} << none << QStringList{"alpha", "beta", " spaced "} << none << none
        << QStringList{" spaced "};
    // gamma lands in row 2 after alpha and beta. Adding and deleting it cancel out, so it appears
    // neither as added nor as removed.
    QTest::newRow("deleting an added group reports nothing") << QStringList{"add", "del 2"} << Answers{"gamma"} << none
                                                             << QStringList{"alpha", "beta"} << none << none << none;
    // beta becomes b2 and then b3, and the two steps collapse into the single entry beta>b3.
    QTest::newRow("renamed twice is reported once")
        << QStringList{"rename 1", "rename 1"} << Answers{"b2", "b3"} << none << QStringList{"alpha", "b3"} << none
        << QStringList{"beta>b3"} << none;
    // The group is called delta when it is deleted, but it is reported as removed under its
    // opening name alpha, and the rename is dropped.
    QTest::newRow("renamed and deleted is only removed") << QStringList{"rename 0", "del 0"} << Answers{"delta"} << none
                                                         << QStringList{"beta"} << QStringList{"alpha"} << none << none;
}

void TestMapEditorWindows::groupManager()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<std::optional<QString>>, answers);
    QFETCH(QStringList, warnings);
    QFETCH(QStringList, items);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, renamed);
    QFETCH(QStringList, added);

    // Allocated on the heap because the window deletes itself on closing. The QPointer then turns
    // null, which the last check waits for.
    QPointer<GroupListWindow> window = new GroupListWindow({"alpha", "beta"});
    QCOMPARE(window->windowTitle(), QStringLiteral("Edit groups"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* list = child<QListWidget>(window, "listWidget");
    QCOMPARE(list->currentRow(), 0);

    const DialogLog log = answerDialogs(answers, [&] {
        for (const QString& step : steps) {
            const QStringList parts = step.split(QLatin1Char(' '));
            // "rename 0" splits into two parts and selects row 0 first, while "add" has one part
            // and needs no row. The click goes to the viewport because visualItemRect() uses
            // viewport coordinates.
            if (parts.size() > 1)
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                  list->visualItemRect(list->item(parts.at(1).toInt())).center());
            // Any word other than add or rename falls through to the delete button, so a mistyped
            // step would delete a row.
            const char* button = parts.first() == "add"      ? "btn_add"
                                 : parts.first() == "rename" ? "btn_rename"
                                                             : "btn_del";
            QTest::mouseClick(child<QPushButton>(window, button), Qt::LeftButton);
        }
    });
    QVERIFY2(log.errors.isEmpty(), qPrintable(log.errors.join(", ")));
    QCOMPARE(log.dialogs, QStringList());
    QCOMPARE(log.messages, warnings);

    QStringList reportedItems, reportedRemoved, reportedRenamed, reportedAdded;
    int saves = 0;
    // The lists are copied while the signal is being delivered, when the window certainly still
    // exists. The counter catches a save that is signalled twice.
    connect(window, &GroupListWindow::onSave, this, [&] {
        ++saves;
        reportedItems = window->getItems();
        reportedRemoved = window->getRemoved();
        for (const auto& [from, to] : window->getRenamed())
            reportedRenamed << from + QLatin1Char('>') + to;
        reportedAdded = window->getAdded();
    });
    QTest::mouseClick(child<QPushButton>(window, "btn_save"), Qt::LeftButton);

    QCOMPARE(saves, 1);
    QCOMPARE(reportedItems, items);
    QCOMPARE(reportedRemoved, removed);
    QCOMPARE(reportedRenamed, renamed);
    QCOMPARE(reportedAdded, added);
    // Saving closes the window, which deletes itself.
    QTRY_VERIFY2_WITH_TIMEOUT(window.isNull(), "the group manager was not deleted after Save", 2000);
}

void TestMapEditorWindows::groupManagerButtonsFollowTheCurrentRow()
{
    QPointer<GroupListWindow> window = new GroupListWindow({});
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* rename = child<QPushButton>(window, "btn_rename");
    auto* del = child<QPushButton>(window, "btn_del");
    QVERIFY(!rename->isEnabled());
    QVERIFY(!del->isEnabled());

    const DialogLog log =
        answerDialogs({"first"}, [&] { QTest::mouseClick(child<QPushButton>(window, "btn_add"), Qt::LeftButton); });
    QCOMPARE(log.inputTitles, QStringList({"New group"}));
    // Adding to an empty list does not select the new row, so the buttons stay disabled until the
    // row is clicked.
    QVERIFY(!rename->isEnabled());

    auto* list = child<QListWidget>(window, "listWidget");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QVERIFY(rename->isEnabled());
    QVERIFY(del->isEnabled());
    QTest::mouseClick(del, Qt::LeftButton);
    QCOMPARE(list->count(), 0);
    // Deleting the only row leaves no current one, so both buttons must go back to disabled.
    QVERIFY(!rename->isEnabled());
    QVERIFY(!del->isEnabled());
    window->close();
}

void TestMapEditorWindows::groupManagerCancelReportsNothing()
{
    QPointer<GroupListWindow> window = new GroupListWindow({"alpha"});
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The spy keeps its own record of emissions, so its count can still be read after the window
    // is gone.
    QSignalSpy saved(window.data(), &GroupListWindow::onSave);
    // No row is clicked first, since the window opens with row 0 current. This makes a pending
    // deletion of alpha, which closing must then discard.
    QTest::mouseClick(child<QPushButton>(window, "btn_del"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(window, "btn_close"), Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT(window.isNull(), "the group manager was not deleted after Cancel", 2000);
    QCOMPARE(saved.size(), 0);
}

void TestMapEditorWindows::groupManagerRestoresItsSize()
{
    QPointer<GroupListWindow> first = new GroupListWindow({"alpha"});
    // The default size is seen only if no other size has been saved in the shared directory. The
    // earlier functions close group windows without resizing them; one that resized would break
    // this check.
    QCOMPARE(first->size(), QSize(500, 350));
    first->show();
    QVERIFY(QTest::qWaitForWindowExposed(first));
    first->resize(620, 410);
    // A resize of a shown window may be settled by the window system later, so the size is polled
    // before closing.
    QTRY_COMPARE_WITH_TIMEOUT(first->size(), QSize(620, 410), 2000);
    first->close();
    QTRY_VERIFY2_WITH_TIMEOUT(first.isNull(), "the group manager was not deleted after closing", 2000);

    // Built only after the first window is gone, so its size has been saved by then. This one can
    // live on the stack because it is never closed and so does not delete itself. The restored
    // size must already apply on construction, before any show().
    GroupListWindow second({"alpha"});
    QCOMPARE(second.size(), QSize(620, 410));
}

void TestMapEditorWindows::mapSelector_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("selections");
    // Name of the register that getSelected() should return, with "-" standing for a null pointer.
    QTest::addColumn<QString>("selected");

    QTest::newRow("click a register, then Select") << "select" << 1 << "PLCA_CTRL1";
    QTest::newRow("double-click a register") << "double-click" << 1 << "PLCA_CTRL1";
    // Select still emits the signal when no row was chosen, so receivers must cope with a null
    // selection.
    QTest::newRow("Select with nothing chosen") << "select-none" << 1 << "-";
    // Cancel emits nothing, yet the clicked register remains readable through getSelected(). The
    // signal, not the getter, tells whether the choice was confirmed.
    QTest::newRow("Cancel") << "cancel" << 0 << "PLCA_CTRL1";
}

void TestMapEditorWindows::mapSelector()
{
    QFETCH(QString, action);
    QFETCH(int, selections);
    QFETCH(QString, selected);

    // The Basic registers are placed on both sides of the PLCA ones, so a list that merely kept
    // the input order would fail the grouping check below.
    const QList<RegPtr> registers{makeRegister("BASIC_CONTROL", "Basic"), makeRegister("PLCA_CTRL0", "PLCA"),
                                  makeRegister("PLCA_CTRL1", "PLCA"), makeRegister("PHY_ID1", "Basic")};
    // Declared before the window because it is the parent and deletes the window when the function
    // ends.
    QWidget frame;
    QPointer<MapWindow> window = new MapWindow(registers, &frame);
    QCOMPARE(window->windowTitle(), QStringLiteral("Select Register"));
    QVERIFY(window->isWindow());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    auto* list = child<RegisterListWidget>(window, "list_register");
    QCOMPARE(list->getRegisters().size(), 4);
    // Registers come back group by group: input positions 0 and 3 are Basic, then 1 and 2 are
    // PLCA.
    QCOMPARE(list->getRegisters(), QList<RegPtr>({registers[0], registers[3], registers[1], registers[2]}));
    QCOMPARE(list->dragDropMode(), QAbstractItemView::NoDragDrop);

    QSignalSpy spy(window.data(), &MapWindow::itemSelected);
    QSharedPointer<Register> atSignal;
    // Records the selection at the moment of emission, which proves that it is set before
    // receivers are told.
    connect(window, &MapWindow::itemSelected, this, [&] { atSignal = window->getSelected(); });

    // Rows count within the group's own list, so row 1 here is PLCA_CTRL1, the third register
    // overall.
    QListWidget* plca = list->getList(QStringLiteral("PLCA"));
    const QPoint row = plca->visualItemRect(plca->item(1)).center();
    if (action == "double-click") {
        QTest::mouseClick(plca->viewport(), Qt::LeftButton, {}, row);
        QTest::mouseDClick(plca->viewport(), Qt::LeftButton, {}, row);
    } else {
        // The cancel case clicks the row too, which is why it expects a selection but no signal.
        if (action != "select-none")
            QTest::mouseClick(plca->viewport(), Qt::LeftButton, {}, row);
        QTest::mouseClick(child<QPushButton>(window, action == "cancel" ? "btn_cancel" : "btn_select"), Qt::LeftButton);
    }

    QCOMPARE(spy.size(), selections);
    // After Cancel the handler never ran and atSignal is still null, so only the window's own
    // selection is compared.
    if (selections > 0)
        QCOMPARE(atSignal ? atSignal->getName() : QStringLiteral("-"), selected);
    QCOMPARE(window->getSelected() ? window->getSelected()->getName() : QStringLiteral("-"), selected);
    // Closed, but it stays a child of the frame.
    QVERIFY(!window->isVisible());
    // Running the event loop briefly gives a deferred deletion the chance to happen, without which
    // the next check would prove nothing.
    QTest::qWait(20);
    QVERIFY(!window.isNull());
    QCOMPARE(window->parent(), &frame);
}

// In contrast to the group manager, a size the user gave this window must not carry over to the
// next one.
void TestMapEditorWindows::mapSelectorOpensAtItsDesignedSize()
{
    QWidget frame;
    auto* first = new MapWindow({}, &frame);
    first->show();
    QVERIFY(QTest::qWaitForWindowExposed(first));
    first->resize(500, 500);
    QTRY_COMPARE_WITH_TIMEOUT(first->size(), QSize(500, 500), 2000);
    first->close();

    // Destroyed before frame because it is declared later, so it has left the parent's child list
    // by the time frame deletes its children, among them the first window.
    MapWindow second({}, &frame);
    QCOMPARE(second.size(), QSize(356, 402));
}

// Supplies a main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMapEditorWindows)
#include "tst_mapeditorwindows.moc"
