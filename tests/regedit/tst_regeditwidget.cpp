// The device register editor against the dongle emulator: the user picks registers of the built-in
// map, reads, edits, writes and reads them all; the emulator's registers show what reached the PHY.
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "settings/config.h"
#include "dongle/adapter.h"
#include "editorfixture.h"
#include "emulatorprocess.h"
#include "base/await.h"
#include "regedit/regeditwidget.h"
#include "registers/fieldvalues.h"
#include "base/numbertext.h"
#include "testsupport.h"
#include "ui/waitprogressdialog.h"

using namespace editortest;

namespace {

// Calls `onRead` on the user-interface thread after every register read that Adapter logs ("PHY read
// reg ..."), that is after each register of a Load All (a Clause 45 register ends with one read).
class ReadHook
{
public:
    explicit ReadHook(std::function<void(int reads)> onRead)
        : m_onRead(std::move(onRead))
    {
        s_self = this;
        m_previous = qInstallMessageHandler(&ReadHook::handler);
    }
    ~ReadHook()
    {
        qInstallMessageHandler(m_previous);
        s_self = nullptr;
    }
    ReadHook(const ReadHook&) = delete;
    ReadHook& operator=(const ReadHook&) = delete;

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        ReadHook* self = s_self;
        if (self && type == QtInfoMsg && message.startsWith(QLatin1String("PHY read reg ")))
            self->m_onRead(++self->m_reads);
        else if (self && self->m_previous && type != QtInfoMsg)
            self->m_previous(type, context, message);
    }

    static inline ReadHook* s_self = nullptr;
    std::function<void(int)> m_onRead;
    QtMessageHandler m_previous = nullptr;
    int m_reads = 0;
};

// Registers whose value changes by itself, by being read (latched and counting bits) or by every
// Clause 45 access (the MMD access registers).
bool isVolatile(const RegPtr& reg)
{
    const QString name = reg->getName();
    return name.contains(QLatin1String("status"), Qt::CaseInsensitive) ||
           name.contains(QLatin1String("collision"), Qt::CaseInsensitive) ||
           name.contains(QLatin1String("jabber"), Qt::CaseInsensitive) || name.startsWith(QLatin1String("MMD ACCESS"));
}

}  // namespace

class TestRegEditWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void buttons();
    void neverReadShowsNotReadAndDefaultIsRemembered();
    void editedValueSurvivesSwitching();
    void saveWritesTheCachedValue();
    void saveWhoseReadBackDiffersFails_data();
    void saveWhoseReadBackDiffersFails();
    void failedReadLeavesNotRead();
    void refusedWriteIsMarkedNotWritten();
    void loadAllShowsItsProgress();
    void loadAllStopsAtTheFirstFailure();
    void loadAllClause45SelectionFailureIsARead();
    void switchOfDongleForgetsEveryValue();
    void readAcrossASwitchIsNotShown();

private:
    unsigned emulatorValue(const RegPtr& reg);
    RegPtr byName(const QString& name) const;
    unsigned shownValue() const { return valueEdit(m_editor, 16)->text().toUInt(nullptr, 16); }
    // No value shown: the three edits empty, the reason under them.
    bool showsNotRead() const;
    QString valueNote() const { return m_editor->findChild<QLabel*>("lbl_value_note")->text(); }
    QPushButton* button(const char* name) const { return child<QPushButton>(m_editor, QLatin1String(name)); }
    WaitProgressDialog* dialog() const;
    bool waitForDialogToClose();

    QTemporaryDir m_dir;
    testsupport::EmulatorProcess m_emulator;
    RegEditWidget* m_editor = nullptr;
};

void TestRegEditWidget::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir::setCurrent(m_dir.path()));
    testsupport::initResources();
    Configuration::get().load();
    QCOMPARE(Configuration::get().registerMapPath(), QStringLiteral(":/register_map.dev"));

    QVERIFY(m_emulator.start());
    Adapter::get().selectDevice(0);
    // The worker runs calls in order: when this one is done, the selection's own calls are too.
    QVERIFY(await(Adapter::get().readRegister(0)).has_value());

    m_editor = new RegEditWidget;
    m_editor->resize(1100, 1400);
    m_editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_editor));
    QCOMPARE(m_editor->getRegisters().size(), 34);
}

void TestRegEditWidget::init()
{
    QCOMPARE(m_emulator.control("fault clear"), QStringLiteral("ok"));
    QCOMPARE(m_emulator.control("trace clear"), QStringLiteral("ok"));
}

void TestRegEditWidget::cleanupTestCase()
{
    delete m_editor;
    Adapter::get().deselectDevice();
    m_emulator.stop();
}

unsigned TestRegEditWidget::emulatorValue(const RegPtr& reg)
{
    const QString reply =
        reg->getAccesssMethod() == RegisterAccessMethod::Clause45
            ? m_emulator.control(QStringLiteral("mmd 0 %1 %2").arg(reg->getSelector()).arg(reg->getAddress()))
            : m_emulator.control(QStringLiteral("phy 0 %1").arg(reg->getAddress()));
    return reply.mid(3).toUInt();
}

RegPtr TestRegEditWidget::byName(const QString& name) const
{
    for (const RegPtr& reg : m_editor->getRegisters())
        if (reg->getName() == name)
            return reg;
    qWarning("No register %s", qPrintable(name));
    return {};
}

WaitProgressDialog* TestRegEditWidget::dialog() const
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<WaitProgressDialog*>(widget))
            return found;
    return nullptr;
}

bool TestRegEditWidget::showsNotRead() const
{
    for (unsigned base : {2u, 10u, 16u})
        if (!valueEdit(m_editor, base)->text().isEmpty())
            return false;
    return valueNote().startsWith(QLatin1String("Not read: "));
}

bool TestRegEditWidget::waitForDialogToClose()
{
    WaitProgressDialog* shown = dialog();
    return shown && QTest::qWaitFor([shown] { return !shown->isVisible(); }, 5000);
}

void TestRegEditWidget::buttons()
{
    // Default, Save, Load from left to right at the right end of the "Register" box.
    auto* controls = child<QHBoxLayout>(m_editor, "hl_register_controls");
    QStringList order;
    bool spacerFirst = controls->itemAt(0)->spacerItem() != nullptr;
    for (int i = 0; i < controls->count(); ++i)
        if (auto* pushButton = qobject_cast<QPushButton*>(controls->itemAt(i)->widget()))
            order << pushButton->text();
    QVERIFY(spacerFirst);
    QCOMPARE(order, (QStringList{"D&efault", "&Save", "&Load"}));

    // "Load All" spans the width under the list.
    auto* grid = child<QGridLayout>(m_editor, "gl_list_controls");
    int row = -1, column = -1, rowSpan = -1, columnSpan = -1;
    grid->getItemPosition(grid->indexOf(button("btn_loadAll")), &row, &column, &rowSpan, &columnSpan);
    QCOMPARE((QList<int>{row, column, rowSpan, columnSpan}), (QList<int>{0, 0, 1, 2}));
    QCOMPARE(button("btn_loadAll")->text(), QStringLiteral("Load &All"));

    // The register buttons follow the selection; Save needs a value, and a register that takes one.
    QVERIFY(clickRegister(m_editor, "PHY IDENTIFIER (2)"));
    QVERIFY(button("btn_load")->isEnabled() && button("btn_default")->isEnabled());
    QVERIFY(!button("btn_save")->isEnabled());
    button("btn_load")->click();
    QVERIFY2(waitForDialogToClose(), "the read did not end");
    QCOMPARE(shownValue(), emulatorValue(byName("PHY IDENTIFIER (2)")));
    QVERIFY(!button("btn_save")->isEnabled());
    QCOMPARE(button("btn_save")->toolTip(), QStringLiteral("The register is read-only."));
    QVERIFY(clickRegister(m_editor, "DIO Config"));
    QVERIFY(!button("btn_save")->isEnabled());
    button("btn_default")->click();
    QVERIFY(button("btn_save")->isEnabled());
    QVERIFY(clickBesideRows(m_editor, "DIO Config"));
    QVERIFY(!button("btn_load")->isEnabled() && !button("btn_save")->isEnabled() &&
            !button("btn_default")->isEnabled());
    QVERIFY(button("btn_loadAll")->isEnabled());
}

void TestRegEditWidget::neverReadShowsNotReadAndDefaultIsRemembered()
{
    QVERIFY(clickRegister(m_editor, "TWEAKS 2"));
    QVERIFY(showsNotRead());
    button("btn_default")->click();
    QCOMPARE(valueEdit(m_editor, 16)->text(), QStringLiteral("0x2CA1"));
    QCOMPARE(valueEdit(m_editor, 2)->text(), QStringLiteral("0010 1100 1010 0001"));
    QVERIFY(valueNote().isEmpty());

    QVERIFY(clickRegister(m_editor, "MIIM IRQ Status"));
    QVERIFY(showsNotRead());
    QVERIFY(clickRegister(m_editor, "TWEAKS 2"));
    QCOMPARE(shownValue(), 0x2CA1u);
    QCOMPARE(regVal(byName("TWEAKS 2")), 0x2CA1u);
    // Nothing reached the PHY.
    QVERIFY(m_emulator.control("trace").mid(2).trimmed().isEmpty());
}

void TestRegEditWidget::editedValueSurvivesSwitching()
{
    QVERIFY(clickRegister(m_editor, "PLCA Control 1"));
    button("btn_load")->click();
    QVERIFY2(waitForDialogToClose(), "the read did not end");
    QCOMPARE(shownValue(), emulatorValue(byName("PLCA Control 1")));
    QCOMPARE(valueEdit(m_editor, 16)->text(), QStringLiteral("0x08FF"));
    QCOMPARE(valueEdit(m_editor, 2)->text(), QStringLiteral("0000 1000 1111 1111"));

    typeValue(valueEdit(m_editor, 16), "804");
    QVERIFY(clickRegister(m_editor, "PLCA Status"));
    QVERIFY(clickRegister(m_editor, "PLCA Control 1"));
    QCOMPARE(shownValue(), 0x0804u);
    // Edited, not written.
    QCOMPARE(emulatorValue(byName("PLCA Control 1")), 0x08FFu);
}

void TestRegEditWidget::saveWritesTheCachedValue()
{
    // The edited value of the test before, written now.
    QVERIFY(clickRegister(m_editor, "PLCA Control 1"));
    QCOMPARE(shownValue(), 0x0804u);
    button("btn_save")->click();
    QVERIFY2(waitForDialogToClose(), "the write did not end");
    QCOMPARE(emulatorValue(byName("PLCA Control 1")), 0x0804u);
    QCOMPARE(shownValue(), 0x0804u);

    // A register never read shows no value and has none to write; the value the user enters is written.
    const RegPtr timer = byName("PLCA TO_TIMER");
    QCOMPARE(emulatorValue(timer), 0x0020u);
    QVERIFY(clickRegister(m_editor, "PLCA TO_TIMER"));
    QVERIFY(showsNotRead());
    QVERIFY(!button("btn_save")->isEnabled());
    m_editor->btn_save_clicked();
    QVERIFY(!dialog()->isVisible());
    QCOMPARE(emulatorValue(timer), 0x0020u);
    typeValue(valueEdit(m_editor, 10), "0");
    QCOMPARE(shownValue(), 0u);
    button("btn_save")->click();
    QVERIFY2(waitForDialogToClose(), "the write did not end");
    QCOMPARE(emulatorValue(timer), 0u);

    // Back to the reset value, so that the other tests see the emulator as it starts.
    typeValue(valueEdit(m_editor, 16), "20");
    button("btn_save")->click();
    QVERIFY2(waitForDialogToClose(), "the write did not end");
    QCOMPARE(emulatorValue(timer), 0x0020u);
}

void TestRegEditWidget::saveWhoseReadBackDiffersFails_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");  // hexadecimal
    // Writable fields whose bit clears itself at once: the register reads back without it.
    QTest::newRow("clause 22, restart bit") << "CONTROL REGISTER (0)"
                                            << "200";
    QTest::newRow("clause 45, PLCA reset bit") << "PLCA Control 0"
                                               << "4000";
}

// "Save" verifies: a register that reads back another value than the one written is a failure,
// reported with both values, never a success.
void TestRegEditWidget::saveWhoseReadBackDiffersFails()
{
    QFETCH(QString, name);
    QFETCH(QString, typed);
    const RegPtr reg = byName(name);
    QVERIFY(reg);
    const unsigned before = emulatorValue(reg);
    const auto restore = qScopeGuard([&] {
        m_emulator.control(
            reg->getAccesssMethod() == RegisterAccessMethod::Clause45
                ? QStringLiteral("mmd-write 0 %1 %2 %3").arg(reg->getSelector()).arg(reg->getAddress()).arg(before)
                : QStringLiteral("phy-write 0 %1 %2").arg(reg->getAddress()).arg(before));
    });

    QVERIFY(clickRegister(m_editor, name));
    typeValue(valueEdit(m_editor, 16), typed);
    const unsigned value = typed.toUInt(nullptr, 16);
    QCOMPARE(shownValue(), value);
    const DialogLog log = answerDialogs({}, [this] {
        button("btn_save")->click();
        QVERIFY2(waitForDialogToClose(), "the write did not end");
        QVERIFY2(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 5000),
                 "the warning was not answered");
    });
    const unsigned after = emulatorValue(reg);
    QVERIFY(after != value);
    QCOMPARE(log.titles, (QStringList{"Error occured"}));
    QCOMPARE(log.messages,
             (QStringList{QStringLiteral("%1 (%2): Writing value 0x%3 failed. Register value: 0x%4")
                              .arg(name, numbertext::registerAddress(accessSelector(*reg), reg->getAddress()))
                              .arg(value, 0, 16)
                              .arg(after, 0, 16)}));
}

void TestRegEditWidget::failedReadLeavesNotRead()
{
    QVERIFY(clickRegister(m_editor, "MIIM IRQ Control"));
    typeValue(valueEdit(m_editor, 16), "15");
    QCOMPARE(shownValue(), 0x15u);
    QVERIFY(button("btn_save")->isEnabled());

    QCOMPARE(m_emulator.control("fault status 1 1"), QStringLiteral("ok"));
    const DialogLog log = answerDialogs({}, [this] {
        button("btn_load")->click();
        QVERIFY2(waitForDialogToClose(), "the read did not end");
        QVERIFY2(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 5000),
                 "the warning was not answered");
    });
    // The box names the register; the old value is gone, marked as not read with the reason.
    QCOMPARE(log.titles, (QStringList{"Error occured"}));
    QVERIFY(!Adapter::get().getErrorMessage().isEmpty());
    QCOMPARE(log.messages,
             (QStringList{QStringLiteral("MIIM IRQ Control (16): %1").arg(Adapter::get().getErrorMessage())}));
    QVERIFY(showsNotRead());
    QCOMPARE(valueNote(), QStringLiteral("Not read: %1").arg(Adapter::get().getErrorMessage()));
    QCOMPARE(valueEdit(m_editor, 16)->toolTip(), valueNote());
    QVERIFY(!hasRegVal(byName("MIIM IRQ Control")));
    QVERIFY(!button("btn_save")->isEnabled());

    // Also after another register and back.
    QVERIFY(clickRegister(m_editor, "DIO Config"));
    QVERIFY(clickRegister(m_editor, "MIIM IRQ Control"));
    QVERIFY(showsNotRead());

    // A read that succeeds shows the value again.
    button("btn_load")->click();
    QVERIFY2(waitForDialogToClose(), "the read did not end");
    QCOMPARE(shownValue(), emulatorValue(byName("MIIM IRQ Control")));
    QVERIFY(valueNote().isEmpty());
}

void TestRegEditWidget::refusedWriteIsMarkedNotWritten()
{
    const RegPtr reg = byName("PLCA Control 1");
    QVERIFY(clickRegister(m_editor, "PLCA Control 1"));
    typeValue(valueEdit(m_editor, 16), "0x0805");

    QCOMPARE(m_emulator.control("fault status 1 1"), QStringLiteral("ok"));
    const DialogLog log = answerDialogs({}, [this] {
        button("btn_save")->click();
        QVERIFY2(waitForDialogToClose(), "the write did not end");
        QVERIFY2(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 5000),
                 "the warning was not answered");
    });
    QCOMPARE(log.titles, (QStringList{"Error occured"}));
    QVERIFY2(log.messages.first().startsWith(QStringLiteral("PLCA Control 1 (31.0xCA02): ")),
             qPrintable(log.messages.first()));
    QVERIFY(emulatorValue(reg) != 0x0805u);
    // What the user entered stays, marked as not on the dongle.
    QCOMPARE(shownValue(), 0x0805u);
    QCOMPARE(regVal(reg), 0x0805u);
    QVERIFY2(valueNote().startsWith(QStringLiteral("Not written: ")), qPrintable(valueNote()));
    QVERIFY(clickRegister(m_editor, "DIO Config"));
    QVERIFY(clickRegister(m_editor, "PLCA Control 1"));
    QVERIFY(valueNote().startsWith(QStringLiteral("Not written: ")));

    // Written at the next try: the mark goes.
    button("btn_save")->click();
    QVERIFY2(waitForDialogToClose(), "the write did not end");
    QCOMPARE(emulatorValue(reg), 0x0805u);
    QVERIFY(valueNote().isEmpty());
    // Back to the reset value for the tests after this one.
    QCOMPARE(m_emulator.control("mmd-write 0 31 51714 0x08FF"), QStringLiteral("ok"));
}

void TestRegEditWidget::loadAllShowsItsProgress()
{
    // Every register but the six that a read clears (latched events, counters).
    const QList<RegPtr> registers = bulkReadRegisters(m_editor->getRegisters(), false);
    const int n = int(registers.size());
    QCOMPARE(n, 28);
    for (const RegPtr& reg : m_editor->getRegisters())
        setRegVal(reg, 0xBEEF);
    QVERIFY(clickRegister(m_editor, "PHY IDENTIFIER (3)"));

    // The label when the dialog appears, then at each register's read.
    // The dialog is built when first needed: it is watched from its first show.
    QStringList shownAtOpen;
    struct ShowWatch : QObject
    {
        QStringList* texts;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Show)
                if (auto* shown = qobject_cast<WaitProgressDialog*>(watched))
                    *texts << shown->labelText();
            return false;
        }
    } watch;
    watch.texts = &shownAtOpen;
    qApp->installEventFilter(&watch);

    WaitProgressDialog* progress = nullptr;
    QStringList labels;
    QList<int> values;
    QList<int> maxima;
    {
        ReadHook hook([&](int) {
            progress = dialog();
            QVERIFY(progress);
            labels << progress->labelText();
            values << progress->value();
            maxima << progress->maximum();
        });
        const DialogLog log = answerDialogs({}, [this] { button("btn_loadAll")->click(); });
        QVERIFY2(log.messages.isEmpty(), qPrintable(log.messages.join("; ")));
    }
    qApp->removeEventFilter(&watch);
    QVERIFY(progress);

    QCOMPARE(shownAtOpen, (QStringList{QStringLiteral("Reading all registers (0 of 28) ...")}));
    QStringList expected;
    QSet<QString> names;
    QCOMPARE(labels.size(), n);
    for (int i = 0; i < n; ++i) {
        const QString prefix = QStringLiteral("Reading register %1 of 28 (").arg(i + 1);
        QVERIFY2(labels[i].startsWith(prefix) && labels[i].endsWith(QLatin1String(") ...")), qPrintable(labels[i]));
        names << labels[i].mid(prefix.size(), labels[i].size() - prefix.size() - 5);
        QCOMPARE(values[i], i);
        QCOMPARE(maxima[i], 28);
    }
    QSet<QString> allNames;
    for (const RegPtr& reg : registers)
        allNames << reg->getName();
    QCOMPARE(names, allNames);

    // Every register holds the PHY's value; the selected one shows it; the dialog is closed and busy again.
    for (const RegPtr& reg : registers) {
        QVERIFY2(regVal(reg) != 0xBEEF, qPrintable(reg->getName()));
        if (!isVolatile(reg))
            QVERIFY2(regVal(reg) == emulatorValue(reg), qPrintable(reg->getName()));
    }
    QCOMPARE(shownValue(), 0x06B1u);
    for (const RegPtr& reg : m_editor->getRegisters()) {
        if (readClearsRegister(*reg))
            QVERIFY2(regVal(reg) == 0xBEEF, qPrintable(reg->getName()));
    }
    QVERIFY(!progress->isVisible());
    QCOMPARE(progress->minimum(), 0);
    QCOMPARE(progress->maximum(), 0);
}

void TestRegEditWidget::loadAllStopsAtTheFirstFailure()
{
    const QList<RegPtr> registers = m_editor->getRegisters();
    for (const RegPtr& reg : registers)
        setRegVal(reg, 0xBEEF);
    QVERIFY(clickBesideRows(m_editor, "PHY IDENTIFIER (3)") || m_editor->getSelectedRegister().isNull());

    WaitProgressDialog* progress = nullptr;
    QStringList readNames;
    QString faultReply;
    DialogLog log;
    {
        // After the second register's read, the next exchange (the third register's first) fails.
        ReadHook hook([&](int reads) {
            progress = dialog();
            QVERIFY(progress);
            readNames << progress->labelText();
            if (reads == 2)
                faultReply = m_emulator.control("fault status 1 1");
        });
        log = answerDialogs({}, [this] { button("btn_loadAll")->click(); });
    }
    QCOMPARE(faultReply, QStringLiteral("ok"));
    QVERIFY(progress);
    QVERIFY(!progress->isVisible());
    QCOMPARE(progress->maximum(), 0);

    // The first two registers have their new values; the third, which failed, has none; the others keep theirs.
    QCOMPARE(readNames.size(), 2);
    int fresh = 0;
    RegPtr failed;
    for (const RegPtr& reg : registers) {
        const bool readFirst = readNames[0].contains(QStringLiteral("(%1)").arg(reg->getName())) ||
                               readNames[1].contains(QStringLiteral("(%1)").arg(reg->getName()));
        if (readFirst) {
            QVERIFY2(regVal(reg) != 0xBEEF, qPrintable(reg->getName()));
            if (!isVolatile(reg))
                QCOMPARE(regVal(reg), emulatorValue(reg));
            ++fresh;
        } else if (!hasRegVal(reg)) {
            QVERIFY2(!failed, qPrintable(reg->getName()));
            failed = reg;
        } else {
            QVERIFY2(regVal(reg) == 0xBEEF, qPrintable(reg->getName()));
        }
    }
    QCOMPARE(fresh, 2);
    QVERIFY(failed);

    // The box names the register that failed, and how many were read.
    QCOMPARE(log.titles, (QStringList{"Error occured"}));
    QCOMPARE(log.messages,
             (QStringList{QStringLiteral("%1 (%2): %3\n2 of 28 registers were read before it.")
                              .arg(failed->getName(),
                                   numbertext::registerAddress(accessSelector(*failed), failed->getAddress()),
                                   Adapter::get().getErrorMessage())}));
}

void TestRegEditWidget::switchOfDongleForgetsEveryValue()
{
    // PLCA Control 1 holds 0x08FF on the first dongle and 0x0807 on the second.
    QCOMPARE(m_emulator.control("mmd-write 0 31 51714 0x08FF"), QStringLiteral("ok"));
    QCOMPARE(m_emulator.control("mmd-write 1 31 51714 0x0807"), QStringLiteral("ok"));
    QVERIFY(clickRegister(m_editor, "PLCA Control 1"));
    button("btn_load")->click();
    QVERIFY2(waitForDialogToClose(), "the read did not end");
    QCOMPARE(shownValue(), 0x08FFu);
    QVERIFY(clickRegister(m_editor, "DIO Config"));
    button("btn_default")->click();
    QVERIFY(hasRegVal(byName("DIO Config")));

    Adapter::get().selectDevice(1);
    auto back = qScopeGuard([] { Adapter::get().selectDevice(0); });
    // Nothing from the first dongle is shown, kept, or can be written to the second.
    for (const RegPtr& reg : m_editor->getRegisters())
        QVERIFY2(!hasRegVal(reg), qPrintable(reg->getName()));
    QVERIFY(showsNotRead());
    QVERIFY(!button("btn_save")->isEnabled());
    QVERIFY(clickRegister(m_editor, "PLCA Control 1"));
    QVERIFY(showsNotRead());
    QVERIFY(!button("btn_save")->isEnabled());

    // Read from the second dongle: its own value. A read that fails there leaves no value either.
    button("btn_load")->click();
    QVERIFY2(waitForDialogToClose(), "the read did not end");
    QCOMPARE(shownValue(), 0x0807u);
    Adapter::get().selectDevice(0);
    QVERIFY(showsNotRead());
    QCOMPARE(m_emulator.control("fault status 1 60"), QStringLiteral("ok"));
    answerDialogs({}, [this] {
        button("btn_load")->click();
        QVERIFY2(waitForDialogToClose(), "the read did not end");
    });
    QCOMPARE(m_emulator.control("fault clear"), QStringLiteral("ok"));
    QVERIFY(showsNotRead());
    QVERIFY(!hasRegVal(byName("PLCA Control 1")));
}

void TestRegEditWidget::readAcrossASwitchIsNotShown()
{
    QVERIFY(clickRegister(m_editor, "PLCA Control 1"));
    // The read is slow; the dongle changes while it runs (as when the list of dongles changes by itself).
    QCOMPARE(m_emulator.control("fault delay 600 1"), QStringLiteral("ok"));
    DialogLog log = answerDialogs({}, [this] {
        button("btn_load")->click();
        QTimer::singleShot(100, [] { Adapter::get().selectDevice(1); });
        QVERIFY2(waitForDialogToClose(), "the read did not end");
        QVERIFY2(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 5000),
                 "the warning was not answered");
    });
    Adapter::get().selectDevice(0);
    QCOMPARE(log.titles, (QStringList{"Error occured"}));
    QCOMPARE(log.messages,
             (QStringList{QStringLiteral("PLCA Control 1 (31.0xCA02): the dongle was switched during the read")}));
    QVERIFY(!hasRegVal(byName("PLCA Control 1")));
    QVERIFY(showsNotRead());
}

// The first Clause 45 register of Load All fails at its first step, the write of the MMD to
// register 13: the warning reports a read that failed.
void TestRegEditWidget::loadAllClause45SelectionFailureIsARead()
{
    const QList<RegPtr> registers = bulkReadRegisters(m_editor->getRegisters(), false);
    qsizetype first = 0;
    while (first < registers.size() && registers[first]->getAccesssMethod() != RegisterAccessMethod::Clause45)
        ++first;
    QVERIFY(first < registers.size());

    QString faultReply;
    DialogLog log;
    {
        const auto plant = [&] { faultReply = m_emulator.control("fault status 1 1"); };
        if (first == 0)
            plant();
        ReadHook hook([&](int reads) {
            if (reads == first)
                plant();
        });
        log = answerDialogs({}, [this] { button("btn_loadAll")->click(); });
    }
    QCOMPARE(faultReply, QStringLiteral("ok"));
    QCOMPARE(log.titles, (QStringList{"Error occured"}));
    QCOMPARE(log.messages,
             (QStringList{
                 QStringLiteral("%1 (%2): Unable to read register due to: Access failed\n%3 of 28 registers were "
                                "read before it.")
                     .arg(registers[first]->getName(), numbertext::registerAddress(accessSelector(*registers[first]),
                                                                                   registers[first]->getAddress()))
                     .arg(first)}));
    // It failed at the selection: the trace ends with the write of register 13.
    const QStringList trace = m_emulator.control("trace").mid(2).split(' ', Qt::SkipEmptyParts);
    QVERIFY(!trace.isEmpty());
    QVERIFY2(trace.last().startsWith(QLatin1String("11:0:13:")), qPrintable(trace.last()));
}

QTEST_MAIN(TestRegEditWidget)
#include "tst_regeditwidget.moc"
