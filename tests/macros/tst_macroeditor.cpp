/*
 * Drives the macro editor through its real widgets and checks both what the user sees and what
 * ends up in the macro file. A typical test writes a macro file, opens an Editor on it, clicks and
 * types, compares the row texts, presses "btn_save" and loads the file again through MacroLoader.
 * The file must be written before the Editor is constructed. Its path comes from Configuration and
 * is resolved against a temporary working directory that initTestCase sets; init removes the file
 * before each test and data row. Windows that close during a test are deleted later by Qt, so the
 * tests flush deferred deletes before they expect a QPointer to be null.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSplitter>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>

#include "settings/appsettings.h"
#include "settings/config.h"
#include "macros/macro.h"
#include "macros/macroeditwindow.h"
#include "macros/macroloader.h"
#include "regedit/registerlistwidget.h"
#include "regedit/registerselectorwidget.h"
#include "regedit/registervaluedisplay.h"
#include "dialoganswerer.h"
#include "macroeditorfixture.h"
#include "macroscenarios.h"
#include "testsupport.h"
#include "ui/homewidget.h"
#include "ui/mainwindow.h"

using MacroPtr = QSharedPointer<Macro>;

// Compared as a whole with the text of the message box, so a change of wording in the editor has
// to be repeated here.
const QString kSaveQuestion = QStringLiteral("Save changes to the macros?");
using Actions = QList<Macro::Data>;

namespace {

// A selector of -1 makes a Clause 22 access, shown without an MMD: read(-1, 13) gives "Read at
// 13", while read(31, 51713) gives "Read at 31.0xCA01". The expected value is stored even when
// compare is false.
Macro::Data read(qint32 selector, quint16 address, bool compare = false, quint16 expected = 0)
{
    Macro::Data data;
    data.setType(Macro::Read);
    data.setSelector(selector);
    data.setAddress(address);
    data.setCompare(compare);
    data.setCompareValue(expected);
    return data;
}

using scenarios::delay;
using scenarios::write;

// An empty action list is a valid start: several tests write such a macro and then add their
// action through the editor, so that row 0 is the action under test.
MacroPtr makeMacro(const QString& name, const Actions& actions)
{
    auto macro = MacroPtr::create();
    macro->setName(name);
    macro->setData(actions);
    return macro;
}

// Uses the same wording as the editor's rows, so actions loaded from the file can be compared with
// the strings that rowTexts is checked against.
QStringList texts(const Actions& actions)
{
    QStringList list;
    for (const Macro::Data& action : actions)
        list << Macro::toString(action);
    return list;
}

using macrotest::child;
using macrotest::Editor;
using macrotest::fileBytes;
using macrotest::rowTexts;
using testsupport::dropAt;

// The "Select register" window the editor opened, or null.
ResizeableWindow* selectorWindow(const Editor& e)
{
    // The title picks out the register window among the editor's ResizeableWindow descendants.
    // That window deletes itself on closing, so callers hold the result in a QPointer.
    for (auto* window : e.window->findChildren<ResizeableWindow*>()) {
        if (window->windowTitle() == QStringLiteral("Select register"))
            return window;
    }
    return nullptr;
}

// Clicks the register `name` in the selector's grouped list, scrolled into view first.
void pickRegister(RegisterSelectorWidget* picker, const QString& name)
{
    // The registers sit in lists inside a list: the picker has one ListWidget per group, and
    // RegisterListWidget holds those groups as its rows. Both the group and the row within it are
    // needed for the click.
    QListWidget* groupList = nullptr;
    int row = -1;
    for (auto* list : picker->findChildren<ListWidget*>()) {
        // The row < 0 condition ends the search at the first match; the remaining lists are still
        // visited, but their loops stop at once. The text must match exactly, including a suffix
        // such as "(2)".
        for (int i = 0; i < list->count() && row < 0; ++i) {
            if (list->item(i)->text() == name) {
                groupList = list;
                row = i;
            }
        }
    }
    // A failing check returns from this helper only. The calling test is marked as failed but
    // carries on with its next statement.
    QVERIFY2(groupList, qPrintable("no register " + name + " in the map"));
    // Scrolling happens in the outer list, so the group found above is mapped back to its outer
    // row through listAt, and that row is brought into view before the click.
    auto* registers = child<RegisterListWidget>(picker, "list_registers");
    for (int outer = 0; outer < registers->count(); ++outer) {
        if (registers->listAt(outer) == groupList)
            registers->scrollToItem(registers->item(outer));
    }
    Editor::clickRow(groupList, row);
}

// Types a number into the selector's DEC field and presses Return.
void typeDecimal(RegisterSelectorWidget* picker, const QString& typed)
{
    // The field is recognised by its form label, not by an object name. A display without a
    // QFormLayout gives no label and is passed over.
    QLineEdit* decimal = nullptr;
    for (auto* display : picker->findChildren<RegisterValueDisplay*>()) {
        auto* layout = qobject_cast<QFormLayout*>(display->layout());
        for (auto* edit : display->findChildren<QLineEdit*>()) {
            auto* label = qobject_cast<QLabel*>(layout ? layout->labelForField(edit) : nullptr);
            if (label && label->text() == QStringLiteral("DEC"))
                decimal = edit;
        }
    }
    QVERIFY2(decimal, "no DEC field in the selector");
    Editor::typeInto(decimal, typed);
    QTest::keyClick(decimal, Qt::Key_Return);
}

// Until the returned guard goes, the configured macro file sits below a plain file and cannot be written.
auto unwritableMacroFile()
{
    // A plain file takes the name that the configured path uses as a folder.
    // "not-a-folder/macros.mcr" can then be neither opened nor created, without any need to change
    // permissions.
    QFile blocker(QDir::current().absoluteFilePath(QStringLiteral("not-a-folder")));
    // QVERIFY cannot be used here because it returns without a value and this function must return
    // a guard. Stopping the run also keeps a test from going on with a path that might be
    // writable.
    if (!blocker.open(QIODevice::WriteOnly))
        qFatal("Cannot create %s", qPrintable(blocker.fileName()));
    blocker.close();
    // Captured by value below, because the guard runs long after this function has returned.
    const QString original = Configuration::get().macro_file();
    Configuration::get().set_macro_file(QStringLiteral("not-a-folder/macros.mcr"));
    // The caller has to keep the guard in a named variable: a discarded result would be destroyed
    // at once and put the old path back before the test used the blocked one.
    return qScopeGuard([original] { Configuration::get().set_macro_file(original); });
}

}  // namespace

// The tests keep no window between them, but they do share the temporary working directory, the
// Configuration singleton and the stored settings. A test that changes the configured path must
// restore it, or the tests after it read and write the wrong file.
class TestMacroEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void form();
    void opensWithTheLastMacro();
    void withoutMacrosTheRightSideStaysDisabled();
    void createWriteActionAndSave();
    void delayAction();
    void visibilityRules_data();
    void visibilityRules();
    void switchingActionsKeepsTheirSelectors();
    void switchingOperationShowsTheRecord();
    void registerFromTheSelector_data();
    void registerFromTheSelector();
    void fieldFromTheSelector_data();
    void fieldFromTheSelector();
    void escapeClosesTheSelectorWindow();
    void dragReordersActionsAndMacros();
    void workingCopiesFollowMacroSwitches();
    void removingRows();
    void exitWithoutSaveLeavesTheFile();
    void numberFieldsTakeOnlyWhatFits_data();
    void numberFieldsTakeOnlyWhatFits();
    void closingAsksAboutUnsavedChanges_data();
    void closingAsksAboutUnsavedChanges();
    void closingWithAFailedSaveStaysOpen();
    void removingAnUnsavedMacroAsks();
    void saveFailureIsReported();
    void toolsMenuOpensTheEditor();

private:
    // Asks Configuration on each call, so it follows a changed path: while the guard of
    // unwritableMacroFile lives, this names the blocked file.
    QString macroPath() const { return QDir::current().absoluteFilePath(Configuration::get().macro_file()); }
    // Replaces the file's content and fails the test if saving does not succeed. An editor that is
    // already open was filled from the earlier content, so call this first.
    void writeMacros(const QList<MacroPtr>& macros) { QVERIFY(MacroLoader::saveMacros(macroPath(), macros)); }
    // Loads the file anew on each call and returns fresh objects. Compare names, ids or action
    // texts, not pointers, with macros made in the test.
    QList<MacroPtr> savedMacros() const { return MacroLoader::loadMacros(macroPath()); }

    // Serves as the working directory for the whole run and is removed together with the test
    // object.
    QTemporaryDir m_dir;
};

void TestMacroEditor::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // From here on, relative paths such as the configured macro file resolve inside the temporary
    // folder, so the tests leave the real working directory alone.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    // Has to follow setCurrent, since the relative path would otherwise create the folder in the
    // directory the test was started from.
    QVERIFY(QDir().mkpath(QStringLiteral("config")));
    testsupport::initResources();
}

void TestMacroEditor::init()
{
    // The result is ignored because a missing file is normal here, as before the first test.
    // Without the removal, macros saved by one test would show up in the editor of the next.
    QFile::remove(macroPath());
}

void TestMacroEditor::form()
{
    Editor e;
    QCOMPARE(e.window->windowTitle(), QStringLiteral("Edit Macros"));
    QCOMPARE(e.window->windowModality(), Qt::WindowModal);
    QVERIFY(e.window->testAttribute(Qt::WA_DeleteOnClose));
    // A collapsible splitter would let the user drag one side down to nothing.
    QVERIFY(!e.w<QSplitter>("splitter")->childrenCollapsible());
    QCOMPARE(e.macros->dragDropMode(), QAbstractItemView::InternalMove);
    QCOMPARE(e.actions->dragDropMode(), QAbstractItemView::InternalMove);
    QVERIFY(!e.actions->dragDropOverwriteMode());
    QVERIFY(e.actions->wordWrap());
    QCOMPARE(e.macros->font().pointSize(), 15);
    // The lists are looked up by their base type, so the casts make sure that the form really
    // built them as FixedListWidget.
    QVERIFY(qobject_cast<FixedListWidget*>(e.macros) && qobject_cast<FixedListWidget*>(e.actions));

    auto* operation = e.w<QComboBox>("cb_operation");
    // The five entries are those of Macro::operations() and Macro::fileOperations() together, and
    // the loop below checks that each one carries its enum value. A new operation needs its name
    // added here as well.
    QCOMPARE(operation->count(), 5);
    QCOMPARE(QStringList({operation->itemText(0), operation->itemText(1), operation->itemText(2),
                          operation->itemText(3), operation->itemText(4)}),
             QStringList({"Read", "Write", "Delay", "Compare masked", "Poll"}));
    // Each item carries its operation.
    for (const Macro::OperationInfo& info : Macro::operations() + Macro::fileOperations())
        QCOMPARE(operation->itemData(operation->findText(info.name)).toInt(), int(info.operation));
    auto* clause = e.w<QComboBox>("cb_clause");
    QCOMPARE(clause->count(), 2);
    QCOMPARE(clause->itemText(0), QStringLiteral("Clause 22"));
    QCOMPARE(clause->itemText(1), QStringLiteral("Clause 45"));
    // The item data, not the position, ties an entry to the access method, so both are pinned
    // down.
    QCOMPARE(clause->itemData(0).toInt(), static_cast<int>(RegisterAccessMethod::Clause22));
    QCOMPARE(clause->itemData(1).toInt(), static_cast<int>(RegisterAccessMethod::Clause45));

    // The trailing spaces belong to the label texts and are compared too; trimming them in the
    // form breaks these checks.
    QCOMPARE(e.w<QLabel>("label")->text(), QStringLiteral("Action            "));
    QCOMPARE(e.w<QLabel>("label_9")->text(), QStringLiteral("Access           "));
    QCOMPARE(e.w<QLabel>("label_7")->text(), QStringLiteral("Delay ms       "));
    QCOMPARE(e.w<QLineEdit>("le_name")->placeholderText(), QStringLiteral("Macro Name"));
    // The fields hold what a macro action holds: an MMD up to 31, values of 16 bits, a Clause 45 address of
    // 16 bits and a Clause 22 register number of 5.
    QCOMPARE(e.w<QSpinBox>("sb_selector")->maximum(), 31);
    QCOMPARE(e.w<QSpinBox>("sb_value")->maximum(), 65535);
    // The limit follows the clause chosen at start: index 1 is Clause 45 with 16 bits (65535),
    // index 0 is Clause 22 with five bits (31).
    QCOMPARE(e.w<QSpinBox>("sb_address")->maximum(), clause->currentIndex() == 1 ? 65535 : 31);
    QCOMPARE(e.w<QSpinBox>("sb_delay")->maximum(), 999999999);

    auto* select = e.w<QPushButton>("pb_select");
    QCOMPARE(select->toolTip(), QStringLiteral("Select register"));
    QVERIFY(select->text().isEmpty());
    QCOMPARE(select->size(), QSize(25, 25));
    QCOMPARE(e.w<QPushButton>("btn_save")->text(), QStringLiteral("Save"));

    auto* file = e.w<QMenu>("menuFIle");
    QCOMPARE(file->title(), QStringLiteral("File"));
    QCOMPARE(file->actions().size(), 1);
    QCOMPARE(file->actions().first()->objectName(), QStringLiteral("actionClose"));
    QCOMPARE(file->actions().first()->text(), QStringLiteral("Exit"));
    // These three exist in the window although the File menu holds just "Exit", so they are looked
    // up by object name rather than through the menu.
    for (const char* action : {"actionLoad", "actionSave", "actionSave_as"})
        QVERIFY(e.window->findChild<QAction*>(QString::fromLatin1(action)));
}

void TestMacroEditor::opensWithTheLastMacro()
{
    const Actions first{read(-1, 1)};
    // 51713 is 0xCA01, so the first action has to read "Write 0x0001 to 31.0xCA01 and verify".
    const Actions last{write(31, 51713, 1, true), delay(100)};
    writeMacros({makeMacro("First", first), makeMacro("Last", last)});

    Editor e;
    QCOMPARE(rowTexts(e.macros), QStringList({"First", "Last"}));
    // The editor starts on the last macro in the file, row 1 of 2. Other tests rely on this when
    // they edit without clicking a macro first.
    QCOMPARE(e.macros->currentRow(), 1);
    QCOMPARE(e.w<QLineEdit>("le_name")->text(), QStringLiteral("Last"));
    QCOMPARE(rowTexts(e.actions), QStringList({"Write 0x0001 to 31.0xCA01 and verify", "Delay 100 ms"}));
    // Opening a macro selects none of its actions, which is why the action's own widgets are still
    // disabled below.
    QCOMPARE(e.actions->currentRow(), -1);
    for (const char* enabled : {"gb_actions", "gb_config", "le_name", "pb_macros_remove", "btn_add_action"})
        QVERIFY2(e.w(enabled)->isEnabled(), enabled);
    // No action is selected yet.
    for (const char* disabled : {"pb_delete", "frm_action_data", "pb_select"})
        QVERIFY2(!e.w(disabled)->isEnabled(), disabled);

    // Going to another macro has to replace both the name and the action rows.
    Editor::clickRow(e.macros, 0);
    QCOMPARE(e.w<QLineEdit>("le_name")->text(), QStringLiteral("First"));
    QCOMPARE(rowTexts(e.actions), QStringList({"Read at 1"}));
}

void TestMacroEditor::withoutMacrosTheRightSideStaysDisabled()
{
    // A missing file and a file without macros both open an empty editor.
    for (const bool fileExists : {false, true}) {
        // The round without a file has to come first: saving an empty list creates the file, and
        // init does not run again between the two rounds.
        if (fileExists)
            writeMacros({});
        // Makes sure that the round tests what it claims to, in particular that an empty list
        // really leaves a file behind.
        QCOMPARE(QFile::exists(macroPath()), fileExists);
        Editor e;
        QCOMPARE(e.macros->count(), 0);
        for (const char* disabled : {"gb_actions", "gb_config", "le_name", "pb_macros_remove"})
            QVERIFY2(!e.w(disabled)->isEnabled(), disabled);
        // Creating a macro is the way out of the empty state, so this button has to stay usable.
        QVERIFY(e.w("btn_create")->isEnabled());
        // Clicking into the empty lists changes nothing.
        QTest::mouseClick(e.macros->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        // A click into an empty list must not count as choosing a macro.
        QVERIFY(!e.w("gb_actions")->isEnabled());
    }
}

void TestMacroEditor::createWriteActionAndSave()
{
    Editor e;
    // The spy is connected before any editing, so a signal sent too early would be counted by the
    // isEmpty check further down.
    QSignalSpy saved(e.window.data(), &MacroEditWindow::saved);

    e.click("btn_create");
    // The new macro is selected at once, so its name can be edited without another click.
    QCOMPARE(rowTexts(e.macros), QStringList({"New Macro"}));
    QCOMPARE(e.w<QLineEdit>("le_name")->text(), QStringLiteral("New Macro"));
    QVERIFY(e.w("gb_actions")->isEnabled());

    e.type("le_name", "Init");
    // The list row follows the name field while typing, before anything is saved.
    QCOMPARE(e.macros->item(0)->text(), QStringLiteral("Init"));

    e.click("btn_add_action");
    QCOMPARE(e.actions->currentRow(), 0);
    // A new action is a Read through Clause 45 with selector 0 and address 0, hence "0.0x0000" and
    // not plain "0".
    QCOMPARE(rowTexts(e.actions), QStringList({"Read at 0.0x0000"}));
    QVERIFY(e.w("frm_action_data")->isEnabled());

    e.choose("cb_operation", "Write");
    // Choosing Clause 22 turns the selector into -1, which removes the "0." prefix from the row
    // text. The saved record is checked for that value below.
    e.choose("cb_clause", "Clause 22");
    e.type("sb_address", "0");
    e.type("sb_value", "512");
    // One check box serves two meanings: verify for a Write and compare for a Read.
    e.toggle("cb_use_value");
    QVERIFY(e.w<QCheckBox>("cb_use_value")->isChecked());
    // The typed 512 appears in hex as 0x0200, while the Clause 22 register number stays decimal.
    QCOMPARE(e.actions->item(0)->text(), QStringLiteral("Write 0x0200 to 0 and verify"));

    QVERIFY(saved.isEmpty());
    // Edits live in the window until Save; no file may appear before that.
    QVERIFY(!QFile::exists(macroPath()));
    e.click("btn_save");
    QCOMPARE(saved.size(), 1);
    // Saving keeps the editor open, unlike choosing Save in the question on closing.
    QVERIFY(e.window->isVisible());

    const QList<MacroPtr> macros = savedMacros();
    QCOMPARE(macros.size(), 1);
    QCOMPARE(macros[0]->getName(), QStringLiteral("Init"));
    QCOMPARE(macros[0]->getConstData().size(), 1);
    const Macro::Data action = macros[0]->getConstData().first();
    QCOMPARE(action.type(), qint32(Macro::Write));
    QCOMPARE(action.address(), quint16(0));
    QCOMPARE(action.selector(), -1);
    QCOMPARE(action.value(), quint16(512));
    QVERIFY(action.verify());
    // The whole record: 01000000 0000 0000 ffffffff 0002 01 00
    QCOMPARE(action.toBytes().toHex(), QByteArray("0100000000000000ffffffff00020100"));
}

void TestMacroEditor::delayAction()
{
    writeMacros({makeMacro("Wait", {})});
    Editor e;
    e.click("btn_add_action");
    e.choose("cb_operation", "Delay");
    e.type("sb_delay", "250");
    QCOMPARE(e.actions->item(0)->text(), QStringLiteral("Delay 250 ms"));
    e.click("btn_save");

    // Loading the file shows that the delay was stored in the action and not just displayed in the
    // row.
    const Actions saved = savedMacros().value(0)->getConstData();
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved[0].type(), qint32(Macro::Delay));
    QCOMPARE(saved[0].delay(), quint32(250));
}

// The rules behind the rows: a Read shows its value row only while comparing, a Write shows it
// regardless of the check box, and the selector row belongs to Clause 45. The check box label is
// "Compare" for a Read and "Verify" for a Write.
void TestMacroEditor::visibilityRules_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("clause");
    QTest::addColumn<bool>("checked");
    // Expected: register frame (with pb_select), delay frame, value row, selector row, row 4 label.
    QTest::addColumn<bool>("registerShown");
    QTest::addColumn<bool>("delayShown");
    QTest::addColumn<bool>("valueShown");
    QTest::addColumn<bool>("selectorShown");
    QTest::addColumn<QString>("checkLabel");

    QTest::newRow("Read C22") << "Read"
                              << "Clause 22" << false << true << false << false << false << "Compare";
    QTest::newRow("Read C22 compare") << "Read"
                                      << "Clause 22" << true << true << false << true << false << "Compare";
    QTest::newRow("Read C45") << "Read"
                              << "Clause 45" << false << true << false << false << true << "Compare";
    QTest::newRow("Read C45 compare") << "Read"
                                      << "Clause 45" << true << true << false << true << true << "Compare";
    QTest::newRow("Write C22") << "Write"
                               << "Clause 22" << false << true << false << true << false << "Verify";
    QTest::newRow("Write C45 verify") << "Write"
                                      << "Clause 45" << true << true << false << true << true << "Verify";
    // A Delay hides the whole register frame. The test then skips the value, selector and label
    // columns, so their cells in this row have no effect.
    QTest::newRow("Delay") << "Delay"
                           << "Clause 45" << false << false << true << false << true << "Verify";
}

void TestMacroEditor::visibilityRules()
{
    QFETCH(QString, operation);
    QFETCH(QString, clause);
    QFETCH(bool, checked);
    QFETCH(bool, registerShown);
    QFETCH(bool, delayShown);
    QFETCH(bool, valueShown);
    QFETCH(bool, selectorShown);
    QFETCH(QString, checkLabel);

    writeMacros({makeMacro("M", {})});
    Editor e;
    // The macro starts without actions, so the added one is row 0 and is already selected.
    e.addAction(operation, clause, checked);
    QCOMPARE(e.w<QCheckBox>("cb_use_value")->isChecked(), checked);

    QCOMPARE(e.shown("frm_register"), registerShown);
    QCOMPARE(e.shown("pb_select"), registerShown);
    QCOMPARE(e.shown("frm_delay"), delayShown);
    // With the register frame hidden, the rows inside it are not on screen either, so they are
    // checked only while the frame is shown.
    if (registerShown) {
        QCOMPARE(e.shown("lbl_value"), valueShown);
        QCOMPARE(e.shown("sb_value"), valueShown);
        QCOMPARE(e.shown("lbl_selector"), selectorShown);
        QCOMPARE(e.shown("sb_selector"), selectorShown);
        QCOMPARE(e.w<QLabel>("lbl_verify")->text(), checkLabel);
    }

    // The rules also hold after the action is shown again.
    Editor::clickRow(e.actions, 0);
    // The new action takes over the selection and fills the widgets with its defaults. The click
    // back to row 0 must then rebuild the layout from the stored action and not from what the
    // widgets last showed.
    e.click("btn_add_action");
    Editor::clickRow(e.actions, 0);
    QCOMPARE(e.shown("frm_register"), registerShown);
    QCOMPARE(e.shown("frm_delay"), delayShown);
    if (registerShown) {
        QCOMPARE(e.shown("sb_value"), valueShown);
        QCOMPARE(e.shown("sb_selector"), selectorShown);
    }
}

void TestMacroEditor::switchingActionsKeepsTheirSelectors()
{
    writeMacros({makeMacro("M", {read(-1, 13), read(31, 51713), write(3, 7, 1)})});
    Editor e;
    auto* selector = e.w<QSpinBox>("sb_selector");
    auto* clause = e.w<QComboBox>("cb_clause");

    // The second round comes back to the Clause 22 action right after Clause 45 ones. A selector
    // left over in the spin box from another action would show up there.
    for (int round = 0; round < 2; ++round) {
        Editor::clickRow(e.actions, 0);
        QCOMPARE(clause->currentText(), QStringLiteral("Clause 22"));
        QVERIFY(!e.shown("sb_selector"));
        Editor::clickRow(e.actions, 1);
        QCOMPARE(clause->currentText(), QStringLiteral("Clause 45"));
        QVERIFY(e.shown("sb_selector"));
        QCOMPARE(selector->value(), 31);
        QCOMPARE(e.w<QSpinBox>("sb_address")->value(), 51713);
        Editor::clickRow(e.actions, 2);
        QCOMPARE(selector->value(), 3);
    }
    // Looking at actions must not change them: filling the widgets must not write a value back
    // into the wrong action.
    QCOMPARE(rowTexts(e.actions), QStringList({"Read at 13", "Read at 31.0xCA01", "Write 0x0001 to 3.0x0007"}));

    e.click("btn_save");
    const Actions saved = savedMacros().value(0)->getConstData();
    QCOMPARE(texts(saved), QStringList({"Read at 13", "Read at 31.0xCA01", "Write 0x0001 to 3.0x0007"}));
    // The spin box cannot hold -1, so this checks that the hidden selector field did not turn the
    // Clause 22 action into an access to MMD 0.
    QCOMPARE(saved.value(0).selector(), -1);
    QCOMPARE(saved.value(1).selector(), 31);

    // Changing the access method makes a Clause 22 or a fresh Clause 45 access of the action.
    Editor::clickRow(e.actions, 1);
    // A Clause 22 register number has five bits: the address is lowered where the user sees it.
    e.choose("cb_clause", "Clause 22");
    QCOMPARE(e.w<QSpinBox>("sb_address")->value(), 31);
    QCOMPARE(e.actions->item(1)->text(), QStringLiteral("Read at 31"));
    e.choose("cb_clause", "Clause 45");
    // Going back does not restore 31.0xCA01: the selector starts at 0 and the address stays at the
    // lowered 31, which is 0x001F.
    QCOMPARE(e.actions->item(1)->text(), QStringLiteral("Read at 0.0x001F"));
    QCOMPARE(selector->value(), 0);
    e.type("sb_selector", "30");
    QCOMPARE(e.actions->item(1)->text(), QStringLiteral("Read at 30.0x001F"));
}

void TestMacroEditor::switchingOperationShowsTheRecord()
{
    // Read and Write keep bytes 12 to 15 in their own arrangements: after a switch the widgets show
    // what will be saved.
    writeMacros({makeMacro("M", {read(-1, 4, true, 0x0300)})});
    // With compare set and 0x0300 expected, bytes 12 to 15 are 01 00 00 03. Read as a Write they
    // give the value 0x0001 and a verify byte of 0, both different from what the widgets showed
    // for the Read, so a widget that was not refreshed is noticed.
    Editor e;
    Editor::clickRow(e.actions, 0);
    QCOMPARE(e.w<QSpinBox>("sb_value")->value(), 0x0300);
    QVERIFY(e.w<QCheckBox>("cb_use_value")->isChecked());

    e.choose("cb_operation", "Write");
    // Byte 12 (compare) is the low byte of the value, byte 14 (the compare value's low byte, 0) verify.
    QCOMPARE(e.actions->item(0)->text(), QStringLiteral("Write 0x0001 to 4"));
    QCOMPARE(e.w<QSpinBox>("sb_value")->value(), 1);
    QVERIFY(!e.w<QCheckBox>("cb_use_value")->isChecked());
    QCOMPARE(e.w<QLabel>("lbl_verify")->text(), QStringLiteral("Verify"));

    e.choose("cb_operation", "Delay");
    // The delay appears as 4 because the Delay reads the number that the Read held as its address.
    QCOMPARE(e.actions->item(0)->text(), QStringLiteral("Delay 4 ms"));
    QCOMPARE(e.w<QSpinBox>("sb_delay")->value(), 4);

    e.click("btn_save");
    const Actions saved = savedMacros().value(0)->getConstData();
    // The switches convert the one action in place; no second row may appear in the file.
    QCOMPARE(texts(saved), QStringList({"Delay 4 ms"}));
}

void TestMacroEditor::registerFromTheSelector_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("clause");  // the action's access method before the pick
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("registerName");
    QTest::addColumn<QString>("typed");  // typed into the selector's DEC field, empty: nothing
    QTest::addColumn<int>("value");      // the value the selector delivers
    QTest::addColumn<int>("selector");   // the action's selector after the pick, -1: Clause 22
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("addressText");  // as the address field shows it
    QTest::addColumn<QString>("text");

    // "PLCA Control 0" is Clause 45, MMD 31, address 51713 (0xCA01); its bits 13 to 0 are read-only: a
    // Read's comparison value may set them, a Write's value may not.
    const QString plca = QStringLiteral("PLCA Control 0");
    // The action starts as Clause 22 and must become Clause 45 through the pick alone, taking
    // selector and address from the register.
    QTest::newRow("Read") << "Read"
                          << "Clause 22" << false << plca << "" << 0 << 31 << 51713 << "0xCA01"
                          << "Read at 31.0xCA01";
    // Bits 0 and 2 of the typed 5 are read-only in this register, yet they stay, because a
    // comparison may expect any value.
    QTest::newRow("Read compare") << "Read"
                                  << "Clause 22" << true << plca << "5" << 5 << 31 << 51713 << "0xCA01"
                                  << "Read at 31.0xCA01 and compare to 0x0005";
    // 49153 is 0xC001. Bit 0 is read-only and is dropped for a Write, which leaves 0xC000, or
    // 49152.
    QTest::newRow("Write verify") << "Write"
                                  << "Clause 22" << true << plca << "49153" << 49152 << 31 << 51713 << "0xCA01"
                                  << "Write 0xC000 to 31.0xCA01 and verify";
    // A Clause 22 register has no selector, whatever the action had: no silent Clause 45 access to MMD 0.
    QTest::newRow("Clause 22 register") << "Read"
                                        << "Clause 45" << false << "PHY IDENTIFIER (2)"
                                        << "" << 0 << -1 << 2 << "2"
                                        << "Read at 2";
    QTest::newRow("Clause 22 register, write") << "Write"
                                               << "Clause 45" << false << "STATUS REGISTER (1)"
                                               << "" << 0 << -1 << 1 << "1"
                                               << "Write 0x0000 to 1";
}

void TestMacroEditor::registerFromTheSelector()
{
    QFETCH(QString, operation);
    QFETCH(QString, clause);
    QFETCH(bool, checked);
    QFETCH(QString, registerName);
    QFETCH(QString, typed);
    QFETCH(int, value);
    QFETCH(int, selector);
    QFETCH(int, address);
    QFETCH(QString, addressText);
    QFETCH(QString, text);

    writeMacros({makeMacro("M", {})});
    Editor e;
    e.addAction(operation, clause, checked);

    e.click("pb_select");
    // The QPointer turns null once the window is deleted, which is how the test later sees that
    // the window is really gone and not just hidden.
    QPointer<ResizeableWindow> frame = selectorWindow(e);
    QVERIFY2(frame, "no \"Select register\" window");
    QVERIFY(frame->isVisible());
    QCOMPARE(frame->windowModality(), Qt::WindowModal);
    QVERIFY(frame->testAttribute(Qt::WA_DeleteOnClose));
    auto* picker = qobject_cast<RegisterSelectorWidget*>(frame->centralWidget());
    QVERIFY(picker);

    pickRegister(picker, registerName);
    QVERIFY(picker->getSelectedRegister());
    QCOMPARE(picker->getSelectedRegister()->getAddress(), quint16(address));

    // Without typed input the register's value stays as the pick left it, and the action is
    // expected to hold 0.
    if (!typed.isEmpty()) {
        typeDecimal(picker, typed);
        QCOMPARE(picker->getSelectedValue(), uint32_t(value));
    }

    QTest::mouseClick(child<QPushButton>(picker, "btn_select"), Qt::LeftButton);
    // Closing only queues the deletion. No event loop runs at this point in the test, so the
    // queued deletes are carried out by hand; otherwise the check below would still find the
    // window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY2(!frame, "the selector window is still there");

    // The widgets show what the action holds.
    const bool clause45 = selector >= 0;
    QCOMPARE(e.actions->item(0)->text(), text);
    QCOMPARE(e.w<QComboBox>("cb_clause")->currentText(),
             clause45 ? QStringLiteral("Clause 45") : QStringLiteral("Clause 22"));
    QCOMPARE(e.shown("sb_selector"), clause45);
    // For a Clause 22 register the selector box is hidden and the action holds -1, which the box
    // cannot show, so its number is not compared.
    if (clause45)
        QCOMPARE(e.w<QSpinBox>("sb_selector")->value(), selector);
    QCOMPARE(e.w<QSpinBox>("sb_address")->value(), address);
    // Clause 45 addresses are shown in hex and Clause 22 register numbers in decimal, so the text
    // is checked apart from the number.
    QCOMPARE(e.shownText("sb_address"), addressText);
    QCOMPARE(e.w<QSpinBox>("sb_value")->value(), value);

    e.click("btn_save");
    const Macro::Data saved = savedMacros().value(0)->getConstData().value(0);
    // The file has to agree with the widgets: -1 for a Clause 22 register, even if the action used
    // Clause 45 before the pick.
    QCOMPARE(saved.selector(), selector);
    QCOMPARE(saved.address(), quint16(address));
    QCOMPARE(Macro::toString(saved), text);
}

void TestMacroEditor::fieldFromTheSelector_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("registerName");
    QTest::addColumn<QString>("field");  // picked in the selector; empty: no field is offered
    QTest::addColumn<QString>("typed");  // typed into the selector's DEC field
    QTest::addColumn<int>("value");      // the action's value (or comparison value) after the pick
    QTest::addColumn<int>("mask");       // the action's mask after the pick (it was 0x0F0F)
    QTest::addColumn<QString>("text");

    // "PLCA Control 1" (31.0xCA02) holds PLCA_NODE_COUNT in bits 15 to 8 and LOCAL_NODE_ID in bits 7 to 0;
    // "PLCA Control 0" (31.0xCA01) has the enable bit ENA at 15.
    const QString control1 = QStringLiteral("PLCA Control 1");
    // Bits 7 to 0 give the mask 0x00FF.
    QTest::newRow("field in the low bits")
        << "Compare masked" << control1 << "LOCAL_NODE_ID (7..0)"
        << "5" << 0x0005 << 0x00FF << "Read at 31.0xCA02 and compare 0x0005 under mask 0x00FF";
    // The number typed is that of the whole register, not of the field: 2048 is 0x0800, a node
    // count of 8 in bits 15 to 8. The 1000 ms come from the new Poll action, as the test sets no
    // timeout.
    QTest::newRow("field in the high bits")
        << "Poll" << control1 << "PLCA_NODE_COUNT (15..8)"
        << "2048" << 0x0800 << 0xFF00 << "Poll 31.0xCA02 until 0x0800 under mask 0xFF00 within 1000 ms";
    // The smallest field: bit 15 alone gives 0x8000 (32768) as mask and as value.
    QTest::newRow("one-bit field") << "Poll" << QStringLiteral("PLCA Control 0") << "ENA (15)"
                                   << "32768" << 0x8000 << 0x8000
                                   << "Poll 31.0xCA01 until 0x8000 under mask 0x8000 within 1000 ms";
    // Choosing no field is a choice too: the mask becomes 0xFFFF instead of keeping the earlier
    // 0x0F0F.
    QTest::newRow("whole register") << "Compare masked" << control1 << "Whole register"
                                    << "4660" << 0x1234 << 0xFFFF
                                    << "Read at 31.0xCA02 and compare 0x1234 under mask 0xFFFF";
    // A Write has no mask. The empty field name tells the test to expect no field box, and the
    // mask cell is then not compared.
    QTest::newRow("write") << "Write" << control1 << ""
                           << "4660" << 0x1234 << 0 << "Write 0x1234 to 31.0xCA02";
}

// A masked step takes the mask from the field picked with the register; the value stays the one typed.
void TestMacroEditor::fieldFromTheSelector()
{
    QFETCH(QString, operation);
    QFETCH(QString, registerName);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(int, value);
    QFETCH(int, mask);
    QFETCH(QString, text);

    writeMacros({makeMacro("M", {})});
    Editor e;
    e.addAction(operation, QStringLiteral("Clause 45"), false);
    const bool masked = !field.isEmpty();
    if (masked) {
        // 0x0F0F equals none of the expected masks, so the comparison after the pick shows that
        // the mask was really replaced.
        e.enter("sb_mask", QStringLiteral("0x0F0F"));
        QCOMPARE(e.value("sb_mask"), 0x0F0F);
    }

    e.click("pb_select");
    QPointer<ResizeableWindow> frame = selectorWindow(e);
    QVERIFY2(frame, "no \"Select register\" window");
    auto* picker = qobject_cast<RegisterSelectorWidget*>(frame->centralWidget());
    QVERIFY(picker);
    pickRegister(picker, registerName);
    auto* fields = child<QComboBox>(picker, "cb_field");
    // Asks whether the box would be visible inside the picker, which is independent of whether the
    // window itself is on screen.
    QCOMPARE(fields->isVisibleTo(picker), masked);
    if (masked) {
        // The whole register until the user picks a field.
        QCOMPARE(fields->currentText(), QStringLiteral("Whole register"));
        Editor::chooseIn(fields, field);
    }
    typeDecimal(picker, typed);
    QTest::mouseClick(child<QPushButton>(picker, "btn_select"), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY2(!frame, "the selector window is still there");

    QCOMPARE(e.actions->item(0)->text(), text);
    QCOMPARE(e.value("sb_value"), value);
    QCOMPARE(e.shown("sb_mask"), masked);
    if (masked)
        QCOMPARE(e.value("sb_mask"), mask);
    e.click("btn_save");
    const Macro::Data saved = savedMacros().value(0)->getConstData().value(0);
    QCOMPARE(Macro::toString(saved), text);
    // The two kinds of action keep the typed number in different places: a masked step in its
    // compare value, a Write in its value.
    if (masked) {
        QCOMPARE(saved.mask(), quint16(mask));
        QCOMPARE(saved.compareValue(), quint16(value));
    } else {
        QCOMPARE(saved.value(), quint16(value));
    }
}

void TestMacroEditor::escapeClosesTheSelectorWindow()
{
    writeMacros({makeMacro("M", {read(-1, 2)})});
    Editor e;
    Editor::clickRow(e.actions, 0);
    e.click("pb_select");
    QPointer<ResizeableWindow> frame = selectorWindow(e);
    QVERIFY(frame);
    // The window system makes the new window the active one.
    QApplication::setActiveWindow(frame);
    // Activation can arrive through the event loop, so the test waits for it instead of comparing
    // just once.
    QTRY_COMPARE(QApplication::activeWindow(), frame.data());
    QTest::keyClick(frame->centralWidget(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY2(!frame, "Escape did not close the selector window");
    // The editor stays, the action as it was.
    QVERIFY(e.window && e.window->isVisible());
    // Leaving the selector without a choice must not touch the action it was opened for.
    QCOMPARE(rowTexts(e.actions), QStringList({"Read at 2"}));
}

void TestMacroEditor::dragReordersActionsAndMacros()
{
    writeMacros({makeMacro("A", {read(-1, 1)}), makeMacro("B", {read(-1, 1), read(-1, 2), read(-1, 3)})});
    Editor e;
    // Macro B is current because it is the last one, so the action rows dragged below are B's
    // three.
    QCOMPARE(e.macros->currentRow(), 1);

    // The last action above the first.
    Editor::clickRow(e.actions, 2);
    const QRect top = e.actions->visualItemRect(e.actions->item(0));
    // Two pixels below the upper edge counts as dropping before the row. A drop at its middle
    // would be aimed at the row itself.
    QVERIFY(dropAt(e.actions, QPoint(top.center().x(), top.top() + 2)));
    QCOMPARE(rowTexts(e.actions), QStringList({"Read at 3", "Read at 1", "Read at 2"}));
    // The moved row keeps its action and stays the one edited.
    e.type("sb_address", "13");
    // No row is clicked after the drop, so the typed address shows which action is still connected
    // to the widgets: the moved one, which goes from 3 to 13.
    QCOMPARE(rowTexts(e.actions), QStringList({"Read at 13", "Read at 1", "Read at 2"}));

    // Macro B above macro A.
    Editor::clickRow(e.macros, 1);
    const QRect first = e.macros->visualItemRect(e.macros->item(0));
    // The macro list is checked in the same way, because its order is also the order in the file.
    QVERIFY(dropAt(e.macros, QPoint(first.center().x(), first.top() + 2)));
    QCOMPARE(rowTexts(e.macros), QStringList({"B", "A"}));

    e.click("btn_save");
    const QList<MacroPtr> saved = savedMacros();
    QCOMPARE(saved.size(), 2);
    QCOMPARE(saved[0]->getName(), QStringLiteral("B"));
    // B was edited and then moved; its actions have to travel with it and not stay with the row
    // number.
    QCOMPARE(texts(saved[0]->getConstData()), QStringList({"Read at 13", "Read at 1", "Read at 2"}));
    QCOMPARE(texts(saved[1]->getConstData()), QStringList({"Read at 1"}));
}

void TestMacroEditor::workingCopiesFollowMacroSwitches()
{
    writeMacros({makeMacro("A", {read(-1, 1)}), makeMacro("B", {delay(5)})});
    Editor e;

    // Edit A, go to B and back: the edit is still there and is saved with A.
    Editor::clickRow(e.macros, 0);
    Editor::clickRow(e.actions, 0);
    // Two kinds of change are made to A, an edited action and an added one, so that both have to
    // survive the visit to B.
    e.type("sb_address", "21");
    e.click("btn_add_action");
    Editor::clickRow(e.macros, 1);
    QCOMPARE(rowTexts(e.actions), QStringList({"Delay 5 ms"}));
    // The action selected in A must not carry over to B, where the same row would be a different
    // action.
    QCOMPARE(e.actions->currentRow(), -1);
    QVERIFY(!e.w("frm_action_data")->isEnabled());
    Editor::clickRow(e.macros, 0);
    QCOMPARE(rowTexts(e.actions), QStringList({"Read at 21", "Read at 0.0x0000"}));

    // The shown macro's rows are saved too, without switching away.
    Editor::clickRow(e.actions, 1);
    e.click("pb_delete");
    e.click("btn_save");
    const QList<MacroPtr> saved = savedMacros();
    // The edit to 21 is saved, while the action that was added and deleted again leaves no trace.
    QCOMPARE(texts(saved.value(0)->getConstData()), QStringList({"Read at 21"}));
    QCOMPARE(texts(saved.value(1)->getConstData()), QStringList({"Delay 5 ms"}));
}

void TestMacroEditor::removingRows()
{
    // Kept in a variable because its id is compared at the end with that of a macro created later.
    const MacroPtr a = makeMacro("A", {read(-1, 1), read(-1, 2)});
    writeMacros({a, makeMacro("B", {})});
    Editor e;

    // Removing the selected action moves the selection to a neighbour; the last one leaves none.
    Editor::clickRow(e.macros, 0);
    Editor::clickRow(e.actions, 0);
    e.click("pb_delete");
    QCOMPARE(rowTexts(e.actions), QStringList({"Read at 2"}));
    // Pressed again without a click in between, so this works only if the selection has moved to
    // the remaining action.
    e.click("pb_delete");
    QCOMPARE(e.actions->count(), 0);
    QVERIFY(!e.w("pb_delete")->isEnabled());
    QVERIFY(!e.w("frm_action_data")->isEnabled());

    // Removing macros down to none disables the right side. A, changed, is removed once confirmed.
    QCOMPARE(testsupport::answerMessageBoxes(QStringLiteral("Remove"), [&] { e.click("pb_macros_remove"); }).size(), 1);
    QCOMPARE(rowTexts(e.macros), QStringList({"B"}));
    QCOMPARE(e.w<QLineEdit>("le_name")->text(), QStringLiteral("B"));
    // B is unchanged since it was loaded, so no question is expected and the click needs no
    // prepared answer.
    e.click("pb_macros_remove");
    QCOMPARE(e.macros->count(), 0);
    QVERIFY(!e.w("gb_actions")->isEnabled());
    QVERIFY(e.w<QLineEdit>("le_name")->text().isEmpty());

    e.click("btn_save");
    // Saving without macros has to empty the file and not leave the earlier list in place.
    QVERIFY(savedMacros().isEmpty());
    // The ids of what is saved are the macros' own.
    e.click("btn_create");
    e.click("btn_save");
    QCOMPARE(savedMacros().size(), 1);
    // A new macro must not inherit the id of one that was removed earlier in the same session.
    QVERIFY(savedMacros()[0]->getId() != a->getId());
    QCOMPARE(savedMacros()[0]->getName(), QStringLiteral("New Macro"));
}

void TestMacroEditor::exitWithoutSaveLeavesTheFile()
{
    const MacroPtr a = makeMacro("A", {read(-1, 1)});
    writeMacros({a, makeMacro("B", {write(-1, 2, 3)})});
    // The raw bytes are kept so that even a rewrite with equal macros but different bytes would be
    // noticed.
    const QByteArray before = fileBytes(macroPath());
    QVERIFY(!before.isEmpty());

    // Declared outside the block, so it can tell when the window goes, independently of the
    // fixture.
    QPointer<MacroEditWindow> window;
    {
        // The inner scope ends the first fixture before a second editor is opened on the same
        // file.
        Editor e;
        window = e.window;
        QSignalSpy saved(e.window.data(), &MacroEditWindow::saved);
        // B is selected at the start, so it is the one renamed and extended. A is then removed
        // unchanged, which raises no question of its own.
        e.type("le_name", "Renamed");
        e.click("btn_add_action");
        e.choose("cb_operation", "Delay");
        Editor::clickRow(e.macros, 0);
        e.click("pb_macros_remove");
        // Asked, the user drops the changes.
        const QStringList questions = testsupport::answerMessageBoxes(QStringLiteral("Discard"), [&] { e.exit(); });
        QCOMPARE(questions, QStringList{kSaveQuestion});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(!window, "the editor is still there after Exit");
        // Discarding must neither write the file nor announce a save.
        QVERIFY(saved.isEmpty());
    }
    QCOMPARE(fileBytes(macroPath()), before);
    // The splitter position is kept for the next editor.
    QVERIFY(!AppSettings::get().getState(typeid(MacroEditWindow), QStringLiteral("splitter")).isEmpty());

    // Reopening reads the file again.
    Editor again;
    QCOMPARE(rowTexts(again.macros), QStringList({"A", "B"}));
    // Each list row carries its macro under UserRole. The id equals that of the macro first
    // written, so it is stored in the file and not made up while loading.
    QCOMPARE(again.macros->item(0)->data(Qt::UserRole).value<MacroPtr>()->getId(), a->getId());
    // B is shown again with its single Write: the rename, the added Delay and the removal of A are
    // all gone.
    QCOMPARE(rowTexts(again.actions), QStringList({"Write 0x0003 to 2"}));
}

// Input is judged key by key: a key that would push the number over the limit, or that cannot
// belong to a number, is dropped and the next one is tried. Selectors, Clause 22 addresses and
// delays end up in decimal, Clause 45 addresses and values in hex.
void TestMacroEditor::numberFieldsTakeOnlyWhatFits_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("clause");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");  // key by key; a key that would not fit is refused
    QTest::addColumn<int>("value");      // what the field then holds
    QTest::addColumn<QString>("shown");  // what it shows once editing is done
    QTest::addColumn<QString>("text");   // the action's row, and what is saved

    const QString w = QStringLiteral("Write");
    const QString c45 = QStringLiteral("Clause 45");
    QTest::newRow("selector 31") << w << c45 << "sb_selector"
                                 << "31" << 31 << "31"
                                 << "Write 0x0000 to 31.0x0000";
    // The 3 is accepted; with the 2 the number would be 32, above 31, so the field stays at 3.
    QTest::newRow("selector 32 refused") << w << c45 << "sb_selector"
                                         << "32" << 3 << "3"
                                         << "Write 0x0000 to 3.0x0000";
    QTest::newRow("selector 99 refused") << w << c45 << "sb_selector"
                                         << "99" << 9 << "9"
                                         << "Write 0x0000 to 9.0x0000";
    QTest::newRow("selector hex") << w << c45 << "sb_selector"
                                  << "0x1F" << 31 << "31"
                                  << "Write 0x0000 to 31.0x0000";
    // "0x2" is accepted as 2. One more 0 would make it 0x20, or 32, and is refused.
    QTest::newRow("selector 0x20 refused") << w << c45 << "sb_selector"
                                           << "0x20" << 2 << "2"
                                           << "Write 0x0000 to 2.0x0000";
    QTest::newRow("address hex") << w << c45 << "sb_address"
                                 << "0xCA02" << 0xCA02 << "0xCA02"
                                 << "Write 0x0000 to 0.0xCA02";
    QTest::newRow("address lower-case hex") << w << c45 << "sb_address"
                                            << "0Xca02" << 0xCA02 << "0xCA02"
                                            << "Write 0x0000 to 0.0xCA02";
    QTest::newRow("address decimal") << w << c45 << "sb_address"
                                     << "51714" << 51714 << "0xCA02"
                                     << "Write 0x0000 to 0.0xCA02";
    QTest::newRow("address 65535") << w << c45 << "sb_address"
                                   << "65535" << 65535 << "0xFFFF"
                                   << "Write 0x0000 to 0.0xFFFF";
    // Not cut to 16 bits (65536 once became 0, the basic control register).
    QTest::newRow("address 65536 refused") << w << c45 << "sb_address"
                                           << "65536" << 6553 << "0x1999"
                                           << "Write 0x0000 to 0.0x1999";
    // Four hex digits fit; the fifth would make 65536 and is refused, which leaves 0x1000.
    QTest::newRow("address 0x10000 refused") << w << c45 << "sb_address"
                                             << "0x10000" << 0x1000 << "0x1000"
                                             << "Write 0x0000 to 0.0x1000";
    QTest::newRow("address clause 22") << w << "Clause 22"
                                       << "sb_address"
                                       << "0x12" << 18 << "18"
                                       << "Write 0x0000 to 18";
    QTest::newRow("value hex") << w << c45 << "sb_value"
                               << "0x0803" << 0x0803 << "0x0803"
                               << "Write 0x0803 to 0.0x0000";
    QTest::newRow("value decimal") << w << c45 << "sb_value"
                                   << "2051" << 0x0803 << "0x0803"
                                   << "Write 0x0803 to 0.0x0000";
    QTest::newRow("value 65536 refused") << w << c45 << "sb_value"
                                         << "65536" << 6553 << "0x1999"
                                         << "Write 0x1999 to 0.0x0000";
    // 9999 fits, but a fifth 9 would give 99999. That key and each one after it are refused,
    // leaving 9999, or 0x270F.
    QTest::newRow("value 999999999 refused") << w << c45 << "sb_value"
                                             << "999999999" << 9999 << "0x270F"
                                             << "Write 0x270F to 0.0x0000";
    // The minus sign and the g are dropped while the digits around them are kept, so 1 and 2 join
    // to 12.
    QTest::newRow("value sign and letters refused") << w << c45 << "sb_value"
                                                    << "-1g2" << 12 << "0x000C"
                                                    << "Write 0x000C to 0.0x0000";
    QTest::newRow("compare value hex") << "Read" << c45 << "sb_value"
                                       << "0xbeef" << 0xBEEF << "0xBEEF"
                                       << "Read at 0.0x0000 and compare to 0xBEEF";
    // Hex input works here too, although the field shows decimal: 0x100 becomes 256.
    QTest::newRow("delay hex") << "Delay" << c45 << "sb_delay"
                               << "0x100" << 256 << "256"
                               << "Delay 256 ms";
}

void TestMacroEditor::numberFieldsTakeOnlyWhatFits()
{
    QFETCH(QString, operation);
    QFETCH(QString, clause);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(int, value);
    QFETCH(QString, shown);
    QFETCH(QString, text);

    writeMacros({makeMacro("M", {})});
    Editor e;
    // A Read shows its value field only while comparing, so the box is ticked for it; a Write is
    // left without verify, as its expected text has no such ending.
    e.addAction(operation, clause, operation == QLatin1String("Read"));

    auto* spin = e.w<QSpinBox>(qPrintable(field));
    Editor::typeInto(spin, typed);
    // Return ends the editing, and only then is the text brought into its final form, for example
    // from "51714" to "0xCA02".
    QTest::keyClick(spin, Qt::Key_Return);
    QCOMPARE(spin->value(), value);
    QCOMPARE(spin->text(), shown);
    QCOMPARE(e.actions->item(0)->text(), text);

    e.click("btn_save");
    QCOMPARE(texts(savedMacros().value(0)->getConstData()), QStringList{text});
}

void TestMacroEditor::closingAsksAboutUnsavedChanges_data()
{
    QTest::addColumn<QString>("gesture");  // "Exit", "Escape" or "close" (the window's close button)
    QTest::addColumn<bool>("edit");        // rename the macro before closing
    QTest::addColumn<bool>("saveFirst");   // and press "Save" after that
    QTest::addColumn<QString>("answer");   // the button pressed in the question
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("saved");  // the macro's name in the file afterwards

    // Each way of closing gets the same five cases, because all three have to go through the same
    // question.
    for (const QString gesture : {"Exit", "Escape", "close"}) {
        const QByteArray g = gesture.toLatin1();
        QTest::newRow(g + ", nothing changed") << gesture << false << false << "" << true << "A";
        QTest::newRow(g + ", saved before") << gesture << true << true << "" << true << "Renamed";
        QTest::newRow(g + ", Save") << gesture << true << false << "Save" << true << "Renamed";
        QTest::newRow(g + ", Discard") << gesture << true << false << "Discard" << true << "A";
        // After Cancel the file still says "A", while the open editor keeps "Renamed".
        QTest::newRow(g + ", Cancel") << gesture << true << false << "Cancel" << false << "A";
    }
}

void TestMacroEditor::closingAsksAboutUnsavedChanges()
{
    QFETCH(QString, gesture);
    QFETCH(bool, edit);
    QFETCH(bool, saveFirst);
    QFETCH(QString, answer);
    QFETCH(bool, closed);
    QFETCH(QString, saved);

    writeMacros({makeMacro("A", {read(-1, 1)})});
    Editor e;
    e.window->activateWindow();
    // Waits until the window is really active before any keys are sent to it.
    QVERIFY(QTest::qWaitForWindowActive(e.window));
    QSignalSpy savedSignal(e.window.data(), &MacroEditWindow::saved);
    if (edit)
        e.type("le_name", "Renamed");
    if (saveFirst)
        e.click("btn_save");

    const QStringList questions = testsupport::answerMessageBoxes(answer, [&] {
        if (gesture == QLatin1String("Exit"))
            e.exit();
        else if (gesture == QLatin1String("Escape"))
            QTest::keyClick(e.w("le_name"), Qt::Key_Escape);
        else
            e.window->close();
    });
    // The question appears only for an edit that has not been saved. In the other cases the list
    // must be empty, which also proves that no needless box came up.
    QCOMPARE(questions, edit && !saveFirst ? QStringList{kSaveQuestion} : QStringList());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // When the window has closed, the widget pointers of the fixture no longer point to anything;
    // the checks that use them are therefore limited to the Cancel case below.
    QCOMPARE(e.window.isNull(), closed);
    QCOMPARE(savedMacros().value(0)->getName(), saved);
    // The condition covers both parts of the "or". One signal is expected per save, and closing
    // after a save must not save a second time.
    QCOMPARE(savedSignal.size(), answer == QLatin1String("Save") || saveFirst ? 1 : 0);
    if (!closed) {
        // Cancel keeps the work.
        QCOMPARE(e.macros->item(0)->text(), QStringLiteral("Renamed"));
        QVERIFY(e.window->isVisible());
    }
}

void TestMacroEditor::closingWithAFailedSaveStaysOpen()
{
    // Opened while the configured path is still usable, so just the save on closing meets the
    // blocked file.
    Editor e;
    e.click("btn_create");
    // From here on the macro file sits below a plain file and cannot be written.
    const auto restore = unwritableMacroFile();

    // Has to be announced before the save. The test also fails if the warning never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unable to write macro file"));
    const QStringList boxes = testsupport::answerMessageBoxes(QStringLiteral("Save"), [&] { e.exit(); });
    // First the question about saving, then the report that it failed. Nothing more may appear,
    // such as a second round of the question.
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.first(), kSaveQuestion);
    QVERIFY2(boxes.last().contains(QStringLiteral("could not be saved")), qPrintable(boxes.last()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY2(e.window && e.window->isVisible(), "the editor closed although its macros were not saved");
    QCOMPARE(rowTexts(e.macros), QStringList{"New Macro"});
}

void TestMacroEditor::removingAnUnsavedMacroAsks()
{
    writeMacros({makeMacro("A", {read(-1, 1)}), makeMacro("B", {})});
    Editor e;
    // The %1 is filled with the macro's name, so the tests below also check that the question
    // names the right macro.
    const QString question = QStringLiteral("The macro \"%1\" has changes that are not saved. Remove it anyway?");

    // A macro as the file holds it goes without a question (closing without saving brings it back).
    QStringList asked = testsupport::answerMessageBoxes(QStringLiteral("Cancel"), [&] { e.click("pb_macros_remove"); });
    // Cancel stood ready as the answer: had a question come up, B would have been kept and the row
    // check would fail as well.
    QCOMPARE(asked, QStringList());
    QCOMPARE(rowTexts(e.macros), QStringList({"A"}));

    // Changed, or new: the user is asked, and Cancel keeps it with its work.
    Editor::clickRow(e.macros, 0);
    // Adding an action is enough to make A differ from the file.
    e.click("btn_add_action");
    asked = testsupport::answerMessageBoxes(QStringLiteral("Cancel"), [&] { e.click("pb_macros_remove"); });
    QCOMPARE(asked, QStringList{question.arg("A")});
    QCOMPARE(rowTexts(e.macros), QStringList({"A"}));
    // Cancel keeps the unsaved action along with the macro.
    QCOMPARE(rowTexts(e.actions), QStringList({"Read at 1", "Read at 0.0x0000"}));

    e.click("btn_create");
    asked = testsupport::answerMessageBoxes(QStringLiteral("Remove"), [&] { e.click("pb_macros_remove"); });
    // A macro that was never saved counts as changed even without any edit to it.
    QCOMPARE(asked, QStringList{question.arg("New Macro")});
    QCOMPARE(rowTexts(e.macros), QStringList({"A"}));

    // Undoing an edit by hand makes the macro the file's again.
    Editor::clickRow(e.macros, 0);
    Editor::clickRow(e.actions, 1);
    // Row 1 is the action added before. Without it A equals the file again, so the decision has to
    // rest on the content and not on whether the user ever touched the macro.
    e.click("pb_delete");
    asked = testsupport::answerMessageBoxes(QStringLiteral("Cancel"), [&] { e.click("pb_macros_remove"); });
    QCOMPARE(asked, QStringList());
    QCOMPARE(e.macros->count(), 0);
}

void TestMacroEditor::saveFailureIsReported()
{
    // Declared before the Editor and so destroyed after it: the window is gone before the usable
    // path comes back.
    const auto restore = unwritableMacroFile();

    Editor e;
    QSignalSpy saved(e.window.data(), &MacroEditWindow::saved);
    e.click("btn_create");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unable to write macro file"));
    const testsupport::DialogLog log = testsupport::answerDialogs([&] { e.click("btn_save"); });
    // The report may be a message box or another dialog; the two lists are joined so that either
    // kind counts, but just one may appear.
    const QStringList boxes = log.messages + log.dialogs;
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().contains(QStringLiteral("could not be saved")), qPrintable(boxes.first()));
    // Listeners reload the list on this signal, so it must not be sent when nothing was written.
    QVERIFY(saved.isEmpty());
    QVERIFY(e.window->isVisible());
}

void TestMacroEditor::toolsMenuOpensTheEditor()
{
    // No dongle: discovery finds nothing, which the main window shows as "None".
    QTemporaryDir noDevice;
    QVERIFY(noDevice.isValid());
    // Set before the main window is constructed, so that it is already in place if devices are
    // looked up then. It stays set for the rest of the process.
    qputenv("TARVIK_DEVICE_DIR", noDevice.path().toLocal8Bit());
    writeMacros({makeMacro("A", {})});

    MainWindow main;
    QSignalSpy reload(&main, &MainWindow::macrosSaved);
    auto* macrosAction = child<QAction>(&main, "ac_tools_macro");
    QCOMPARE(macrosAction->text(), QStringLiteral("&Macros"));
    macrosAction->trigger();

    const QList<MacroEditWindow*> editors = main.findChildren<MacroEditWindow*>();
    QCOMPARE(editors.size(), 1);
    QPointer<MacroEditWindow> editor(editors.first());
    QCOMPARE(editor->parentWidget(), &main);
    QVERIFY(editor->isVisible());
    // It has a parent and is still a window of its own; a plain child widget would be drawn inside
    // the main window.
    QVERIFY(editor->isWindow());
    QCOMPARE(editor->windowModality(), Qt::WindowModal);
    QCOMPARE(child<QListWidget>(editor, "lw_macros")->count(), 1);

    // The editor and the home screen both have a list called "lw_macros". The search starts at
    // HomeWidget so that it cannot return the editor's list.
    auto* homeMacros = child<QListWidget>(main.findChild<HomeWidget*>(), "lw_macros");
    QCOMPARE(homeMacros->count(), 1);
    QTest::mouseClick(child<QPushButton>(editor, "btn_create"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(editor, "btn_save"), Qt::LeftButton);
    // The editor's save has to reach the main window as exactly one macrosSaved signal.
    QCOMPARE(reload.size(), 1);
    // The home screen shows the saved list at once.
    QCOMPARE(homeMacros->count(), 2);

    // Everything is saved by now, so Exit closes without a question and no answer has to be
    // prepared.
    child<QAction>(editor, "actionClose")->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!editor);
}

// The test class is declared in this .cpp, so the moc output included below is needed to supply
// its meta-object code; without it the program does not link.
QTEST_MAIN(TestMacroEditor)
#include "tst_macroeditor.moc"
