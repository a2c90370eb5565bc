// The MDIO trace offscreen against a private emulator: nothing recorded while it is closed, every access while
// it is open (a Clause 45 access as one row with its four exchanges), filter, pause, clear, save as text.
#include "base/await.h"
#include "base/singleton.h"
#include "dongle/adapter.h"
#include "dongle/mdiotrace.h"
#include "dongle/phyconfig.h"
#include "emulatorprocess.h"
#include "workbench/mdiotracedock.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

// Checks how dongle traffic becomes trace rows, first without a dock by folding raw steps into one
// access, then with the dock in a window. Showing the dock switches the global recording on and
// hiding it switches it off. Accesses made through PhyConfig and Adapter are recorded centrally,
// and the dock collects them into its tree a little later, so tests wait for row counts. Both dock
// tests end with the dock hidden, because recording left on would carry over into the next one.
// The emulator and its preset register are shared by the whole run.
class TestMdioTrace : public QObject
{
    Q_OBJECT

    testsupport::EmulatorProcess emulator{{QStringLiteral("--adapter"), QStringLiteral("0")}};
    QTemporaryDir dir;

    // Cells are gathered in column order, so the result can be indexed with the dock's own column
    // constants.
    static QStringList row(const QTreeWidgetItem* item)
    {
        QStringList cells;
        for (int column = 0; column < MdioTraceDock::ColumnCount; ++column)
            cells << item->text(column);
        return cells;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(emulator.start());
        Adapter::get().selectDevice(0, false);
        QVERIFY(await(Adapter::get().readRegister(0)).has_value());
        // 51714 is 0xCA02. The later Clause 45 reads expect this 0x08FF, and it is set only once,
        // so no test may overwrite it.
        QCOMPARE(emulator.control(QStringLiteral("mmd-write 0 31 51714 0x08FF")), QStringLiteral("ok"));
    }

    void cleanupTestCase()
    {
        // The adapter releases the device before its emulator process ends.
        Adapter::get().deselectDevice();
        emulator.stop();
    }

    void sequences_data()
    {
        QTest::addColumn<QList<mdiotrace::Step>>("steps");
        QTest::addColumn<QString>("access");  // write clause45 mmd reg value ok
        // A step holds write flag, register, value and success. A lone step stays a Clause 22
        // access, with MMD -1 for none.
        QTest::newRow("Clause 22 read") << QList<mdiotrace::Step>{{false, 18, 0x1234, true}} << "R c22 -1 18 0x1234 ok";
        // Register 13 selects MMD 31, register 14 takes the address, and 0x401F (0x4000 plus 31)
        // switches register 14 to data. The fourth step therefore carries the value, and the
        // access is named by the address 0xCA02, which is 51714.
        QTest::newRow("Clause 45 read") << QList<mdiotrace::Step>{{true, 13, 31, true},
                                                                  {true, 14, 0xCA02, true},
                                                                  {true, 13, 0x401F, true},
                                                                  {false, 14, 0x08FF, true}}
                                        << "R c45 31 51714 0x08FF ok";
        // A write after the read in the same selection makes the whole sequence one write. It
        // reports the value written, 0x8100, and not the 0x0100 read before it; 0x08F3 is 2291.
        QTest::newRow("Clause 45 read-modify-write") << QList<mdiotrace::Step>{{true, 13, 3, true},
                                                                               {true, 14, 0x08F3, true},
                                                                               {true, 13, 0x4003, true},
                                                                               {false, 14, 0x0100, true},
                                                                               {true, 14, 0x8100, true}}
                                                     << "W c45 3 2291 0x8100 ok";
        // With the first step failed no address was ever sent, so there is no Clause 45 register
        // to name and the step is shown as the plain write it was.
        QTest::newRow("failed at the selection")
            << QList<mdiotrace::Step>{{true, 13, 31, false}} << "W c22 -1 13 0x001F failed";
    }
    void sequences()
    {
        QFETCH(QList<mdiotrace::Step>, steps);
        QFETCH(QString, access);
        const mdiotrace::Access built = mdiotrace::fromSteps(steps);
        // The number formatting yields lower-case hex digits, and the two replacements cover just
        // the values with letters in the table. A new row with other letters, such as 0xabcd,
        // needs its own replacement or lower-case expected text.
        QCOMPARE(QStringLiteral("%1 %2 %3 %4 0x%5 %6")
                     .arg(built.write ? "W" : "R", built.clause45 ? "c45" : "c22")
                     .arg(built.mmd)
                     .arg(built.reg)
                     .arg(built.value, 4, 16, QLatin1Char('0'))
                     .arg(built.ok ? "ok" : "failed")
                     .replace(QLatin1String("0x08ff"), QLatin1String("0x08FF"))
                     .replace(QLatin1String("0x001f"), QLatin1String("0x001F")),
                 access);
    }

    void recordsOnlyWhileOpen()
    {
        QMainWindow window;
        auto* dock = new MdioTraceDock(&window);
        window.addDockWidget(Qt::BottomDockWidgetArea, dock);
        // Hidden before the window is shown, the dock never becomes visible with it, so recording
        // has not been switched on when the first read is made.
        dock->hide();
        window.show();
        QVERIFY(!mdiotrace::isOn());
        PhyConfig& phy = Singleton<PhyConfig>::get();
        QVERIFY(await(phy.readRegister45(31, 0xCA02)).has_value());
        // The read before this succeeded, so an empty result means it was not recorded, not that
        // it never took place.
        QVERIFY(mdiotrace::takeNew().isEmpty());
        // Never shown: its list is not built yet. Opened from its menu entry it appears whole.
        QVERIFY(!dock->findChild<QTreeWidget*>());
        // Asking for the text must work before the list exists, and gives an empty string.
        QVERIFY(dock->text().isEmpty());

        // The menu action is used in place of show(), so the user's way of opening the dock is
        // what starts the recording.
        dock->toggleViewAction()->trigger();
        QVERIFY(mdiotrace::isOn());
        for (const char* name :
             {"tw_trace", "le_trace_filter", "btn_trace_pause", "btn_trace_clear", "btn_trace_save"}) {
            auto* part = dock->findChild<QWidget*>(QLatin1String(name));
            QVERIFY2(part && part->isVisible(), name);
        }
        QCOMPARE(await(phy.readRegister45(31, 0xCA02)), std::optional<unsigned>(0x08FF));
        QVERIFY(await(phy.writeRegister(18, 0x1234, false)));
        // The rows arrive after the accesses have finished, so the count is waited for. The Clause
        // 45 read counts as one row, which makes two with the write.
        QTRY_COMPARE(dock->list()->topLevelItemCount(), 2);
        const QTreeWidgetItem* read = dock->list()->topLevelItem(0);
        // Column 0 is left out and the last cell is compared with itself, since both differ from
        // run to run; the next check looks at the unit of the duration.
        QCOMPARE(row(read).mid(1), (QStringList{"PHY", "R", "c45", "31", "0xCA02", "0x08FF", "ok", row(read).last()}));
        QVERIFY(row(read).last().endsWith(QLatin1String(" us")));
        QCOMPARE(read->childCount(), 4);
        // The children are the single exchanges in bus order. The five cells from column 2 are
        // direction, clause, MMD, register and value, and the MMD is blank because each exchange
        // is a Clause 22 one.
        QCOMPARE(row(read->child(0)).mid(2, 5), (QStringList{"W", "c22", "", "13", "0x001F"}));
        QCOMPARE(row(read->child(2)).mid(2, 5), (QStringList{"W", "c22", "", "13", "0x401F"}));
        QCOMPARE(row(read->child(3)).mid(2, 5), (QStringList{"R", "c22", "", "14", "0x08FF"}));
        const QTreeWidgetItem* write = dock->list()->topLevelItem(1);
        QCOMPARE(row(write).mid(1, 7), (QStringList{"PHY", "W", "c22", "", "18", "0x1234", "ok"}));
        // A plain Clause 22 access is a single exchange, so it has nothing to unfold.
        QCOMPARE(write->childCount(), 0);

        // A failed access shows its reason.
        QCOMPARE(emulator.control(QStringLiteral("fault status 1 1")), QStringLiteral("ok"));
        QVERIFY(!await(phy.readRegister(18)).has_value());
        QTRY_COMPARE(dock->list()->topLevelItemCount(), 3);
        QVERIFY2(dock->list()->topLevelItem(2)->text(MdioTraceDock::Result).startsWith(QLatin1String("failed: ")),
                 qPrintable(dock->list()->topLevelItem(2)->text(MdioTraceDock::Result)));

        // Filter, save, pause, clear.
        dock->filter()->setText(QStringLiteral("c45"));
        // The filter hides rows and does not remove them, so the indexes stay the same and
        // clearing it brings them all back.
        QVERIFY(!dock->list()->topLevelItem(0)->isHidden());
        QVERIFY(dock->list()->topLevelItem(1)->isHidden());
        const QString text = dock->text();
        // Five lines are the Clause 45 read and its four exchanges; the rows the filter hides are
        // left out of the text.
        QCOMPARE(text.count(QLatin1Char('\n')), 5);
        QVERIFY(text.startsWith(read->text(0) + QStringLiteral("\tPHY\tR\tc45\t31\t0xCA02\t0x08FF\tok\t")));
        const QString path = dir.filePath(QStringLiteral("trace.txt"));
        QVERIFY2(dock->saveTo(path), qPrintable(dock->lastError()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), text);
        // The folder does not exist, so the file cannot be opened; the dock must return false and
        // keep a reason for the user.
        QVERIFY(!dock->saveTo(dir.filePath(QStringLiteral("missing/trace.txt"))));
        QVERIFY(dock->lastError().startsWith(QLatin1String("Unable to write ")));
        dock->filter()->clear();

        dock->pauseButton()->setChecked(true);
        QVERIFY(await(phy.readRegister(18)).has_value());
        // Collecting by hand makes the check firm: without it, an unchanged count could just mean
        // that the dock had not looked for new rows yet.
        dock->collect();
        QCOMPARE(dock->list()->topLevelItemCount(), 3);
        dock->pauseButton()->setChecked(false);
        // The count is checked directly after the click, with no wait, so clearing has to empty
        // the list at once.
        dock->clearButton()->click();
        QCOMPARE(dock->list()->topLevelItemCount(), 0);

        dock->hide();
        QVERIFY(!mdiotrace::isOn());
        // Recording must stop when the dock is hidden again, not only be off before its first
        // opening.
        QVERIFY(await(phy.readRegister(18)).has_value());
        QVERIFY(mdiotrace::takeNew().isEmpty());
    }

    // The other exchanges with the dongle are listed in order among the PHY accesses, each with its kind, what
    // was asked and what was read or written; a failed one with its reason; none while the trace is closed.
    void otherExchanges()
    {
        QMainWindow window;
        auto* dock = new MdioTraceDock(&window);
        window.addDockWidget(Qt::BottomDockWidgetArea, dock);
        dock->hide();
        window.show();
        Adapter& adapter = Adapter::get();
        QVERIFY(await(adapter.getStatistics()).has_value());
        QVERIFY(await(adapter.setLinkState(true)));
        // Both calls above succeeded with the dock closed, so exchanges other than PHY accesses
        // are held back in the same way.
        QVERIFY(mdiotrace::takeNew().isEmpty());

        dock->show();
        QVERIFY(await(adapter.getStatistics()).has_value());
        QVERIFY(await(adapter.setLinkState(false)));
        QVERIFY(await(adapter.readRegister(18)).has_value());
        // The link is brought up again so that the emulator is left as it was; this also gives the
        // second link row.
        QVERIFY(await(adapter.setLinkState(true)));
        QVERIFY(await(adapter.getDriverVersion()).has_value());
        QCOMPARE(await(adapter.getDeviceName(-1)), std::optional<QString>(QStringLiteral("Ethernet 2")));
        QVERIFY(await(adapter.getDevices()).has_value());
        // The fault hits the statistics call that follows. The later calls have to succeed without
        // it being cleared.
        QCOMPARE(emulator.control(QStringLiteral("fault status 1 1")), QStringLiteral("ok"));
        QVERIFY(!await(adapter.getStatistics()).has_value());
        // This call first asks for the connection name, which is the last driver row expected
        // below, and then handles the options. Its rows therefore come after all the others.
        const Adapter::PowerSavingReport report = await(adapter.disablePowerSaving());
        QVERIFY2(report.failures.isEmpty() && report.unchecked.isEmpty(), qPrintable(report.failures.join("; ")));

        // Kind, R/W, call, data, result; the PHY read as its own row between them.
        const QList<QStringList> expected{
            {"statistics", "R", "counters"},
            {"link", "W", "link down", "down", "ok"},
            {"PHY", "R", "18"},
            {"link", "W", "link up", "up", "ok"},
            {"driver", "R", "version"},
            {"driver", "R", "connection name", "Ethernet 2", "ok"},
            {"devices", "R", "dongles", "0", "ok"},
            {"statistics", "R", "counters", "", "failed: Access failed"},
            {"driver", "R", "connection name", "Ethernet 2", "ok"},
        };
        // The power-saving options: each read, and turned off and read back where it was on.
        QStringList wanted;
        // An option found on takes three rows (read on, write off, read back off), and one already
        // off takes a single read. Two options give 2 to 6 rows, so the total is 11 to 15,
        // depending on what the report says was turned off.
        for (const QString& option : {QStringLiteral("Sleep PHY on inactive"), QStringLiteral("Selective Suspend")}) {
            if (report.turnedOff.contains(option))
                wanted << "R " + option + " on"
                       << "W " + option + " off"
                       << "R " + option + " off";
            else
                wanted << "R " + option + " off";
        }
        // The dock takes the new rows in batches: wait for all of them, not for the first batch.
        QTRY_COMPARE(dock->list()->topLevelItemCount(), expected.size() + wanted.size());
        for (int i = 0; i < expected.size(); ++i) {
            const QStringList cells = row(dock->list()->topLevelItem(i));
            const QStringList shown{cells[MdioTraceDock::Exchange], cells[MdioTraceDock::ReadWrite],
                                    cells[MdioTraceDock::Register], cells[MdioTraceDock::Value],
                                    cells[MdioTraceDock::Result]};
            // Only as many cells are compared as the expected row lists, so rows with changing
            // data, such as the counters, stop before the value.
            QCOMPARE(shown.mid(0, expected[i].size()), expected[i]);
            QVERIFY(cells[MdioTraceDock::Duration].endsWith(QLatin1String(" us")));
            // None of these rows has children; the PHY read among them is a Clause 22 one.
            QCOMPARE(dock->list()->topLevelItem(i)->childCount(), 0);
        }
        // The counters change with traffic, so just the start of their text is fixed.
        QVERIFY(row(dock->list()->topLevelItem(0))[MdioTraceDock::Value].startsWith(QLatin1String("tx good ")));
        QStringList power;
        // The rows after the fixed ones must all be power-saving rows; each is joined into the
        // form used for the wanted list, such as "R Selective Suspend off".
        for (int i = expected.size(); i < dock->list()->topLevelItemCount(); ++i) {
            const QStringList cells = row(dock->list()->topLevelItem(i));
            QCOMPARE(cells[MdioTraceDock::Exchange], QStringLiteral("power saving"));
            power << cells[MdioTraceDock::ReadWrite] + " " + cells[MdioTraceDock::Register] + " " +
                         cells[MdioTraceDock::Value];
        }
        QCOMPARE(power, wanted);

        // Filtered by kind.
        dock->filter()->setText(QStringLiteral("link"));
        // Link down and link up match, one line each.
        QCOMPARE(dock->text().count(QLatin1Char('\n')), 2);
        dock->filter()->clear();
        dock->hide();
    }
};

// The dock is a widget, so this test needs the full application object and not the one without a
// GUI.
QTEST_MAIN(TestMdioTrace)
#include "tst_mdiotrace.moc"
