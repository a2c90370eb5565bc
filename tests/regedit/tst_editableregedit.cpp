// The register map editor, driven as a user drives it, and its window opened from the main window:
// adding and removing registers, setting defaults with the bit editor, saving the map.
#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>

#include "settings/appsettings.h"
#include "settings/config.h"
#include "editorfixture.h"
#include "regedit/bitdescriptorwidget.h"
#include "regedit/bitdescriptorwindow.h"
#include "regedit/editableregeditwidget.h"
#include "regedit/grouplistwindow.h"
#include "regedit/mapwindow.h"
#include "regedit/regeditwidget.h"
#include "registers/registerloader.h"
#include "testsupport.h"
#include "ui/mainwindow.h"

using namespace editortest;
using Editor = MapEditor;

namespace {

// A null combo box gives an empty list, the same as one without entries.
QStringList comboItems(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; combo && i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Returns the first match among the registers the editor lists, or a null pointer. Names need not
// be unique: two added registers are both called "New register".
RegPtr byName(const RegisterManager& editor, const QString& name)
{
    for (const RegPtr& reg : editor.getRegisters())
        if (reg->getName() == name)
            return reg;
    return {};
}

// The default of a register as the map file holds it.
std::optional<quint32> defaultInFile(const QString& path, const QString& name)
{
    // Reads the file afresh, independent of the objects an editor holds. The optional keeps "no
    // such register" apart from a default of 0.
    RegisterLoader loader;
    QList<QString> groups;
    QList<QSharedPointer<Register>> registers;
    loader.load(path, groups, registers, true);
    for (const QSharedPointer<Register>& reg : registers)
        if (reg->getName() == name)
            return reg->getDefaultValue();
    return std::nullopt;
}

// The join button between bit k + 1 and bit k of the editor's bit editor.
QPushButton* joinButton(const QWidget* editor, int k)
{
    // The bit editor has other buttons too; only the join buttons carry the join state property.
    // That check comes first because a missing "index" property would read as 0 and match k = 0.
    for (QPushButton* button : editor->findChild<RegisterBitsWidget*>()->findChildren<QPushButton*>())
        if (button->property(RegisterBitsWidget::join_state_property).isValid() &&
            button->property("index").toInt() == k)
            return button;
    return nullptr;
}

}  // namespace

// Each test builds an editor, operates it through its widgets and then compares up to three
// places: the Register object, what the widgets show, and the saved file. An editor reads the
// configured map when it is constructed, so Configuration has to be set up first. Configuration is
// one object for the whole run, which is why init() sets the map again before each test.
class TestEditableRegEdit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void buttons();
    void addWithoutSelectionTakesTheFirstGroup();
    void addAfterAClause45Register();
    void addInAnEmptyMapCreatesDefault();
    void bitsChangeTheDefaultAtOnce();
    void readOnlyDefaultBitsStay_data();
    void readOnlyDefaultBitsStay();
    void widthShrinkSavesWhatIsShown();
    void mapSelectorCopyShowsTheCopiedDefault();
    void openFieldWindowAsksBeforeTheSelectionMoves_data();
    void openFieldWindowAsksBeforeTheSelectionMoves();
    void closingAsksForUnsavedChanges_data();
    void closingAsksForUnsavedChanges();
    void unreadableMapIsExplained_data();
    void unreadableMapIsExplained();
    void removeTheLastRegisterOfAGroup();
    void saveAllWritesTheConfiguredFile();
    void saveAllOfTheBuiltInMapAsksForAFile();
    void failedSaveIsReported_data();
    void failedSaveIsReported();
    void mainWindowOpensTheEditorAndReloadsAfterASave();

private:
    // The map path as written to the settings file, as opposed to the one Configuration holds in
    // memory.
    QString storedMapSetting() const;

    QTemporaryDir m_dir;
    QString m_map;
};

void TestEditableRegEdit::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Has to come before load(): the settings file is kept in the working directory, where
    // storedMapSetting() reads it.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    testsupport::initResources();
    Configuration::get().load();
    m_map = m_dir.filePath("small.dev");
}

// Every test starts from the small map as the configured one.
void TestEditableRegEdit::init()
{
    // Written anew each time, as many tests save over this file. init() also runs before each data
    // row, so rows do not see each other's changes.
    QVERIFY(writeFile(m_map, smallMap()));
    Configuration::get().set_register_map(m_map);
    QCOMPARE(Configuration::get().registerMapPath(), m_map);
}

QString TestEditableRegEdit::storedMapSetting() const
{
    QSettings file(m_dir.filePath(QString::fromLatin1(AppSettings::FILE_NAME)), QSettings::IniFormat);
    return file.value("files/register_map").toString();
}

void TestEditableRegEdit::buttons()
{
    Editor e;
    auto* grid = child<QGridLayout>(&e.widget, "gl_list_controls");
    const auto cell = [grid](QPushButton* button) {
        int row = -1, column = -1, rowSpan = -1, columnSpan = -1;
        grid->getItemPosition(grid->indexOf(button), &row, &column, &rowSpan, &columnSpan);
        return QList<int>{row, column, rowSpan, columnSpan};
    };
    QCOMPARE(e.button("btn_remove")->text(), QStringLiteral("Remove"));
    QCOMPARE(e.button("btn_add")->text(), QStringLiteral("Add"));
    QCOMPARE(cell(e.button("btn_remove")), (QList<int>{0, 0, 1, 1}));
    QCOMPARE(cell(e.button("btn_add")), (QList<int>{0, 1, 1, 1}));

    // "Save All" at the bottom right, "Save As ..." beside it.
    auto* global = child<QHBoxLayout>(&e.widget, "hl_global_controls");
    QStringList order;
    // widget() is null for a spacer, and the cast passes that on, so only the buttons end up in
    // the list.
    for (int i = 0; i < global->count(); ++i)
        if (auto* button = qobject_cast<QPushButton*>(global->itemAt(i)->widget()))
            order << button->text();
    QCOMPARE(order, (QStringList{"Save As ...", "Save All"}));
    // The stretch in front is what pushes both buttons to the right edge.
    QVERIFY(global->itemAt(0)->spacerItem());
}

void TestEditableRegEdit::addWithoutSelectionTakesTheFirstGroup()
{
    Editor e;
    QVERIFY(e.widget.getSelectedRegister().isNull());
    e.button("btn_add")->click();

    // Add selects the new register, so the selection is the way to get hold of it.
    const RegPtr added = e.widget.getSelectedRegister();
    QVERIFY(added);
    QCOMPARE(added->getName(), QStringLiteral("New register"));
    QCOMPARE(added->getGroup(), QStringLiteral("basic"));
    // The new register goes to the end of its group, not to the front.
    QCOMPARE(rowNames(&e.widget, "basic"), (QStringList{"REG A", "REG B", "New register"}));
    QCOMPARE(child<QLineEdit>(&e.widget, "le_e_name")->text(), QStringLiteral("New register"));
    QVERIFY(child<QGroupBox>(&e.widget, "grp_register")->isEnabled());
}

void TestEditableRegEdit::addAfterAClause45Register()
{
    Editor e;
    QVERIFY(clickRegister(&e.widget, "REG C"));
    e.button("btn_add")->click();

    const RegPtr added = e.widget.getSelectedRegister();
    QVERIFY(added);
    QCOMPARE(added->getName(), QStringLiteral("New register"));
    QCOMPARE(added->getGroup(), QStringLiteral("PMA / PCS"));
    // Group and width are those of REG C, which was selected. The access method and the address
    // are not carried over: they start as Clause22 and 0.
    QCOMPARE(added->getSelector(), quint16(3));
    QCOMPARE(added->getWidth(), quint16(12));
    QCOMPARE(added->getAccesssMethod(), RegisterAccessMethod::Clause22);
    QCOMPARE(added->getAddress(), quint16(0));
    // Registers are told apart by their id, so a new one must not share the id of the register it
    // was modelled on.
    QVERIFY(added->getId() != byName(e.widget, "REG C")->getId());
    QCOMPARE(rowNames(&e.widget, "PMA / PCS"), (QStringList{"REG C", "New register"}));
    QCOMPARE(bitButtons(&e.widget).size(), 12);
}

void TestEditableRegEdit::addInAnEmptyMapCreatesDefault()
{
    Editor e;
    // The user deletes both groups (and so every register) in the group manager.
    QVERIFY(clickRegister(&e.widget, "REG A"));
    child<QPushButton>(&e.widget, "btn_manageGroup")->click();
    auto* window = e.widget.findChild<GroupListWindow*>();
    QVERIFY(window);
    child<QPushButton>(window, "btn_del")->click();
    child<QPushButton>(window, "btn_del")->click();
    // The group manager works on its own list until it is saved. Only then do the groups and their
    // registers disappear from the editor.
    child<QPushButton>(window, "btn_save")->click();
    QVERIFY(e.widget.getRegisters().isEmpty());
    QVERIFY(comboItems(child<QComboBox>(&e.widget, "cb_e_group")).isEmpty());

    e.button("btn_add")->click();
    // With no group left to put the register in, Add creates "Default" and offers it in the combo
    // box as well.
    QCOMPARE(registerList(&e.widget)->getGroups(), (QStringList{"Default"}));
    QCOMPARE(rowNames(&e.widget, "Default"), (QStringList{"New register"}));
    QCOMPARE(comboItems(child<QComboBox>(&e.widget, "cb_e_group")), (QStringList{"Default"}));
}

void TestEditableRegEdit::bitsChangeTheDefaultAtOnce()
{
    Editor e;
    QVERIFY(clickRegister(&e.widget, "REG A"));
    const RegPtr a = e.widget.getSelectedRegister();
    // The second argument of valueEdit() selects the edit by number base: 16 for the hexadecimal
    // one, 10 for the decimal one.
    QCOMPARE(valueEdit(&e.widget, 16)->text().toUInt(nullptr, 16), 0x1200u);

    // Bit 15 is the first button.
    QList<QPushButton*> buttons = bitButtons(&e.widget);
    QCOMPARE(buttons.size(), 16);
    QTest::mouseClick(buttons.first(), Qt::LeftButton);
    // Clicking bit 15 adds 0x8000 to 0x1200. The register changes with the click, without any
    // save.
    QCOMPARE(a->getDefaultValue(), 0x9200u);
    typeValue(valueEdit(&e.widget, 16), "ff00");
    QCOMPARE(a->getDefaultValue(), 0xFF00u);

    QVERIFY(clickRegister(&e.widget, "REG B"));
    // REG B has to show its own default. The value typed for REG A stays with REG A and is shown
    // again on return.
    QCOMPARE(valueEdit(&e.widget, 16)->text().toUInt(nullptr, 16), 0u);
    QCOMPARE(a->getDefaultValue(), 0xFF00u);
    QVERIFY(clickRegister(&e.widget, "REG A"));
    QCOMPARE(valueEdit(&e.widget, 16)->text().toUInt(nullptr, 16), 0xFF00u);
}

void TestEditableRegEdit::readOnlyDefaultBitsStay_data()
{
    // REG C: bit 11 read-write, bits 10..0 read-only, default 256 (bit 8, read-only).
    QTest::addColumn<QString>("action");
    QTest::addColumn<QList<int>>("joinClicks");  // join buttons clicked, in order
    QTest::addColumn<QString>("typed");          // HEX text typed, when not empty
    QTest::addColumn<uint>("expected");

    QTest::newRow("field window saved unchanged") << "window" << QList<int>{} << QString() << 256u;
    // Button 3 lies between bits 4 and 3, so the click cuts [10..0] into [10..4] and [3..0]. Bit 8
    // must survive in the upper part.
    QTest::newRow("cut inside the read-only field") << "" << QList<int>{3} << QString() << 256u;
    // The second click on the same button joins the two parts again.
    QTest::newRow("cut and join back") << "" << QList<int>{3, 3} << QString() << 256u;
    // Button 10 sits between bit 11 and bit 10, exactly on the border of the writable and the
    // read-only field.
    QTest::newRow("join with the writable field") << "" << QList<int>{10} << QString() << 256u;
    // 0x123 has bits 8, 5, 1 and 0 set, all inside the read-only field. Defaults can be edited
    // there, although the field cannot be written on the device.
    QTest::newRow("read-only default entered") << "" << QList<int>{} << QStringLiteral("0x123") << 0x123u;
}

void TestEditableRegEdit::readOnlyDefaultBitsStay()
{
    QFETCH(QString, action);
    QFETCH(QList<int>, joinClicks);
    QFETCH(QString, typed);
    QFETCH(uint, expected);

    Editor e;
    QVERIFY(clickRegister(&e.widget, "REG C"));
    const RegPtr c = e.widget.getSelectedRegister();
    QCOMPARE(valueEdit(&e.widget, 16)->text(), QStringLiteral("0x100"));

    if (action == QLatin1String("window")) {
        // Field 1 is the read-only one, [10..0], as fields count from the highest bits down.
        BitDescriptorWindow* window = openFieldWindow(&e.widget, 1);
        QVERIFY(window);
        // Saving without a change still goes through the whole save path, which must not clear the
        // read-only default bits.
        QVERIFY(!window->hasChanges());
        child<QPushButton>(window, "btn_save")->click();
    }
    for (int k : joinClicks) {
        // Looked up again for each click, because a cut or join may have replaced the buttons.
        QPushButton* join = joinButton(&e.widget, k);
        QVERIFY(join);
        QTest::mouseClick(join, Qt::LeftButton);
    }
    if (!typed.isEmpty())
        typeValue(valueEdit(&e.widget, 16), typed);

    QCOMPARE(c->getDefaultValue(), expected);
    // Register, decimal edit and saved file must agree on the same value.
    QCOMPARE(valueEdit(&e.widget, 10)->text(), QString::number(expected));
    const DialogLog log = answerDialogs({}, [&] { e.button("btn_save_all")->click(); });
    QVERIFY2(log.messages.isEmpty(), qPrintable(log.messages.join("; ")));
    QCOMPARE(defaultInFile(m_map, "REG C"), std::optional<quint32>(expected));
}

void TestEditableRegEdit::widthShrinkSavesWhatIsShown()
{
    Editor e;
    QVERIFY(clickRegister(&e.widget, "REG A"));
    typeValue(valueEdit(&e.widget, 16), "1234");
    const RegPtr a = e.widget.getSelectedRegister();
    QCOMPARE(a->getDefaultValue(), 0x1234u);

    auto* width = child<QComboBox>(&e.widget, "cb_e_width");
    width->setFocus();
    // One entry up from 16 is 8, as the width below confirms.
    QTest::keyClick(width, Qt::Key_Up);
    QCOMPARE(a->getWidth(), quint16(8));
    // The bits the register keeps: shown, held and saved alike.
    QCOMPARE(valueEdit(&e.widget, 16)->text(), QStringLiteral("0x34"));
    // Of 0x1234 only the low 8 bits remain, 0x34. The upper byte must not linger in the register
    // and reach the file.
    QCOMPARE(a->getDefaultValue(), 0x34u);
    const DialogLog log = answerDialogs({}, [&] { e.button("btn_save_all")->click(); });
    QVERIFY2(log.messages.isEmpty(), qPrintable(log.messages.join("; ")));
    QCOMPARE(defaultInFile(m_map, "REG A"), std::optional<quint32>(0x34u));
}

void TestEditableRegEdit::mapSelectorCopyShowsTheCopiedDefault()
{
    Editor e;
    QVERIFY(clickRegister(&e.widget, "REG B"));
    child<QPushButton>(&e.widget, "btn_map")->click();
    auto* window = e.widget.findChild<MapWindow*>();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* sources = child<RegisterListWidget>(window, "list_register");
    // The selected register is the target of the copy, so it is not offered as a source.
    QVERIFY(!sources->getRegisters().contains(e.widget.getSelectedRegister()));
    QListWidget* pma = sources->getList("PMA / PCS");
    QVERIFY(pma);
    // A list receives its mouse events in the viewport, and visualItemRect() is in viewport
    // coordinates. Clicking the list widget itself would miss the item.
    QTest::mouseClick(pma->viewport(), Qt::LeftButton, {}, pma->visualItemRect(pma->item(0)).center());
    child<QPushButton>(window, "btn_select")->click();

    // The selected register has taken over the name, default and width of REG C. The value edit
    // and the bit buttons have to be refreshed along with it.
    const RegPtr b = e.widget.getSelectedRegister();
    QCOMPARE(b->getName(), QStringLiteral("REG C"));
    QCOMPARE(b->getDefaultValue(), 256u);
    QCOMPARE(valueEdit(&e.widget, 16)->text(), QStringLiteral("0x100"));
    QCOMPARE(bitButtons(&e.widget).size(), 12);
}

void TestEditableRegEdit::openFieldWindowAsksBeforeTheSelectionMoves_data()
{
    QTest::addColumn<QString>("answer");     // the button pressed
    QTest::addColumn<QString>("fieldName");  // of REG A's upper field afterwards
    QTest::addColumn<QString>("selected");   // afterwards
    QTest::addColumn<bool>("windowOpen");

    QTest::newRow("save") << "Save"
                          << "MODE"
                          << "REG B" << false;
    QTest::newRow("discard") << "Discard"
                             << "HIGH"
                             << "REG B" << false;
    // The typed name is still in the open window only, so the field is "HIGH", and the selection
    // is back at REG A.
    QTest::newRow("cancel") << "Cancel"
                            << "HIGH"
                            << "REG A" << true;
}

void TestEditableRegEdit::openFieldWindowAsksBeforeTheSelectionMoves()
{
    QFETCH(QString, answer);
    QFETCH(QString, fieldName);
    QFETCH(QString, selected);
    QFETCH(bool, windowOpen);

    Editor e;
    QVERIFY(clickRegister(&e.widget, "REG A"));
    const RegPtr a = e.widget.getSelectedRegister();
    QPointer<BitDescriptorWindow> window = openFieldWindow(&e.widget, 0);
    QVERIFY(window);
    // Belongs to the window and dies with it, so it is used again below only when the window is
    // expected to be open.
    auto* name = child<QLineEdit>(window, "lineEdit");
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("MODE"));

    // Selecting the other register brings up the question, so the click runs inside the helper.
    // The inner check leaves only the lambda when it fails.
    const QStringList asked =
        testsupport::answerMessageBoxes(answer, [&] { QVERIFY(clickRegister(&e.widget, "REG B")); });
    QCOMPARE(asked, (QStringList{QStringLiteral("Save changes to the bit field \"HIGH\" of REG A?")}));
    QCOMPARE(a->getSegments().first().getName(), fieldName);
    QCOMPARE(e.widget.getSelectedRegister()->getName(), selected);
    // The list moves its own highlight on a click. After Cancel it has to be set back, or list and
    // editor would point at different registers.
    QCOMPARE(registerList(&e.widget)->getSelected()->getName(), selected);
    // Polled because a closed window may be deleted a little later. The null test comes first,
    // since the pointer clears itself on deletion.
    QTRY_COMPARE(!window.isNull() && window->isVisible(), windowOpen);
    if (windowOpen)
        QCOMPARE(name->text(), QStringLiteral("MODE"));

    // An unchanged window goes without a question.
    if (window)
        window->close();
    // This is field 0 of whichever register is selected by now: REG A after Cancel, REG B
    // otherwise.
    QPointer<BitDescriptorWindow> unchanged = openFieldWindow(&e.widget, 0);
    QVERIFY(unchanged);
    // "Cancel" is given so that an unexpected question would also stop the selection from moving,
    // which the last check would notice.
    QVERIFY(testsupport::answerMessageBoxes(QStringLiteral("Cancel"), [&] {
                QVERIFY(clickRegister(&e.widget, "REG C"));
            }).isEmpty());
    QCOMPARE(e.widget.getSelectedRegister()->getName(), QStringLiteral("REG C"));
}

void TestEditableRegEdit::closingAsksForUnsavedChanges_data()
{
    QTest::addColumn<QString>("answer");  // the button pressed
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QStringList>("namesInFile");

    const QStringList before{"REG A", "REG B", "REG C", "REG I"};
    // REG B is the register removed in the test. Only Save may carry the removal into the file.
    QTest::newRow("save") << "Save" << true << QStringList{"REG A", "REG C", "REG I"};
    QTest::newRow("discard") << "Discard" << true << before;
    QTest::newRow("cancel") << "Cancel" << false << before;
}

void TestEditableRegEdit::closingAsksForUnsavedChanges()
{
    QFETCH(QString, answer);
    QFETCH(bool, closed);
    QFETCH(QStringList, namesInFile);

    Editor e;
    // Nothing changed: closes without a question.
    QVERIFY(!e.widget.hasUnsavedChanges());
    QVERIFY(testsupport::answerMessageBoxes(QStringLiteral("Cancel"), [&] { QVERIFY(e.widget.close()); }).isEmpty());
    // A closed editor is only hidden, since the widget is a member of the local Editor object. It
    // is shown again for the second half.
    e.widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e.widget));

    QVERIFY(clickRegister(&e.widget, "REG B"));
    e.button("btn_remove")->click();
    QVERIFY(e.widget.hasUnsavedChanges());

    bool wasClosed = false;
    // close() returns false when the widget refuses to close, which is how Cancel has to work.
    const QStringList asked = testsupport::answerMessageBoxes(answer, [&] { wasClosed = e.widget.close(); });
    QCOMPARE(asked, (QStringList{QStringLiteral("Save changes to \"small.dev\"?")}));
    QCOMPARE(wasClosed, closed);
    QCOMPARE(e.widget.isVisible(), !closed);
    QCOMPARE(editortest::namesInFile(m_map), namesInFile);
}

void TestEditableRegEdit::unreadableMapIsExplained_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");  // null: no file; "dir": a folder
    QTest::addColumn<QString>("reason");      // part of what the editor says; empty: nothing said

    // The built-in map takes the place of a configured one that cannot be read.
    QTest::newRow("readable") << "good.dev" << QByteArray(smallMap()) << QString();
    QTest::newRow("missing") << "missing.dev" << QByteArray() << "Unable to open the register map";
    // The word "dir" is a marker for the test, which makes a folder instead of a file.
    QTest::newRow("a folder") << "folder.dev" << QByteArray("dir") << "is not a regular file";
    QTest::newRow("not XML") << "text.dev" << QByteArray("just text\n") << "is not well-formed XML (line 1)";
    // The text ends in the middle of the tag on its fourth line, and that is the line the message
    // has to name.
    QTest::newRow("cut off") << "cut.dev" << QByteArray("<?xml version=\"1.0\"?>\n<device>\n<group name=\"g\">\n<reg")
                             << "is not well-formed XML (line 4)";
    // Well-formed XML is not enough: a map without registers is treated as unreadable too.
    QTest::newRow("no registers") << "empty.dev" << QByteArray("<device/>\n") << "holds no registers";
}

void TestEditableRegEdit::unreadableMapIsExplained()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    const QString path = m_dir.filePath(fileName);
    // Null and empty differ here: only the "missing" row has a null array, and for that nothing is
    // created on the disk.
    if (content == "dir")
        QVERIFY(QDir().mkpath(path));
    else if (!content.isNull())
        QVERIFY(writeFile(path, content));
    Configuration::get().set_register_map(path);

    // The map is loaded in the constructor, so the editor must be created inside the lambda for
    // the helper to catch any box that pops up.
    std::unique_ptr<Editor> e;
    const DialogLog log = answerDialogs({}, [&] { e = std::make_unique<Editor>(); });
    // Said in the window, not in a box.
    QVERIFY2(log.titles.isEmpty(), qPrintable(log.titles.join("; ")));
    auto* problem = child<QLabel>(&e->widget, "lbl_map_problem");
    QCOMPARE(problem->isVisible(), !reason.isEmpty());
    QCOMPARE(problem->text(), e->widget.mapProblem());
    // A readable map shows the three registers of the small map; otherwise the 34 of the built-in
    // one appear.
    QCOMPARE(e->widget.getRegisters().size(), reason.isEmpty() ? 3 : 34);
    if (!reason.isEmpty()) {
        QVERIFY2(problem->text().contains(QDir::toNativeSeparators(path)), qPrintable(problem->text()));
        QVERIFY2(problem->text().contains(reason), qPrintable(problem->text()));
        QVERIFY2(problem->text().endsWith(QStringLiteral("The built-in register map is shown instead.")),
                 qPrintable(problem->text()));
    }
}

void TestEditableRegEdit::removeTheLastRegisterOfAGroup()
{
    Editor e;
    QVERIFY(clickRegister(&e.widget, "REG C"));
    // Created after the click on REG C, so it records only what the removal triggers.
    QSignalSpy selection(&e.widget, &RegisterManager::onSelectionChanged);
    e.button("btn_remove")->click();

    QCOMPARE(registerList(&e.widget)->getGroups(), (QStringList{"basic"}));
    QVERIFY(e.widget.getSelectedRegister().isNull());
    // The signal's first argument tells whether something is selected. Only the last emission
    // counts, as the removal may cause several.
    QVERIFY(!selection.isEmpty() && !selection.last().value(0).toBool());
    QVERIFY(!child<QGroupBox>(&e.widget, "grp_register")->isEnabled());
    // The group is still offered until the group manager is saved.
    QCOMPARE(comboItems(child<QComboBox>(&e.widget, "cb_e_group")), (QStringList{"basic", "PMA / PCS"}));

    // Remove without a selection does nothing.
    e.button("btn_remove")->click();
    // Of the three registers only REG C has gone. The second click must not take another one.
    QCOMPARE(e.widget.getRegisters().size(), 2);
}

void TestEditableRegEdit::saveAllWritesTheConfiguredFile()
{
    Editor e;
    QSignalSpy messages(&e.widget, &EditableRegEditWidget::onMessage);
    QSignalSpy saved(&e.widget, &EditableRegEditWidget::saved);
    QVERIFY(clickRegister(&e.widget, "REG B"));
    e.button("btn_remove")->click();
    QVERIFY(clickRegister(&e.widget, "REG A"));
    // The first button is bit 15, so the default goes from 0x1200 to 0x9200, which the next editor
    // has to read back.
    QTest::mouseClick(bitButtons(&e.widget).first(), Qt::LeftButton);

    const DialogLog log = answerDialogs({}, [&] { e.button("btn_save_all")->click(); });
    QVERIFY2(log.messages.isEmpty(), qPrintable(log.messages.join("; ")));
    QVERIFY(e.suggestions.isEmpty());  // the configured file is written without asking
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().value(0).toString(), QStringLiteral("Registers saved"));
    // Besides the status text there is a separate signal for a successful save, which must come
    // once per save and not at all after a failure.
    QCOMPARE(saved.size(), 1);

    // The next editor loads the saved map.
    QCOMPARE(Configuration::get().registerMapPath(), m_map);
    Editor next;
    QCOMPARE(rowNames(&next.widget, "basic"), (QStringList{"REG A"}));
    QCOMPARE(byName(next.widget, "REG A")->getDefaultValue(), 0x9200u);
    QCOMPARE(rowNames(&next.widget, "PMA / PCS"), (QStringList{"REG C"}));
    // The internal register, never shown, is still in the file.
    QCOMPARE(namesInFile(m_map), (QStringList{"REG A", "REG C", "REG I"}));
}

void TestEditableRegEdit::saveAllOfTheBuiltInMapAsksForAFile()
{
    // Clearing the setting selects the built-in map. It is a Qt resource and cannot be written, so
    // Save All has to ask for a file.
    Configuration::get().set_register_map(QString());
    QCOMPARE(Configuration::get().registerMapPath(), QStringLiteral(":/register_map.dev"));
    Editor e;
    QCOMPARE(e.widget.getRegisters().size(), 34);
    QSignalSpy messages(&e.widget, &EditableRegEditWidget::onMessage);
    QSignalSpy saved(&e.widget, &EditableRegEditWidget::saved);

    // Cancelled: nothing is written, nothing changes.
    e.answer.clear();
    // An empty answer stands for a cancelled file dialog. The suggestion is recorded all the same,
    // so its count shows that the question was asked.
    e.button("btn_save_all")->click();
    QCOMPARE(e.suggestions.size(), 1);
    QCOMPARE(messages.last().value(0).toString(), QStringLiteral("Registers not saved"));
    QCOMPARE(saved.size(), 0);
    QCOMPARE(Configuration::get().registerMapPath(), QStringLiteral(":/register_map.dev"));

    QVERIFY(clickRegister(&e.widget, "DIO Config"));
    child<QLineEdit>(&e.widget, "le_e_name")->setFocus();
    child<QLineEdit>(&e.widget, "le_e_name")->selectAll();
    QTest::keyClicks(child<QLineEdit>(&e.widget, "le_e_name"), "DIO setup");
    // Return finishes the edit, after which the register carries the new name.
    QTest::keyClick(child<QLineEdit>(&e.widget, "le_e_name"), Qt::Key_Return);
    QCOMPARE(e.widget.getSelectedRegister()->getName(), QStringLiteral("DIO setup"));

    const QString chosen = m_dir.filePath("edited.dev");
    e.answer = chosen;
    const DialogLog log = answerDialogs({}, [&] { e.button("btn_save_all")->click(); });
    QVERIFY2(log.messages.isEmpty(), qPrintable(log.messages.join("; ")));
    QCOMPARE(e.suggestions.size(), 2);
    QCOMPARE(messages.last().value(0).toString(), QStringLiteral("Registers saved"));
    QCOMPARE(saved.size(), 1);
    // The chosen file becomes the configured map both in memory and in the settings file, so that
    // the next start finds it.
    QCOMPARE(Configuration::get().registerMapPath(), chosen);
    QCOMPARE(storedMapSetting(), chosen);

    // The saved file is the map of the next start, with the built-in map's internal registers.
    QCOMPARE(namesInFile(chosen).size(), 37);
    QVERIFY(namesInFile(chosen).contains("OTP Test 0 (30.16)"));
    Editor next;
    // The file holds 37 registers, but the editor lists 34: the other three are internal ones,
    // which must get through a save without being shown.
    QCOMPARE(next.widget.getRegisters().size(), 34);
    QVERIFY(byName(next.widget, "DIO setup"));
    QVERIFY(!byName(next.widget, "DIO Config"));

    // "Save All" now writes that file; "Save As ..." always asks.
    next.button("btn_save_all")->click();
    QCOMPARE(next.suggestions.size(), 0);
    next.answer.clear();
    next.button("btn_save_as")->click();
    // The configured file is the suggestion. As the answer is empty, this save is cancelled after
    // the question.
    QCOMPARE(next.suggestions, (QStringList{chosen}));
}

void TestEditableRegEdit::failedSaveIsReported_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<bool>("builtIn");
    // A folder that does not exist cannot take the map.
    QTest::newRow("save as, map file configured") << QStringLiteral("btn_save_as") << false;
    // The built-in map has no file of its own, so Save All reaches the same question and the same
    // failure as Save As.
    QTest::newRow("save all, built-in map configured") << QStringLiteral("btn_save_all") << true;
}

void TestEditableRegEdit::failedSaveIsReported()
{
    QFETCH(QString, buttonName);
    QFETCH(bool, builtIn);

    if (builtIn)
        Configuration::get().set_register_map(QString());
    // Memory and settings file are noted separately, because a failed save must leave both as they
    // were.
    const QString configuredBefore = Configuration::get().registerMapPath();
    const QString settingBefore = storedMapSetting();
    Editor e;
    const qsizetype count = e.widget.getRegisters().size();
    // Only the file's parent folders are missing, and the save must not create them.
    e.answer = m_dir.filePath("missing/folder/map.dev");
    QSignalSpy messages(&e.widget, &EditableRegEditWidget::onMessage);
    QSignalSpy saved(&e.widget, &EditableRegEditWidget::saved);

    const DialogLog log = answerDialogs({}, [&] { child<QPushButton>(&e.widget, buttonName)->click(); });
    QCOMPARE(e.suggestions.size(), 1);
    QCOMPARE(log.titles, (QStringList{"Registers not saved"}));
    QVERIFY2(log.messages.first().contains(QDir::toNativeSeparators(e.answer)), qPrintable(log.messages.first()));
    // The failure appears in two places, once in a message box and once as a message for the
    // status bar.
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().value(0).toString(), QStringLiteral("Registers not saved"));
    QCOMPARE(saved.size(), 0);
    QVERIFY(!QFile::exists(e.answer));
    // The setting and the map in the editor are kept.
    QCOMPARE(Configuration::get().registerMapPath(), configuredBefore);
    QCOMPARE(storedMapSetting(), settingBefore);
    QCOMPARE(e.widget.getRegisters().size(), count);
}

void TestEditableRegEdit::mainWindowOpensTheEditorAndReloadsAfterASave()
{
    // No dongle: discovery finds no driver, which the editors do not need.
    QTemporaryDir noDevice;
    QVERIFY(noDevice.isValid());
    // Set before the main window is created, so that its search for a device looks into an empty
    // folder.
    qputenv("TARVIK_DEVICE_DIR", noDevice.path().toLocal8Bit());

    MainWindow main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    auto* deviceEditor = main.findChild<RegEditWidget*>();
    QVERIFY(deviceEditor);
    QCOMPARE(deviceEditor->getRegisters().size(), 3);

    // Reached from the Tools menu, beside the macro editor.
    QAction* action = nullptr;
    // The text is compared with its mnemonic sign, as it stands in the menu. The check by object
    // name afterwards makes sure that both refer to one action.
    for (QAction* entry : main.findChild<QMenu*>("menuTools")->actions())
        if (entry->text() == QStringLiteral("&Register Map Editor"))
            action = entry;
    QVERIFY(action);
    QCOMPARE(action, main.findChild<QAction*>("ac_tools_regs"));
    action->trigger();
    QMainWindow* window = nullptr;
    // The title alone is not enough, as a hidden window could carry it too.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowTitle() == QStringLiteral("Edit registers") && top->isVisible())
            window = qobject_cast<QMainWindow*>(top);
    QVERIFY2(window, "no window \"Edit registers\"");
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->parentWidget(), &main);
    QCOMPARE(window->windowModality(), Qt::WindowModal);
    // The window deletes itself when closed, so the local pointer must not be used after that. The
    // QPointer below is what notices the deletion.
    QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
    auto* editor = qobject_cast<EditableRegEditWidget*>(window->centralWidget());
    QVERIFY(editor);

    // The user adds a register and saves: the device editor shows the saved map.
    child<QPushButton>(editor, "btn_add")->click();
    const DialogLog log = answerDialogs({}, [&] { child<QPushButton>(editor, "btn_save_all")->click(); });
    QVERIFY2(log.messages.isEmpty(), qPrintable(log.messages.join("; ")));
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Registers saved"));
    // Three registers plus the added one: the save made the device editor load the map again.
    QCOMPARE(deviceEditor->getRegisters().size(), 4);
    QVERIFY(findRow(deviceEditor, "New register").first);

    // An edit after the save: closing the window asks first; Cancel keeps it open.
    child<QPushButton>(editor, "btn_add")->click();
    QPointer<QMainWindow> guard(window);
    QStringList asked = testsupport::answerMessageBoxes(QStringLiteral("Cancel"), [&] { window->close(); });
    QCOMPARE(asked.size(), 1);
    QVERIFY(window->isVisible());
    asked = testsupport::answerMessageBoxes(QStringLiteral("Discard"), [&] { window->close(); });
    QCOMPARE(asked.size(), 1);
    // Deletion on close goes through the event loop, so it takes some waiting until the pointer is
    // cleared.
    QVERIFY2(QTest::qWaitFor([&guard] { return guard.isNull(); }, 5000), "the editor window was not deleted");
    // Still four and not five: the discarded register must not have reached the device editor.
    QCOMPARE(deviceEditor->getRegisters().size(), 4);
}

QTEST_MAIN(TestEditableRegEdit)
#include "tst_editableregedit.moc"
