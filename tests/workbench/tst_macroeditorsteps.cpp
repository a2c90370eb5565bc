// The macro editor with the masked compare and the poll step: adding them with the user's gestures, editing
// them and switching operations, refusing what does not fit their records, and their way through the macro
// file (saved, opened again, a failed save that keeps the file as it was).
#include "dialoganswerer.h"
#include "macroeditorfixture.h"
#include "macroscenarios.h"
#include "macros/macro.h"
#include "macros/macroeditwindow.h"
#include "macros/macroloader.h"
#include "settings/config.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

using macrotest::Editor;
using macrotest::fileBytes;
using macrotest::rowTexts;
using scenarios::maskedStep;
using MacroPtr = QSharedPointer<Macro>;

}  // namespace

class TestMacroEditorSteps : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString macroPath() const { return QDir::current().absoluteFilePath(Configuration::get().macro_file()); }
    void writeMacros(const QList<MacroPtr>& macros) { QVERIFY(MacroLoader::saveMacros(macroPath(), macros)); }
    QList<Macro::Data> savedActions() const
    {
        const QList<MacroPtr> macros = MacroLoader::loadMacros(macroPath());
        return macros.isEmpty() ? QList<Macro::Data>() : macros.first()->getConstData();
    }
    static MacroPtr macro(const QList<Macro::Data>& actions)
    {
        auto m = MacroPtr::create();
        m->setName(QStringLiteral("Wait for PLCA"));
        m->setData(actions);
        return m;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir::setCurrent(m_dir.path()));
        QVERIFY(QDir().mkpath(QStringLiteral("config")));
        testsupport::initResources();
    }

    void init() { QFile::remove(macroPath()); }

    // Both steps are offered after the older ones, and each shows the inputs its record has.
    void addingBothSteps()
    {
        writeMacros({macro({})});
        Editor e;
        auto* operation = e.w<QComboBox>("cb_operation");
        QStringList offered;
        for (int i = 0; i < operation->count(); ++i)
            offered << operation->itemText(i);
        QCOMPARE(offered, QStringList({"Read", "Write", "Delay", "Compare masked", "Poll"}));

        e.click("btn_add_action");
        e.pick("cb_operation", QStringLiteral("Compare masked"));
        // A new masked step compares the whole register until the user narrows the mask.
        QCOMPARE(e.value("sb_mask"), 0xFFFF);
        for (const char* visible : {"sb_value", "sb_mask", "sb_address", "cb_clause"})
            QVERIFY2(e.shown(visible), visible);
        for (const char* hidden : {"cb_use_value", "lbl_verify", "sb_timeout", "sb_delay"})
            QVERIFY2(!e.shown(hidden), hidden);
        e.pick("cb_clause", QStringLiteral("Clause 45"));
        e.enter("sb_selector", QStringLiteral("31"));
        e.enter("sb_address", QStringLiteral("0xCA01"));
        e.enter("sb_value", QStringLiteral("0x0005"));
        e.enter("sb_mask", QStringLiteral("255"));
        QCOMPARE(e.w<QSpinBox>("sb_mask")->text(), QStringLiteral("0x00FF"));

        e.click("btn_add_action");
        e.pick("cb_operation", QStringLiteral("Poll"));
        QVERIFY(e.shown("sb_timeout"));
        QCOMPARE(e.value("sb_timeout"), 1000);
        e.pick("cb_clause", QStringLiteral("Clause 45"));
        e.enter("sb_selector", QStringLiteral("0x1F"));
        e.enter("sb_address", QStringLiteral("51713"));
        e.enter("sb_value", QStringLiteral("0x8000"));
        e.enter("sb_mask", QStringLiteral("0x8000"));
        e.enter("sb_timeout", QStringLiteral("2500"));

        const QList<Macro::Data> expected{maskedStep(Macro::CompareMasked, 0x00FF, 0x0005),
                                          maskedStep(Macro::Poll, 0x8000, 0x8000, 2500)};
        QCOMPARE(rowTexts(e.actions), QStringList({"Read at 31.0xCA01 and compare 0x0005 under mask 0x00FF",
                                                   "Poll 31.0xCA01 until 0x8000 under mask 0x8000 within 2500 ms"}));
        e.click("btn_save");
        QCOMPARE(savedActions(), expected);
    }

    // A step from the file shows its record; edits change only what the user changed, and an operation
    // switched keeps the register and the value.
    void editingAndSwitching()
    {
        writeMacros(
            {macro({maskedStep(Macro::Poll, 0x8000, 0x8000, 2500), maskedStep(Macro::CompareMasked, 0x0003, 0x0001)})});
        Editor e;
        Editor::clickRow(e.actions, 0);
        QCOMPARE(e.w<QComboBox>("cb_operation")->currentText(), QStringLiteral("Poll"));
        QCOMPARE(e.value("sb_selector"), 31);
        QCOMPARE(e.value("sb_address"), 0xCA01);
        QCOMPARE(e.value("sb_value"), 0x8000);
        QCOMPARE(e.value("sb_mask"), 0x8000);
        QCOMPARE(e.value("sb_timeout"), 2500);
        e.enter("sb_timeout", QStringLiteral("0x2710"));
        QCOMPARE(e.actions->item(0)->text(),
                 QStringLiteral("Poll 31.0xCA01 until 0x8000 under mask 0x8000 within 10000 ms"));

        Editor::clickRow(e.actions, 1);
        QCOMPARE(e.w<QComboBox>("cb_operation")->currentText(), QStringLiteral("Compare masked"));
        QCOMPARE(e.value("sb_mask"), 0x0003);
        e.pick("cb_operation", QStringLiteral("Poll"));
        QCOMPARE(e.actions->item(1)->text(),
                 QStringLiteral("Poll 31.0xCA01 until 0x0001 under mask 0x0003 within 1000 ms"));
        e.pick("cb_operation", QStringLiteral("Read"));
        QCOMPARE(e.actions->item(1)->text(), QStringLiteral("Read at 31.0xCA01"));
        QVERIFY(e.shown("cb_use_value"));
        QVERIFY(!e.shown("sb_mask"));
        // The older operations back to a masked step: a read's compare value is the value compared.
        e.enter("sb_value", QStringLiteral("0x0002"));
        e.pick("cb_operation", QStringLiteral("Compare masked"));
        QCOMPARE(e.actions->item(1)->text(), QStringLiteral("Read at 31.0xCA01 and compare 0x0002 under mask 0xFFFF"));
        e.pick("cb_operation", QStringLiteral("Delay"));
        QCOMPARE(e.actions->item(1)->text(), QStringLiteral("Delay 0 ms"));

        e.click("btn_save");
        Macro::Data delay;
        delay.setType(Macro::Delay);
        QCOMPARE(savedActions(), QList<Macro::Data>({maskedStep(Macro::Poll, 0x8000, 0x8000, 10000), delay}));
    }

    // The fields take what the records hold and refuse the rest as it is typed: nothing is cut to fit.
    void badInputRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("value");  // what the field then holds
        QTest::addColumn<QString>("text");

        const QString poll = QStringLiteral("Poll 31.0xCA01 until %1 under mask %2 within %3 ms");
        QTest::newRow("mask 0x10000") << "sb_mask"
                                      << "0x10000" << 0x1000 << poll.arg("0x8000", "0x1000", "2500");
        QTest::newRow("mask 65536") << "sb_mask"
                                    << "65536" << 6553 << poll.arg("0x8000", "0x1999", "2500");
        QTest::newRow("value 70000") << "sb_value"
                                     << "70000" << 7000 << poll.arg("0x1B58", "0x8000", "2500");
        QTest::newRow("time-out 65535") << "sb_timeout"
                                        << "65535" << 65535 << poll.arg("0x8000", "0x8000", "65535");
        QTest::newRow("time-out 65536") << "sb_timeout"
                                        << "65536" << 6553 << poll.arg("0x8000", "0x8000", "6553");
        QTest::newRow("time-out negative") << "sb_timeout"
                                           << "-5" << 5 << poll.arg("0x8000", "0x8000", "5");
        QTest::newRow("MMD 32") << "sb_selector"
                                << "32" << 3
                                << QStringLiteral("Poll 3.0xCA01 until 0x8000 under mask 0x8000 within 2500 ms");
    }
    void badInputRefused()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(int, value);
        QFETCH(QString, text);
        writeMacros({macro({maskedStep(Macro::Poll, 0x8000, 0x8000, 2500)})});
        Editor e;
        Editor::clickRow(e.actions, 0);
        e.enter(qPrintable(field), typed);
        QCOMPARE(e.value(qPrintable(field)), value);
        QCOMPARE(e.actions->item(0)->text(), text);
        e.click("btn_save");
        QCOMPARE(savedActions().size(), 1);
        QCOMPARE(Macro::toString(savedActions().first()), text);
    }

    // Saved, opened again and saved unchanged: the same bytes; a Read beside the steps keeps its record.
    void saveAndLoadRoundTrip()
    {
        Macro::Data read;
        read.setSelector(-1);
        read.setAddress(1);
        read.setCompare(true);
        read.setCompareValue(0x0004);
        const QList<Macro::Data> actions{read, maskedStep(Macro::CompareMasked, 0x00FF, 0x0005),
                                         maskedStep(Macro::Poll, 0x8000, 0x8000, 0)};
        writeMacros({macro(actions)});
        const QByteArray before = fileBytes(macroPath());
        {
            Editor e;
            QCOMPARE(rowTexts(e.actions).size(), 3);
            for (int row = 0; row < 3; ++row)
                Editor::clickRow(e.actions, row);
            e.click("btn_save");
        }
        QCOMPARE(fileBytes(macroPath()), before);
        QCOMPARE(savedActions(), actions);
    }

    // A save that fails says so and leaves the file as it was.
    void failedSaveKeepsTheFile()
    {
        writeMacros({macro({maskedStep(Macro::Poll, 0x8000, 0x8000, 2500)})});
        const QByteArray before = fileBytes(macroPath());
        Editor e;
        Editor::clickRow(e.actions, 0);
        e.enter("sb_timeout", QStringLiteral("100"));
        // Writes beyond 8 bytes fail, as on a full disk (for root too): the new file cannot be written.
        struct rlimit previous
        {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = previous;
        limit.rlim_cur = 8;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        const auto lift = [&] {
            ::setrlimit(RLIMIT_FSIZE, &previous);
            std::signal(SIGXFSZ, oldHandler);
        };
        auto restore = qScopeGuard(lift);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unable to write macro file"));
        const QStringList boxes = testsupport::answerMessageBoxes(QStringLiteral("OK"), [&] { e.click("btn_save"); });
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().contains(QStringLiteral("could not be saved")), qPrintable(boxes.first()));
        restore.dismiss();
        lift();
        QCOMPARE(fileBytes(macroPath()), before);
        // The edit is still there to save once the folder takes it.
        QCOMPARE(e.actions->item(0)->text(),
                 QStringLiteral("Poll 31.0xCA01 until 0x8000 under mask 0x8000 within 100 ms"));
    }
};

QTEST_MAIN(TestMacroEditorSteps)
#include "tst_macroeditorsteps.moc"
