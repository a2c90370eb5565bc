// A list whose rows are widgets shows those widgets to assistive technology once it is marked; an unmarked
// list keeps Qt's own view of its cells.

#include "widgets/itemwidgetlist.h"

#include <QAccessible>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A row as the macro list has it: a name and a button.
QWidget* addRow(QListWidget& list, const QString& name)
{
    auto* item = new QListWidgetItem(&list);
    auto* row = new QWidget(&list);
    auto* layout = new QVBoxLayout(row);
    layout->addWidget(new QLabel(name, row));
    auto* button = new QPushButton(row);
    button->setAccessibleName(QStringLiteral("Run ") + name);
    layout->addWidget(button);
    list.setItemWidget(item, row);
    item->setSizeHint(row->sizeHint());
    return row;
}

}  // namespace

class TestItemWidgetList : public QObject
{
    Q_OBJECT

private slots:
    void markedListReportsItsRowWidgets()
    {
        QListWidget list;
        markItemWidgetList(&list);
        QWidget* first = addRow(list, QStringLiteral("first"));
        QWidget* second = addRow(list, QStringLiteral("second"));
        new QListWidgetItem(QStringLiteral("plain row"), &list);  // no widget: not a child
        list.resize(300, 300);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));

        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&list);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::List);
        QCOMPARE(iface->childCount(), 2);
        QCOMPARE(iface->child(0)->object(), first);
        QCOMPARE(iface->child(1)->object(), second);
        QVERIFY(iface->child(2) == nullptr);
        QVERIFY(iface->child(-1) == nullptr);
        QCOMPARE(iface->indexOfChild(iface->child(1)), 1);

        // The row's button can be reached, named, and pressed.
        QAccessibleInterface* row = iface->child(1);
        QAccessibleInterface* button = nullptr;
        for (int i = 0; i < row->childCount(); ++i) {
            if (row->child(i)->role() == QAccessible::Button)
                button = row->child(i);
        }
        QVERIFY(button);
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("Run second"));

        // Hit testing on the screen finds the row under the point.
        const QPoint centre = second->mapToGlobal(second->rect().center());
        QAccessibleInterface* hit = iface->childAt(centre.x(), centre.y());
        QVERIFY(hit);
        QCOMPARE(hit->object(), second);

        // Rows removed later are gone from the children.
        delete list.takeItem(0);
        QCOMPARE(iface->childCount(), 1);
        QCOMPARE(iface->child(0)->object(), second);
    }

    void unmarkedListKeepsItsCells()
    {
        QListWidget list;
        addRow(list, QStringLiteral("first"));
        new QListWidgetItem(QStringLiteral("plain row"), &list);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&list);
        QVERIFY(iface);
        QVERIFY(iface->childCount() >= 2);
        bool plainRowFound = false;
        for (int i = 0; i < iface->childCount(); ++i)
            plainRowFound = plainRowFound || iface->child(i)->text(QAccessible::Name) == QLatin1String("plain row");
        QVERIFY(plainRowFound);
    }
};

QTEST_MAIN(TestItemWidgetList)
#include "tst_itemwidgetlist.moc"
