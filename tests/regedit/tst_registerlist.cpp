/*
 * Tests a register list made of nested views: an outer list with one row per group, each row
 * holding a collapsible box with an inner list of that group's registers. Each test builds a
 * ListFixture, drives it with simulated clicks, keys and drops or by changing the registers
 * themselves, then compares rows, order, geometry and selection signals. The nested lists must act
 * as one: a single selected register, arrow keys that cross group borders, and a register order
 * read from the boxes top to bottom. Geometry that settles only after layout is polled with a
 * timeout, while contents and selection are checked at once.
 */
#include <QApplication>
#include <QDrag>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>

#include "app/theme.h"
#include "regedit/registerlistwidget.h"
#include "testsupport.h"

using RegPtr = QSharedPointer<Register>;

namespace {

RegPtr makeRegister(const QString& name, const QString& group)
{
    auto reg = RegPtr::create();
    reg->setName(name);
    reg->setGroup(group);
    return reg;
}

// Flattens registers to their names so a failed comparison prints readable text. A null pointer
// turns into "<null>" and shows up as a mismatch instead of a crash.
QStringList names(const QList<RegPtr>& registers)
{
    QStringList list;
    for (const RegPtr& reg : registers)
        list << (reg ? reg->getName() : QStringLiteral("<null>"));
    return list;
}

// A null list gives an empty result, the same as a list without rows, so looking up a group that
// is gone is harmless here.
QStringList rowTexts(QListWidget* list)
{
    QStringList texts;
    for (int row = 0; list && row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

// Relies on the inner list being a direct child of its group box. Returns null when the list is
// null or its parent is of another type.
CollapseGroupBox* boxOf(QListWidget* list)
{
    return list ? qobject_cast<CollapseGroupBox*>(list->parentWidget()) : nullptr;
}

// The list of the map editor or the device editor, shown, with the program's look.
class ListFixture
{
public:
    explicit ListFixture(const QList<std::pair<QString, QString>>& registers, bool dragDrop = false)
    {
        // Set before any register is added, so the inner lists are created with the mode already
        // in force.
        widget.setDragDropEnabled(dragDrop);
        for (const auto& [name, group] : registers) {
            RegPtr reg = makeRegister(name, group);
            // The map shares ownership, so a register stays alive after the widget drops it. Tests
            // use this to remove one twice or to change it after the list was cleared.
            byName.insert(name, reg);
            widget.addRegister(reg, false);
        }
        widget.resize(300, 700);
        widget.show();
        // A window that is not exposed in time only prints a warning; the test goes on and may
        // then fail on geometry.
        if (!QTest::qWaitForWindowExposed(&widget))
            qWarning("The register list was not exposed");
        // Handles what showing the window left in the queue, so that positions asked for right
        // afterwards are up to date.
        QCoreApplication::processEvents();
    }

    QListWidget* list(const QString& group) { return widget.getList(group); }

    // The group and the row must exist, since neither the list nor the item is checked for null.
    // The click goes to the viewport because an item view takes mouse input there and
    // visualItemRect uses viewport coordinates. The row must also be laid out and visible.
    void clickRow(const QString& group, int row)
    {
        QListWidget* groupList = list(group);
        QTest::mouseClick(groupList->viewport(), Qt::LeftButton, {},
                          groupList->visualItemRect(groupList->item(row)).center());
    }

    // The group and row of the selected register, "-" when none.
    QString selection() const
    {
        // No selection becomes "-", so the data tables can state it as a plain string next to
        // register names.
        const RegPtr selected = widget.getSelected();
        return selected ? selected->getName() : QStringLiteral("-");
    }

    RegisterListWidget widget;
    QMap<QString, RegPtr> byName;
};

using testsupport::dropAt;

}  // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase once before the
// rest. A slot ending in _data fills the table for the test of the same name, which then runs once
// per row with a fresh fixture.
class TestRegisterList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void groupsInOrderOfFirstRegister();
    void oneSelectionAcrossGroups();
    void keyboardNavigationBetweenGroups_data();
    void keyboardNavigationBetweenGroups();
    void collapsingFoldsTheGroup();
    void selectionIsScrolledIntoView();
    void removingMovesTheSelection_data();
    void removingMovesTheSelection();
    void groupChangeMovesTheRowAndKeepsTheSelection();
    void groupListHeightFollowsItsRows_data();
    void groupListHeightFollowsItsRows();
    void clickOnEmptySpaceDeselects();
    void guardedDrops_data();
    void guardedDrops();
    void draggingAGroupReordersTheRegisters();
    void aDragThatEndsNowhereChangesNothing();
    void clearListEmptiesEverything();
};

// Fixes style, palette and style sheet for the whole run. The tests compare exact pixel values,
// such as rows of 20 and a folded box of 25, which would otherwise vary with the desktop's default
// style.
void TestRegisterList::initTestCase()
{
    testsupport::initResources();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(theme::lightPalette());
    qApp->setStyleSheet(theme::appStyleSheet());
}

void TestRegisterList::groupsInOrderOfFirstRegister()
{
    // b1 comes between the two registers of A, so a2 has to join the existing first box rather
    // than open a third one.
    ListFixture f({{"a1", "A"}, {"b1", "B"}, {"a2", "A"}});

    QCOMPARE(f.widget.count(), 2);
    QCOMPARE(f.widget.findChildren<CollapseGroupBox*>().size(), 2);
    QCOMPARE(boxOf(f.widget.listAt(0))->title(), QStringLiteral("A"));
    QCOMPARE(boxOf(f.widget.listAt(1))->title(), QStringLiteral("B"));
    QCOMPARE(rowTexts(f.list("A")), QStringList({"a1", "a2"}));
    QCOMPARE(rowTexts(f.list("B")), QStringList({"b1"}));
    // Registers are read box by box, not in the order they were added: a1, b1, a2 went in and a1,
    // a2, b1 comes out.
    QCOMPARE(names(f.widget.getRegisters()), QStringList({"a1", "a2", "b1"}));
    QCOMPARE(f.widget.getRegisters().size(), 3);

    // The box of each group shows its whole list, below the title.
    CollapseGroupBox* boxA = boxOf(f.list("A"));
    QVERIFY(boxA->isVisible());
    QVERIFY(f.list("A")->isVisible());
    // The 16 pixels are the least room the outer row must leave around the list for the title and
    // borders.
    QVERIFY(f.widget.visualItemRect(f.widget.item(0)).height() >= f.list("A")->height() + 16);
    QVERIFY(f.widget.visualItemRect(f.widget.item(1)).top() >= f.widget.visualItemRect(f.widget.item(0)).bottom());

    // A rename shows at once.
    f.byName["b1"]->setName(QStringLiteral("renamed"));
    QCOMPARE(rowTexts(f.list("B")), QStringList({"renamed"}));
}

void TestRegisterList::oneSelectionAcrossGroups()
{
    ListFixture f({{"a1", "A"}, {"a2", "A"}, {"b1", "B"}});
    QSignalSpy spy(&f.widget, &RegisterListWidget::onSelectionChanged);

    f.clickRow("A", 1);
    QCOMPARE(spy.size(), 1);
    // takeFirst also empties the spy, so the next size check counts only the signals of the next
    // action.
    QCOMPARE(spy.takeFirst().value(0).toBool(), true);
    QCOMPARE(f.selection(), QStringLiteral("a2"));

    f.clickRow("B", 0);
    // Moving from A to B must give one signal with true. Clearing the old list must not leak out
    // as an extra false in between.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.takeFirst().value(0).toBool(), true);
    QCOMPARE(f.selection(), QStringLiteral("b1"));
    QCOMPARE(f.list("A")->currentRow(), -1);
    QVERIFY(f.list("A")->selectedItems().isEmpty());
    QCOMPARE(f.list("B")->selectedItems().size(), 1);

    f.widget.clearSelection();
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.takeFirst().value(0).toBool(), false);
    QVERIFY(f.widget.getSelected().isNull());
    QCOMPARE(f.list("B")->currentRow(), -1);
}

void TestRegisterList::keyboardNavigationBetweenGroups_data()
{
    QTest::addColumn<QString>("startGroup");
    QTest::addColumn<int>("startRow");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("expected");

    // Groups top to bottom: A [a1, a2], E (empty), C [c1] (collapsed), D [d1, d2].
    QTest::newRow("down inside a group") << "A" << 0 << int(Qt::Key_Down) << 0 << "a2";
    QTest::newRow("down skips empty and collapsed groups") << "A" << 1 << int(Qt::Key_Down) << 0 << "d1";
    QTest::newRow("up comes back to the last row") << "D" << 0 << int(Qt::Key_Up) << 0 << "a2";
    QTest::newRow("down on the last group stays") << "D" << 1 << int(Qt::Key_Down) << 0 << "d2";
    QTest::newRow("up on the first group stays") << "A" << 0 << int(Qt::Key_Up) << 0 << "a1";
    QTest::newRow("keypad arrows leave the group too")
        << "A" << 1 << int(Qt::Key_Down) << int(Qt::KeypadModifier) << "d1";
    QTest::newRow("a held modifier keeps the key in the group")
        << "A" << 1 << int(Qt::Key_Down) << int(Qt::ShiftModifier) << "a2";
}

void TestRegisterList::keyboardNavigationBetweenGroups()
{
    QFETCH(QString, startGroup);
    QFETCH(int, startRow);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, expected);

    ListFixture f({{QStringLiteral("a1"), QStringLiteral("A")}});
    // Adding the empty group here, after a1 and before c1, fixes the box order as A, E, C, D. The
    // later a2 still goes into A.
    f.widget.addGroup(QStringLiteral("E"));
    f.widget.addRegister(makeRegister("a2", "A"), false);
    f.widget.addRegister(makeRegister("c1", "C"), false);
    f.widget.addRegister(makeRegister("d1", "D"), false);
    f.widget.addRegister(makeRegister("d2", "D"), false);
    CollapseGroupBox* boxC = boxOf(f.list("C"));
    // The box reacts to the space bar as a checkable group box does, with unchecked meaning
    // collapsed.
    boxC->setFocus();
    QTest::keyClick(boxC, Qt::Key_Space);
    QVERIFY2(!boxC->isChecked(), "Space on the group box should collapse it");

    f.clickRow(startGroup, startRow);
    QSignalSpy spy(&f.widget, &RegisterListWidget::onSelectionChanged);
    // The key goes to the inner list holding the selection, so it is that list which must hand the
    // selection on at its first or last row.
    QTest::keyClick(f.list(startGroup), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(f.selection(), expected);
    // A signal is due only if the selection really moved. Down from a2 to d1 expects one, while
    // Shift+Down on a2 stays there and expects none.
    const int expectedSignals = f.selection() == f.list(startGroup)->item(startRow)->text() ? 0 : 1;
    QCOMPARE(spy.size(), expectedSignals);
    // Exactly one row is current anywhere.
    int currentRows = 0;
    for (int outer = 0; outer < f.widget.count(); ++outer)
        currentRows += f.widget.listAt(outer)->currentRow() >= 0 ? 1 : 0;
    QCOMPARE(currentRows, 1);
}

void TestRegisterList::collapsingFoldsTheGroup()
{
    ListFixture f({{"a1", "A"}, {"a2", "A"}, {"a3", "A"}, {"b1", "B"}});
    CollapseGroupBox* box = boxOf(f.list("A"));
    // Taken before folding, so that unfolding can be checked to restore exactly this height.
    const int expandedRow = f.widget.item(0)->sizeHint().height();

    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    QVERIFY(!box->isChecked());
    QVERIFY(!f.list("A")->isVisible());
    QCOMPARE(box->maximumHeight(), 25);
    QCOMPARE(f.widget.item(0)->sizeHint().height(), 28);
    // The size hint changes at once, but the outer view lays out its rows later, hence the wait
    // for the real row height.
    QTRY_VERIFY_WITH_TIMEOUT(f.widget.visualItemRect(f.widget.item(0)).height() < expandedRow, 2000);

    QTest::keyClick(box, Qt::Key_Space);
    QVERIFY(box->isChecked());
    QVERIFY(f.list("A")->isVisible());
    // The 25 pixel limit has to be lifted again, or the unfolded box would stay clipped to its
    // title.
    QCOMPARE(box->maximumHeight(), QWIDGETSIZE_MAX);
    QCOMPARE(f.widget.item(0)->sizeHint().height(), expandedRow);

    // With interaction disabled the user cannot fold it.
    box->enableInterraction(false);
    QTest::keyClick(box, Qt::Key_Space);
    QVERIFY(box->isChecked());
}

void TestRegisterList::selectionIsScrolledIntoView()
{
    QList<std::pair<QString, QString>> registers;
    for (int group = 0; group < 8; ++group) {
        for (int row = 0; row < 3; ++row)
            registers.append({QStringLiteral("g%1r%2").arg(group).arg(row), QStringLiteral("G%1").arg(group)});
    }
    // Eight groups of three rows give 24 registers, far more than a view 150 pixels high can show.
    ListFixture f(registers);
    f.widget.resize(300, 150);
    // The resize must have reached the viewport before scrolling is judged, otherwise the
    // visibility checks would use the old height.
    QTRY_COMPARE_WITH_TIMEOUT(f.widget.viewport()->height(), 150, 2000);
    QCoreApplication::processEvents();
    QVERIFY(f.widget.verticalScrollBar()->maximum() > 0);

    // Run through all registers with the keyboard, down and back up: the selected row, and for a
    // group's first row also the group's title, are always inside the view.
    f.clickRow("G0", 0);
    const auto checkVisible = [&f](const char* where) {
        const RegPtr selected = f.widget.getSelected();
        QListWidget* list = f.widget.getList(selected->getGroup());
        const QRect rect = list->visualItemRect(list->currentItem());
        // The row's rectangle is relative to the inner list, so it is mapped to the outer
        // viewport, the one that scrolls.
        const QPoint top = list->viewport()->mapTo(f.widget.viewport(), rect.topLeft());
        const int viewHeight = f.widget.viewport()->height();
        // A failing check inside the lambda only leaves the lambda. The loops below therefore ask
        // currentTestFailed after each step and stop there.
        QVERIFY2(top.y() >= 0 && top.y() + rect.height() <= viewHeight,
                 qPrintable(QStringLiteral("%1: %2 at %3").arg(where, selected->getName()).arg(top.y())));
        if (list->currentRow() == 0)
            QVERIFY2(list->parentWidget()->mapTo(f.widget.viewport(), QPoint(0, 0)).y() >= 0,
                     qPrintable(QStringLiteral("%1: title of %2").arg(where, selected->getGroup())));
    };
    // From g0r0, 23 steps reach the last of the 24 registers, g7r2, and the same number leads
    // back.
    for (int step = 0; step < 23; ++step) {
        QTest::keyClick(f.widget.getList(f.widget.getSelected()->getGroup()), Qt::Key_Down);
        checkVisible("down");
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(f.selection(), QStringLiteral("g7r2"));
    for (int step = 0; step < 23; ++step) {
        QTest::keyClick(f.widget.getList(f.widget.getSelected()->getGroup()), Qt::Key_Up);
        checkVisible("up");
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(f.selection(), QStringLiteral("g0r0"));
    // The way back must end at the very top, since the first group's title has to be in view as
    // well as its first row.
    QCOMPARE(f.widget.verticalScrollBar()->value(), 0);
}

void TestRegisterList::removingMovesTheSelection_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QString>("expected");
    // The arguments of the expected signals in order; an empty list means that no signal may be
    // sent.
    QTest::addColumn<QList<bool>>("emissions");
    QTest::addColumn<QStringList>("groups");

    const QStringList both{"A", "B"};
    QTest::newRow("middle row: the one above") << "a2"
                                               << "a2"
                                               << "a1" << QList<bool>{true} << both;
    QTest::newRow("first row: the new first") << "a1"
                                              << "a1"
                                              << "a2" << QList<bool>{true} << both;
    QTest::newRow("last row: the one above") << "a3"
                                             << "a3"
                                             << "a2" << QList<bool>{true} << both;
    QTest::newRow("another row: unchanged") << "a1"
                                            << "a3"
                                            << "a1" << QList<bool>{} << both;
    // The selection does not jump to another group when its own group vanishes: it becomes empty,
    // with a single false.
    QTest::newRow("only row: the box goes") << "b1"
                                            << "b1"
                                            << "-" << QList<bool>{false} << QStringList{"A"};
    QTest::newRow("only row, not selected") << "a2"
                                            << "b1"
                                            << "a2" << QList<bool>{} << QStringList{"A"};
}

void TestRegisterList::removingMovesTheSelection()
{
    QFETCH(QString, selected);
    QFETCH(QString, removed);
    QFETCH(QString, expected);
    QFETCH(QList<bool>, emissions);
    QFETCH(QStringList, groups);

    ListFixture f({{"a1", "A"}, {"a2", "A"}, {"a3", "A"}, {"b1", "B"}});
    const RegPtr target = f.byName.value(selected);
    QListWidget* list = f.list(target->getGroup());
    // The row is looked up by its text, so the table can name registers instead of positions. The
    // list is never empty here, because the target was just added to that group.
    f.clickRow(target->getGroup(), list->row(list->findItems(selected, Qt::MatchExactly).first()));
    QCOMPARE(f.selection(), selected);

    QSignalSpy spy(&f.widget, &RegisterListWidget::onSelectionChanged);
    f.widget.removeRegister(f.byName.value(removed));

    QCOMPARE(f.selection(), expected);
    QList<bool> emitted;
    for (const QList<QVariant>& args : spy)
        emitted << args.value(0).toBool();
    QCOMPARE(emitted, emissions);
    QCOMPARE(f.widget.getGroups(), groups);
    QCOMPARE(f.widget.count(), groups.size());
    QCOMPARE(f.widget.findChildren<CollapseGroupBox*>().size(), groups.size());
    QVERIFY(!names(f.widget.getRegisters()).contains(removed));

    // Removing it again, or a register the list never had, changes nothing.
    f.widget.removeRegister(f.byName.value(removed));
    // This one names an existing group but was never added, so a matching group alone must not
    // remove or deselect anything.
    f.widget.removeRegister(makeRegister("x", "A"));
    f.widget.removeGroup(QStringLiteral("nope"));
    QCOMPARE(f.selection(), expected);
    // Four registers minus the one removed above; a second removal that took effect would leave
    // fewer.
    QCOMPARE(f.widget.getRegisters().size(), 3);
}

void TestRegisterList::groupChangeMovesTheRowAndKeepsTheSelection()
{
    ListFixture f({{"a1", "A"}, {"a2", "A"}, {"b1", "B"}});
    f.clickRow("A", 0);
    QSignalSpy spy(&f.widget, &RegisterListWidget::onSelectionChanged);

    // To the end of an existing group; the selection stays on the moved register.
    f.byName["a1"]->setGroup(QStringLiteral("B"));
    QCOMPARE(rowTexts(f.list("A")), QStringList({"a2"}));
    QCOMPARE(rowTexts(f.list("B")), QStringList({"b1", "a1"}));
    QCOMPARE(f.selection(), QStringLiteral("a1"));
    QCOMPARE(f.list("B")->currentRow(), 1);
    QVERIFY(f.list("B")->item(1)->isSelected());
    QCOMPARE(f.list("A")->currentRow(), -1);
    // The selected register is the same before and after, so the move between lists must stay
    // silent although rows are taken out and inserted.
    QCOMPARE(spy.size(), 0);

    // To a new group: a new box at the end; the emptied box goes.
    f.byName["a2"]->setGroup(QStringLiteral("C"));
    QCOMPARE(f.widget.getGroups(), QStringList({"B", "C"}));
    QCOMPARE(boxOf(f.widget.listAt(1))->title(), QStringLiteral("C"));
    QCOMPARE(f.selection(), QStringLiteral("a1"));
    QCOMPARE(spy.size(), 0);

    // The selected register follows it there.
    f.byName["a1"]->setGroup(QStringLiteral("C"));
    QCOMPARE(rowTexts(f.list("C")), QStringList({"a2", "a1"}));
    QCOMPARE(f.selection(), QStringLiteral("a1"));
    QCOMPARE(f.list("C")->currentRow(), 1);
    QCOMPARE(spy.size(), 0);

    // The selection keeps working after the moves.
    f.clickRow("B", 0);
    QCOMPARE(f.selection(), QStringLiteral("b1"));
    QCOMPARE(f.list("C")->currentRow(), -1);
    // The final order follows the boxes: B holds b1, then C holds a2 and a1.
    QCOMPARE(names(f.widget.getRegisters()), QStringList({"b1", "a2", "a1"}));
}

void TestRegisterList::groupListHeightFollowsItsRows_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("height");

    // With rows of 20 pixels the height is 20 times the row count plus 4, so 1 gives 24 and 3
    // gives 64. An empty list takes no height at all rather than 4.
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("one row") << 1 << 24;
    QTest::newRow("three rows") << 3 << 64;
}

void TestRegisterList::groupListHeightFollowsItsRows()
{
    QFETCH(int, rows);
    QFETCH(int, height);

    ListFixture f(QList<std::pair<QString, QString>>{});
    f.widget.addGroup(QStringLiteral("G"));
    for (int row = 0; row < rows; ++row)
        f.widget.addRegister(makeRegister(QStringLiteral("r%1").arg(row), "G"), false);
    QListWidget* list = f.list("G");
    // Equal minimum and maximum pin the list to its content, so it never needs to scroll by
    // itself; the outer list does that.
    QCOMPARE(list->minimumHeight(), height);
    QCOMPARE(list->maximumHeight(), height);
    QTRY_COMPARE_WITH_TIMEOUT(list->height(), height, 2000);
    for (int row = 0; row < rows; ++row)
        QCOMPARE(list->visualItemRect(list->item(row)).height(), 20);
    // The outer row grows with the list and never drops below 28 pixels.
    QVERIFY(f.widget.item(0)->sizeHint().height() >= qMax(28, height + 16));
}

void TestRegisterList::clickOnEmptySpaceDeselects()
{
    ListFixture f({{"a1", "A"}, {"a2", "A"}});
    f.clickRow("A", 1);
    QSignalSpy spy(&f.widget, &RegisterListWidget::onSelectionChanged);

    QListWidget* list = f.list("A");
    // Makes sure the bottom pixel line is really free of rows; otherwise the click below would
    // select one instead of clearing the selection.
    QVERIFY(!list->itemAt(QPoint(10, list->viewport()->height() - 1)));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, list->viewport()->height() - 1));

    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().value(0).toBool(), false);
    QVERIFY(f.widget.getSelected().isNull());
    QCOMPARE(list->currentRow(), -1);
}

void TestRegisterList::guardedDrops_data()
{
    QTest::addColumn<int>("dragged");
    QTest::addColumn<int>("onto");  // row dropped on, -1: below the end
    QTest::addColumn<bool>("lowerHalf");
    QTest::addColumn<QStringList>("order");

    // With three rows r0 to r2, an unchanged order in the last column also means that the drop
    // must be refused.
    QTest::newRow("onto itself") << 1 << 1 << false << QStringList{"r0", "r1", "r2"};
    QTest::newRow("last row below the end") << 2 << -1 << false << QStringList{"r0", "r1", "r2"};
    QTest::newRow("first row below the last") << 0 << 2 << true << QStringList{"r1", "r2", "r0"};
    QTest::newRow("last row above the first") << 2 << 0 << false << QStringList{"r2", "r0", "r1"};
    QTest::newRow("first row below the end") << 0 << -1 << false << QStringList{"r1", "r2", "r0"};
}

void TestRegisterList::guardedDrops()
{
    QFETCH(int, dragged);
    QFETCH(int, onto);
    QFETCH(bool, lowerHalf);
    QFETCH(QStringList, order);

    ListFixture f({{"r0", "G"}, {"r1", "G"}, {"r2", "G"}}, true);
    QListWidget* list = f.list("G");
    QCOMPARE(list->dragDropMode(), QAbstractItemView::InternalMove);
    // dropAt is told only the target, so the row to move has to be the selected one before the
    // drop.
    f.clickRow("G", dragged);

    // Default target is the free strip under the last row, used when onto is -1.
    QPoint pos(10, list->viewport()->height() - 1);
    if (onto >= 0) {
        const QRect rect = list->visualItemRect(list->item(onto));
        // Two pixels inside the row's edge is close enough to count as between rows: near the top
        // inserts above it, near the bottom inserts below it.
        pos = QPoint(rect.center().x(), lowerHalf ? rect.bottom() - 2 : rect.top() + 2);
    }
    const bool accepted = dropAt(list, pos);

    QCOMPARE(rowTexts(list), order);
    QCOMPARE(accepted, order != QStringList({"r0", "r1", "r2"}));
    // Every row still carries its register, and the dragged one stays selected.
    QCOMPARE(names(f.widget.getRegisters()), order);
    // Registers are named after their starting row, so the dragged index still identifies the
    // register once the rows have moved.
    QCOMPARE(f.selection(), QStringLiteral("r%1").arg(dragged));
}

void TestRegisterList::draggingAGroupReordersTheRegisters()
{
    ListFixture f({{"a1", "A"}, {"a2", "A"}, {"b1", "B"}}, true);
    QCOMPARE(f.widget.dragDropMode(), QAbstractItemView::InternalMove);
    QCOMPARE(f.widget.selectionMode(), QAbstractItemView::SingleSelection);

    // Take group B by its title bar (right of the title) and drop it on the top of group A.
    CollapseGroupBox* boxB = boxOf(f.list("B"));
    // This click makes the box's outer row current, which the drop then moves. The point near the
    // right edge and 4 pixels down lies on the title bar and clear of the inner list.
    QTest::mouseClick(boxB, Qt::LeftButton, {}, QPoint(boxB->width() - 10, 4));
    QCOMPARE(f.widget.currentRow(), 1);
    const QRect rowA = f.widget.visualItemRect(f.widget.item(0));
    QVERIFY(dropAt(&f.widget, QPoint(rowA.center().x(), rowA.top() + 3)));

    QCOMPARE(names(f.widget.getRegisters()), QStringList({"b1", "a1", "a2"}));
    // The same box object must come back in the new row, not a rebuilt copy, and it must still be
    // installed as that row's widget.
    QCOMPARE(boxOf(f.widget.listAt(0)), boxB);
    QCOMPARE(f.widget.itemWidget(f.widget.item(0)), boxB);
    QTRY_VERIFY_WITH_TIMEOUT(boxB->geometry().top() < boxOf(f.list("A"))->geometry().top(), 2000);

    // The moved group still works: selection and keyboard run in the new order.
    f.clickRow("B", 0);
    QCOMPARE(f.selection(), QStringLiteral("b1"));
    // b1 is the only row of B, so Down has to leave the group and land in A, now the next one.
    QTest::keyClick(f.list("B"), Qt::Key_Down);
    QCOMPARE(f.selection(), QStringLiteral("a1"));

    // Without drag and drop the lists do not take drops.
    f.widget.setDragDropEnabled(false);
    QCOMPARE(f.widget.dragDropMode(), QAbstractItemView::NoDragDrop);
    QCOMPARE(f.widget.selectionMode(), QAbstractItemView::NoSelection);
    QCOMPARE(f.list("A")->dragDropMode(), QAbstractItemView::NoDragDrop);
}

void TestRegisterList::aDragThatEndsNowhereChangesNothing()
{
    ListFixture f({{"a1", "A"}, {"a2", "A"}, {"b1", "B"}}, true);
    // Press, then move twice (the first move only arms the drag): a drag starts, which the
    // offscreen platform ends at once without a drop. A started drag leaves its QDrag behind
    // until the event loop runs again.
    const auto dragFrom = [](QWidget* widget, QPoint start) {
        // Three times the start distance is well past the threshold at which Qt turns a press and
        // move into a drag.
        const QPoint far = start + QPoint(0, 3 * QApplication::startDragDistance());
        QTest::mousePress(widget, Qt::LeftButton, {}, start);
        QTest::mouseMove(widget, start + QPoint(0, 1));
        QTest::mouseMove(widget, far);
        QTest::mouseRelease(widget, Qt::LeftButton, {}, far);
    };

    QListWidget* list = f.list("A");
    dragFrom(list->viewport(), list->visualItemRect(list->item(0)).center());
    // Proves that a drag did start; without this the unchanged order below would hold even if the
    // mouse moves had been ignored.
    QCOMPARE(list->findChildren<QDrag*>().size(), 1);

    // A whole group is taken by its title bar.
    CollapseGroupBox* boxB = boxOf(f.list("B"));
    dragFrom(boxB, QPoint(boxB->width() - 10, 4));
    // Only direct children are counted, because the QDrag of the inner list from the first part is
    // also a descendant of the widget and would make it two.
    QCOMPARE(f.widget.findChildren<QDrag*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);

    QCOMPARE(names(f.widget.getRegisters()), QStringList({"a1", "a2", "b1"}));
    QCOMPARE(f.widget.count(), 2);
    QCOMPARE(f.widget.itemWidget(f.widget.item(1)), boxB);
    QCOMPARE(f.list("A")->count(), 2);
}

void TestRegisterList::clearListEmptiesEverything()
{
    ListFixture f({{"a1", "A"}, {"b1", "B"}});
    f.clickRow("B", 0);
    QSignalSpy spy(&f.widget, &RegisterListWidget::onSelectionChanged);

    f.widget.clearList();
    // One false for the whole clearing, however many groups and rows are removed.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().value(0).toBool(), false);
    QCOMPARE(f.widget.count(), 0);
    QVERIFY(f.widget.getRegisters().isEmpty());
    QVERIFY(f.widget.getGroups().isEmpty());
    QVERIFY(f.widget.findChildren<CollapseGroupBox*>().isEmpty());

    // The registers no longer reach the list.
    f.byName["a1"]->setGroup(QStringLiteral("Z"));
    f.byName["a1"]->setName(QStringLiteral("still here"));
    QCOMPARE(f.widget.count(), 0);

    f.widget.addRegisters({f.byName["a1"], f.byName["b1"]});
    // Group names come back sorted, while registers keep the display order: a1 was added first, so
    // box Z stands above B although B is listed first.
    QCOMPARE(f.widget.getGroups(), QStringList({"B", "Z"}));
    QCOMPARE(names(f.widget.getRegisters()), QStringList({"still here", "b1"}));
}

// Supplies main with a QApplication and runs the slots above. The moc output is included because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestRegisterList)
#include "tst_registerlist.moc"
