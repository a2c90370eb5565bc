// The register table offscreen: its rows and fields, values and change marks from the registers' values, the
// search box, Load All against a private emulator, a row's menu, the export as a dump document and the
// comparison with one.
#include "base/await.h"
#include "base/singleton.h"
#include "coresupport.h"
#include "dongle/adapter.h"
#include "emulatorprocess.h"
#include "regedit/regeditwidget.h"
#include "registers/registerdump.h"
#include "registers/registerloader.h"
#include "dongle/registerwatch.h"
#include "workbench/plotwidget.h"
#include "workbench/registertablewidget.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSpinBox>
#include <QTreeView>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

namespace {

using RegPtr = QSharedPointer<Register>;

}  // namespace

// Drives the register table as a user would and checks it against an emulator process that belongs
// to this test. The process and the selected adapter last for the whole run, while registers and
// table are built anew for each test function and data row. Values come in two ways: setRegVal
// changes only the register object, which the table follows, and loads, saves and the watch go
// through the adapter to the emulator. The emulator's control commands set up registers and faults
// behind the table's back, or read a register back independently.
class TestRegisterTable : public QObject
{
    Q_OBJECT

    testsupport::EmulatorProcess emulator{{QStringLiteral("--adapter"), QStringLiteral("0")}};
    // Holds the exported files and is removed together with the test object.
    QTemporaryDir dir;
    QList<RegPtr> registers;
    std::unique_ptr<RegisterTableWidget> table;

    // Gives a null pointer for an unknown name, and the callers use the result unchecked, so the
    // names passed must be in the map.
    RegPtr byName(const QString& name) const
    {
        for (const RegPtr& reg : registers) {
            if (reg->getName() == name)
                return reg;
        }
        return {};
    }
    // The row is that of the source model, not of the proxy, so a filter in the search box does
    // not shift it.
    int rowOf(const QString& name) const
    {
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            if (table->model()->item(row, RegisterTableWidget::Name)->text() == name)
                return row;
        }
        return -1;
    }
    // The name must be in the table: for row -1 item() returns null, which is dereferenced here.
    QString text(const QString& name, int column) const { return table->model()->item(rowOf(name), column)->text(); }
    // The cell of a field of a register: its row below the register's.
    QStandardItem* fieldCell(const QString& name, const QString& field, int column) const
    {
        // The field rows are children of the item in column 0; the register's cells in other
        // columns have no rows below them.
        QStandardItem* head = table->model()->item(rowOf(name), 0);
        for (int i = 0; i < head->rowCount(); ++i) {
            if (head->child(i, RegisterTableWidget::Name)->text() == field)
                return head->child(i, column);
        }
        return nullptr;
    }
    unsigned mmd(int devad, unsigned reg)
    {
        // The reply reads "ok 2303", so the number starts at position 3. Base 0 accepts decimal
        // and 0x forms; a reply that is no number gives 0.
        return emulator.control(QStringLiteral("mmd 0 %1 %2").arg(devad).arg(reg)).mid(3).toUInt(nullptr, 0);
    }

private slots:
    void initTestCase()
    {
        testsupport::initCoreResources();
        QVERIFY(dir.isValid());
        QVERIFY(emulator.start());
        Adapter::get().selectDevice(0, false);
        // Waiting for one successful read shows that the adapter answers before a test depends on
        // it.
        QVERIFY(await(Adapter::get().readRegister(0)).has_value());
    }

    // Qt Test calls this before each test function and each data row. Fresh register objects carry
    // no values, which the tests for "nothing read yet" rely on. The emulator, however, keeps its
    // state between tests, so its faults are cleared and the register that tests write to is set
    // back.
    void init()
    {
        registers.clear();
        QList<QString> groups;
        QVERIFY(
            Singleton<RegisterLoader>::get().loadForEdition(QStringLiteral(":/register_map.dev"), groups, registers));
        table = std::make_unique<RegisterTableWidget>();
        table->setRegisters(registers, QStringLiteral(":/register_map.dev"));
        table->show();
        QCOMPARE(emulator.control(QStringLiteral("fault clear")), QStringLiteral("ok"));
        // 51714 is 0xCA02, the address of PLCA Control 1. The value 0x08FF gives a LOCAL_NODE_ID
        // of 255, the starting point of several tests.
        QCOMPARE(emulator.control(QStringLiteral("mmd-write 0 31 51714 0x08FF")), QStringLiteral("ok"));
    }

    // Runs after a failed test as well, so the table is gone before the next one is built and
    // before the adapter is deselected.
    void cleanup() { table.reset(); }

    void cleanupTestCase()
    {
        Adapter::get().deselectDevice();
        emulator.stop();
    }

    // One row per register, its fields below it, the access kinds marked.
    void rows()
    {
        QCOMPARE(table->model()->rowCount(), registers.size());
        QCOMPARE(text("PLCA Control 1", RegisterTableWidget::Group), QStringLiteral("PLCA"));
        // A register in an MMD shows as MMD, dot and hexadecimal address; a Clause 22 register
        // shows its plain decimal address.
        QCOMPARE(text("PLCA Control 1", RegisterTableWidget::Address), QStringLiteral("31.0xCA02"));
        QCOMPARE(text("DIO Config", RegisterTableWidget::Address), QStringLiteral("18"));
        QCOMPARE(text("TWEAKS 2", RegisterTableWidget::Reset), QStringLiteral("0x2CA1"));
        QCOMPARE(text("PLCA Control 1", RegisterTableWidget::Value), QString());
        QCOMPARE(text("MIIM IRQ Status", RegisterTableWidget::Kind), QStringLiteral("COR"));
        QCOMPARE(text("PLCA Control 1", RegisterTableWidget::Kind), QString());
        // Kinds are given per field as well as per register: the row of PLCA Control 1 above has
        // an empty kind, while its neighbour's fields show SC and RW.
        QCOMPARE(fieldCell("PLCA Control 0", "RST", RegisterTableWidget::Kind)->text(), QStringLiteral("SC"));
        QCOMPARE(fieldCell("PLCA Control 0", "ENA", RegisterTableWidget::Kind)->text(), QStringLiteral("RW"));
        QCOMPARE(fieldCell("PLCA Control 0", "ENA", RegisterTableWidget::Address)->text(), QStringLiteral("15"));
        QCOMPARE(fieldCell("PLCA Control 1", "LOCAL_NODE_ID", RegisterTableWidget::Address)->text(),
                 QStringLiteral("7:0"));
        QCOMPARE(fieldCell("PLCA Control 0", "ENA", RegisterTableWidget::Value)->toolTip(),
                 QStringLiteral("CSMA/CD, PLCA"));
    }

    // A value shown is decoded into its fields; a value that changed is marked, with the fields that changed.
    void valuesAndChanges()
    {
        const RegPtr control1 = byName("PLCA Control 1");
        setRegVal(control1, 0x08FF);
        QCOMPARE(text("PLCA Control 1", RegisterTableWidget::Value), QStringLiteral("0x08FF"));
        // This mark compares the value with the reset value and not with an earlier one, so it
        // appears on the very first value. The changed role checked below needs a value before it
        // and is still false.
        QCOMPARE(text("PLCA Control 1", RegisterTableWidget::Differs), QStringLiteral("\u2260"));
        QVERIFY(!text("PLCA Control 1", RegisterTableWidget::LastRead).isEmpty());
        QCOMPARE(fieldCell("PLCA Control 1", "LOCAL_NODE_ID", RegisterTableWidget::Value)->text(),
                 QStringLiteral("255"));
        QCOMPARE(table->model()
                     ->item(rowOf("PLCA Control 1"), RegisterTableWidget::Value)
                     ->data(RegisterTableWidget::kChangedRole)
                     .toBool(),
                 false);

        // From 0x08FF to 0x0805 only the low byte moves: LOCAL_NODE_ID goes from 255 to 5, and
        // PLCA_NODE_COUNT keeps its value and so gets no mark.
        setRegVal(control1, 0x0805);
        const auto changed = [&](QStandardItem* item) {
            return item->data(RegisterTableWidget::kChangedRole).toBool();
        };
        QVERIFY(changed(table->model()->item(rowOf("PLCA Control 1"), RegisterTableWidget::Value)));
        QVERIFY(changed(fieldCell("PLCA Control 1", "LOCAL_NODE_ID", RegisterTableWidget::Value)));
        QVERIFY(!changed(fieldCell("PLCA Control 1", "PLCA_NODE_COUNT", RegisterTableWidget::Value)));
        QCOMPARE(fieldCell("PLCA Control 1", "LOCAL_NODE_ID", RegisterTableWidget::Value)->text(), QStringLiteral("5"));

        const RegPtr control0 = byName("PLCA Control 0");
        // ENA is bit 15, so 0x8000 decodes to 1 and differs from the reset value. Going back to
        // 0x0000 must remove the mark again, although the value has just changed.
        setRegVal(control0, 0x8000);
        QCOMPARE(fieldCell("PLCA Control 0", "ENA", RegisterTableWidget::Value)->text(), QStringLiteral("1 (PLCA)"));
        QCOMPARE(text("PLCA Control 0", RegisterTableWidget::Differs), QStringLiteral("\u2260"));
        setRegVal(control0, 0x0000);
        QCOMPARE(text("PLCA Control 0", RegisterTableWidget::Differs), QString());
        QCOMPARE(fieldCell("PLCA Control 0", "ENA", RegisterTableWidget::Value)->text(), QStringLiteral("0 (CSMA/CD)"));

        clearRegVal(control1, QStringLiteral("gone"));
        QCOMPARE(text("PLCA Control 1", RegisterTableWidget::Value), QString());
    }

    void search_data()
    {
        // The rows cover matches by name in any case, by address as displayed, and by part of a
        // field name, which must bring up the register that holds the field.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("name") << "plca control" << QStringList{"PLCA Control 0", "PLCA Control 1"};
        QTest::newRow("address") << "31.0xCA02" << QStringList{"PLCA Control 1"};
        QTest::newRow("field") << "local_node" << QStringList{"PLCA Control 1"};
        QTest::newRow("nothing") << "no such thing" << QStringList{};
    }
    void search()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        // Real key events are sent to the box, so the filter is exercised through its own signals,
        // one character at a time.
        QTest::keyClicks(table->searchBox(), typed);
        QStringList names;
        for (int row = 0; row < table->proxy()->rowCount(); ++row)
            names << table->proxy()->index(row, RegisterTableWidget::Name).data().toString();
        // Compares the order as well as the names; both PLCA registers must stay in the order of
        // the table.
        QCOMPARE(names, shown);
        table->searchBox()->clear();
        QCOMPARE(table->proxy()->rowCount(), registers.size());
    }

    // Load All reads every register but those that a read clears.
    void loadAll()
    {
        QVERIFY2(table->loadAll(), qPrintable(table->lastError()));
        // The two sides must be opposites: a register has a value exactly if reading does not
        // clear it. This works because init() left the registers without values.
        for (const RegPtr& reg : registers)
            QVERIFY2(hasRegVal(reg) != readClearsRegister(*reg), qPrintable(reg->getName()));
        QCOMPARE(regVal(byName("PLCA Control 1")), mmd(31, 0xCA02));
        QCOMPARE(text("PLCA Control 1", RegisterTableWidget::Value), QStringLiteral("0x08FF"));
        QVERIFY(!text("DIO Config", RegisterTableWidget::LastRead).isEmpty());
        QVERIFY(text("MIIM IRQ Status", RegisterTableWidget::LastRead).isEmpty());

        // Asked for, it reads them too.
        table->clearingChoice()->setChecked(true);
        // The second pass includes the clearing registers, so MIIM IRQ Status, left empty by the
        // first, now has a value.
        QVERIFY2(table->loadAll(), qPrintable(table->lastError()));
        QVERIFY(hasRegVal(byName("MIIM IRQ Status")));
        table->clearingChoice()->setChecked(false);

        // A failure ends it with the register that failed.
        QCOMPARE(emulator.control(QStringLiteral("fault status 1 1")), QStringLiteral("ok"));
        QVERIFY(!table->loadAll());
        // With a fault set, the load must stop at the first register of the map, and the error
        // must begin with that register's name, a colon and a blank.
        QVERIFY2(table->lastError().startsWith(registers.first()->getName() + QStringLiteral(": ")),
                 qPrintable(table->lastError()));
    }

    // Load, Save and Copy of a row.
    void rowMenu()
    {
        const RegPtr control1 = byName("PLCA Control 1");
        QMenu* menu = table->contextMenuFor(control1);
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << action->text();
        QCOMPARE(texts, (QStringList{"Load", "Save", "Copy"}));
        QVERIFY(!menu->actions().at(1)->isEnabled());  // nothing to save before a value

        menu->actions().at(0)->trigger();
        // Triggering Load returns before the value has arrived, so the test keeps processing
        // events until it does. The value is the one init() put into the emulator.
        QTRY_VERIFY(hasRegVal(control1));
        QCOMPARE(regVal(control1), 0x08FFu);

        setRegVal(control1, 0x0803);
        // The menu is asked for again now that the register has a value, since Save was disabled
        // in the menu built before.
        menu = table->contextMenuFor(control1);
        menu->actions().at(1)->trigger();
        // Read back through the emulator's control channel and not through the table, which proves
        // that the value reached the device.
        QTRY_COMPARE(mmd(31, 0xCA02), 0x0803u);

        menu->actions().at(2)->trigger();
        // The copy starts with name, address and value, separated by two blanks, followed by an
        // indented line per field. The low byte of 0x0803 gives the 3 checked below.
        QVERIFY2(QApplication::clipboard()->text().startsWith(QStringLiteral("PLCA Control 1  31.0xCA02  0x0803\n")),
                 qPrintable(QApplication::clipboard()->text()));
        QVERIFY(QApplication::clipboard()->text().contains(QStringLiteral("  LOCAL_NODE_ID = 3\n")));
    }

    // The export is the dump document tarvik-cli reads; the comparison marks what differs from it.
    void exportAndCompare()
    {
        const RegPtr control1 = byName("PLCA Control 1");
        const RegPtr dio = byName("DIO Config");
        setRegVal(control1, 0x08FF);
        setRegVal(dio, 0x1234);
        const QString path = dir.filePath(QStringLiteral("table.json"));
        QVERIFY2(table->exportTo(path), qPrintable(table->lastError()));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject document = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(document.value("tool").toString(), QStringLiteral("tarvik-cli"));
        QCOMPARE(document.value("command").toString(), QStringLiteral("dump"));
        QCOMPARE(document.value("format").toInt(), 1);
        QCOMPARE(document.value("registers").toArray().size(), 2);
        // Just the two registers given a value are exported; the others must be listed as skipped,
        // so that the two lists together account for the whole map.
        QCOMPARE(document.value("skipped").toArray().size(), registers.size() - 2);
        const QJsonObject first = document.value("registers").toArray().at(0).toObject();
        // DIO Config comes first although it was set second: the order in the file is not the
        // order in which values arrived. The whole object is compared, so the export has to match
        // registerObject() in every key.
        QCOMPARE(first, registerdump::registerObject(dio, RegisterAddress{false, 0, 18}, 0x1234));

        QString error;
        const std::optional<QList<registerdump::Entry>> entries = registerdump::readFile(path, registers, &error);
        QVERIFY2(entries, qPrintable(error));
        QCOMPARE(entries->size(), 2);

        // The dongle's value moved on: the register differs, in its writable field.
        setRegVal(control1, 0x0801);
        // Compares the values held by the register objects: 0x0801 was only set here, and the
        // emulator still has 0x08FF. DIO Config is equal to its dump and is not listed, but its
        // dump value is shown all the same.
        QVERIFY2(table->compareWith(path), qPrintable(table->lastError()));
        QCOMPARE(table->differingFromDump(), QStringList{"PLCA Control 1"});
        QCOMPARE(text("PLCA Control 1", RegisterTableWidget::Dump), QStringLiteral("0x08FF"));
        QCOMPARE(text("DIO Config", RegisterTableWidget::Dump), QStringLiteral("0x1234"));
        setRegVal(control1, 0x08FF);
        QVERIFY(table->compareWith(path));
        QCOMPARE(table->differingFromDump(), QStringList());

        // A file that is no dump is refused and changes nothing; a file that cannot be written keeps its state.
        QFile other(dir.filePath(QStringLiteral("other.json")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        // Valid JSON with the wrong tool name, so the refusal has to come from checking the
        // content and not from a parse error.
        other.write("{\"tool\":\"other\"}");
        other.close();
        QVERIFY(!table->compareWith(other.fileName()));
        QVERIFY(table->lastError().contains(QStringLiteral("is not a dump")));
        QCOMPARE(text("DIO Config", RegisterTableWidget::Dump), QStringLiteral("0x1234"));
        // The directory "missing" does not exist and the export does not create it, so opening the
        // file fails.
        QVERIFY(!table->exportTo(dir.filePath(QStringLiteral("missing/table.json"))));
        QVERIFY(table->lastError().startsWith(QStringLiteral("Unable to write ")));
    }

    // A watch of a field and a counter: the register's value updates the table with its change marks, the
    // field and the counter are drawn; it stops by itself when the dongle fails.
    void watchAndPlot()
    {
        // With neither a selection nor a counter there is nothing to poll, and the start is
        // refused with a message.
        QVERIFY(!table->startWatch());
        QCOMPARE(table->lastError(), QStringLiteral("Select the registers or fields to watch, or choose a counter"));

        QCOMPARE(emulator.control(QStringLiteral("link 0 up")), QStringLiteral("ok"));
        const int row = rowOf("PLCA Control 1");
        QStandardItem* head = table->model()->item(row, 0);
        int child = 0;
        // Ends only at a match, so the field must exist: past the last row child() returns null.
        while (head->child(child, RegisterTableWidget::Name)->text() != QLatin1String("LOCAL_NODE_ID"))
            ++child;
        // The view shows the proxy, so the item's index must be mapped before it is selected. Only
        // the field's row is selected, not the register's.
        table->view()->selectionModel()->select(table->proxy()->mapFromSource(head->child(child, 0)->index()),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        table->counterChoice()->setCurrentIndex(1);  // TX good frames
        // A short interval lets several samples arrive within the time the waiting checks below
        // allow.
        table->interval()->setValue(50);
        QVERIFY2(table->startWatch(), qPrintable(table->lastError()));
        // One field and one counter make three choices. The field is shown at first, and the
        // counter is at index 2, which is used further down.
        QCOMPARE(table->plotChoice()->count(), 3);
        QCOMPARE(table->plotChoice()->currentText(), QStringLiteral("PLCA Control 1.LOCAL_NODE_ID"));
        QCOMPARE(table->plot()->title(), QStringLiteral("PLCA Control 1.LOCAL_NODE_ID"));

        const RegPtr control1 = byName("PLCA Control 1");
        QTRY_VERIFY(hasRegVal(control1));
        QCOMPARE(regVal(control1), 0x08FFu);
        QTRY_VERIFY(table->plot()->samples().size() >= 2);
        // The plot draws the field and not the register: 255 is the low byte of 0x08FF, which as a
        // whole would be 2303.
        QCOMPARE(table->plot()->samples().last().value, 255.0);

        // Written directly in the emulator, so only the running watch can bring the new value into
        // the table, with its change marks and its next sample of 5.
        QCOMPARE(emulator.control(QStringLiteral("mmd-write 0 31 51714 0x0805")), QStringLiteral("ok"));
        QTRY_COMPARE(text("PLCA Control 1", RegisterTableWidget::Value), QStringLiteral("0x0805"));
        QVERIFY(fieldCell("PLCA Control 1", "LOCAL_NODE_ID", RegisterTableWidget::Value)
                    ->data(RegisterTableWidget::kChangedRole)
                    .toBool());
        QTRY_COMPARE(table->plot()->samples().last().value, 5.0);

        // The counter rises in its plot.
        table->plotChoice()->setCurrentIndex(2);
        QCOMPARE(table->plot()->title(), QStringLiteral("stats.txGoodFrames"));
        // The size is tested first because first() and last() need a list that is not empty, and a
        // rise needs two samples. The check repeats until the counter has moved.
        QTRY_VERIFY(table->plot()->samples().size() >= 2 &&
                    table->plot()->samples().last().value > table->plot()->samples().first().value);
        // Grabbing renders the widget into a pixmap, so the painting code runs with real samples.
        QVERIFY(!table->plot()->grab().isNull());

        // The failing reads must end the watch without a call to stop it. The state label then
        // gives the reason after the fixed beginning.
        QCOMPARE(emulator.control(QStringLiteral("fault status 1 1000")), QStringLiteral("ok"));
        QTRY_VERIFY(!table->watch()->isRunning());
        QVERIFY2(table->watchState()->text().startsWith(QStringLiteral("Watch stopped: ")),
                 qPrintable(table->watchState()->text()));
        QCOMPARE(emulator.control(QStringLiteral("fault clear")), QStringLiteral("ok"));
    }

    // A field with named values is changed by choosing a name; the register then holds the new value, to be
    // saved. Fields without names are not edited here.
    void namedValueChoice()
    {
        const RegPtr control0 = byName("PLCA Control 0");
        // A field is only part of a register, so it cannot be set while the register has no value;
        // the call returns false.
        QVERIFY(!table->setFieldValue(control0, "ENA", 1));  // nothing read yet
        setRegVal(control0, 0x0000);
        // The same item is checked again after the edit, so the table must update its cells in
        // place and not rebuild the row.
        QStandardItem* ena = fieldCell("PLCA Control 0", "ENA", RegisterTableWidget::Value);
        QVERIFY(ena->isEditable());
        QVERIFY(!fieldCell("PLCA Control 1", "LOCAL_NODE_ID", RegisterTableWidget::Value)->isEditable());

        const QModelIndex index = table->proxy()->mapFromSource(ena->index());
        // The cell lies in a child row, so its register is expanded before the editor is opened on
        // it.
        table->view()->expandAll();
        table->view()->edit(index);
        // The editor is created by the view's delegate and can be reached only through its object
        // name.
        auto* combo = table->view()->findChild<QComboBox*>(QStringLiteral("cb_field_value"));
        QVERIFY(combo);
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(0), QStringLiteral("CSMA/CD"));
        QCOMPARE(combo->currentText(), QStringLiteral("CSMA/CD"));
        combo->setCurrentIndex(1);
        // Hands the choice to the delegate directly, as the view does when it commits an editor.
        // The second name stands for 1 in bit 15, so the register goes from 0x0000 to 0x8000
        // without anything being sent to the dongle here.
        table->view()->itemDelegateForColumn(RegisterTableWidget::Value)->setModelData(combo, table->proxy(), index);
        QCOMPARE(regVal(control0), 0x8000u);
        QCOMPARE(ena->text(), QStringLiteral("1 (PLCA)"));

        // ENA is a single bit, so 2 does not fit, and an unknown field name is refused in the same
        // way: both return false.
        QVERIFY(!table->setFieldValue(control0, "ENA", 2));
        QVERIFY(!table->setFieldValue(control0, "NOPE", 0));
        QVERIFY(table->setFieldValue(control0, "ENA", 0));
        QCOMPARE(regVal(control0), 0x0000u);
    }

    // The plot keeps the samples of its span.
    void plotSpan()
    {
        PlotWidget plot;
        plot.setSpan(10);
        const QDateTime start = QDateTime::currentDateTime();
        // The samples lie up to 30 seconds ahead of the clock, so their age must be measured from
        // the newest sample. At 30 with a span of 10, everything before 20 is dropped; the one at
        // exactly 20 stays, which leaves 20 to 30, or 11 samples.
        for (int second = 0; second <= 30; ++second)
            plot.addSample(start.addSecs(second), second);
        QCOMPARE(plot.samples().size(), 11);
        QCOMPARE(plot.samples().first().value, 20.0);
        // The widget was never shown, so it is given a size before it is rendered.
        plot.resize(300, 120);
        QVERIFY(!plot.grab().isNull());
        plot.clear();
        QVERIFY(plot.samples().isEmpty());
    }
};

// Widgets, key events and the clipboard need a full QApplication, which this macro creates.
QTEST_MAIN(TestRegisterTable)
#include "tst_registertable.moc"
