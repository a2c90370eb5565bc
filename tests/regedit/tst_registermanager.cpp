// The register editor frame and the register selector built on it, driven as a user drives them:
// clicks on list rows and buttons, values typed into the value line edits.
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include "settings/config.h"
#include "editorfixture.h"
#include "regedit/grouplistwindow.h"
#include "regedit/mapwindow.h"
#include "regedit/regeditwidget.h"
#include "regedit/registerbitswidget.h"
#include "regedit/registermanager.h"
#include "regedit/registerselectorwidget.h"
#include "testsupport.h"

using namespace editortest;

namespace {

// A frame with the editors' one bit editor (id 0, no title, BIN DEC HEX), the small map loaded, shown.
struct Frame
{
    explicit Frame(bool editable, const QString& mapPath,
                   QFlags<RegisterBitsFlag> flags = RegisterBitsFlag::ShowBitNumbers |
                                                    RegisterBitsFlag::ShowDescriptors)
        : widget(editable)
    {
        widget.addBits(0, flags, QString(), {{2, "BIN"}, {10, "DEC"}, {16, "HEX"}});
        widget.loadRegisters(mapPath);
        widget.resize(1000, 700);
        widget.show();
        if (!QTest::qWaitForWindowExposed(&widget))
            qWarning("The frame was not exposed");
    }

    RegisterBitsWidget* bits() const { return widget.findChild<RegisterBitsWidget*>(); }
    QGroupBox* registerBox() const { return child<QGroupBox>(&widget, "grp_register"); }
    int joinButtons() const
    {
        int count = 0;
        for (QPushButton* button : bits()->findChildren<QPushButton*>())
            count += button->property(RegisterBitsWidget::join_state_property).isValid() ? 1 : 0;
        return count;
    }

    RegisterManager widget;
};

RegPtr byName(const RegisterManager& frame, const QString& name)
{
    for (const RegPtr& reg : frame.getRegisters())
        if (reg->getName() == name)
            return reg;
    return {};
}

QStringList comboItems(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// The two editors whose list picks the register the user then works on: the device register editor
// (its "Save" writes the selected register) and the register selector (its "Select" hands it over).
enum class Editor { Device, Selector };

std::unique_ptr<RegisterManager> makeEditor(Editor editor)
{
    std::unique_ptr<RegisterManager> made;
    if (editor == Editor::Device)
        made = std::make_unique<RegEditWidget>();
    else
        made = std::make_unique<RegisterSelectorWidget>(false);
    made->resize(1000, 700);
    made->show();
    made->activateWindow();
    if (!QTest::qWaitForWindowActive(made.get()))
        qWarning("The editor did not become the active window");
    return made;
}

QString selectedName(const RegisterManager& editor)
{
    const RegPtr selected = editor.getSelectedRegister();
    return selected ? selected->getName() : QStringLiteral("-");
}

// The window's Tab order: the widgets that Tab can reach, each named by its object name, the widgets
// of the bit editor as one entry "bits".
QStringList tabOrder(QWidget* window)
{
    const auto* bits = window->findChild<RegisterBitsWidget*>();
    QStringList order;
    QWidget* widget = window;
    do {
        widget = widget->nextInFocusChain();
        if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(window))
            continue;
        const QString name = bits && bits->isAncestorOf(widget) ? QStringLiteral("bits")
                             : widget->objectName().isEmpty()   ? QString::fromLatin1(widget->metaObject()->className())
                                                                : widget->objectName();
        if (order.isEmpty() || order.last() != name || name != QLatin1String("bits"))
            order << name;
    } while (widget != window);
    return order;
}

}  // namespace

class TestRegisterManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void listButtonGrid_data();
    void listButtonGrid();
    void addBitsLinksTheValueLineEdits_data();
    void addBitsLinksTheValueLineEdits();
    void editableFlagFollowsTheFrame_data();
    void editableFlagFollowsTheFrame();
    void selectionEnablesTheRegisterBox();
    void newGroupIsOfferedOnce();
    void groupManagerRemovesAndRenames();
    void groupManagerSwapsTwoGroupNames();
    void mapSelectorCopiesTheConfiguration();
    void splitterIsSharedByTheNextEditor();

    void selectorSelectNeedsASelection();
    void selectorValueStartsAtZeroForEveryRegister();
    void selectorEditReadOnly_data();
    void selectorEditReadOnly();
    void selectorDoubleClickDoesNotSelect();

    void focusAloneKeepsTheSelection_data();
    void focusAloneKeepsTheSelection();
    void rebuiltBitButtonsKeepTheirTabPlace();
    void deviceEditorBuiltWhenShownIsTheSame();

private:
    QTemporaryDir m_dir;
    QString m_map;
};

void TestRegisterManager::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir::setCurrent(m_dir.path()));
    testsupport::initResources();
    m_map = m_dir.filePath("small.dev");
    QVERIFY(writeFile(m_map, smallMap()));
    // The editors built on the frame load the configured map.
    Configuration::get().set_register_map(m_map);
    QCOMPARE(Configuration::get().registerMapPath(), m_map);
}

void TestRegisterManager::listButtonGrid_data()
{
    QTest::addColumn<QList<bool>>("wide");
    // Per button: row, column, row span, column span.
    QTest::addColumn<QList<QList<int>>>("cells");
    QTest::newRow("two normal") << QList<bool>{false, false} << QList<QList<int>>{{0, 0, 1, 1}, {0, 1, 1, 1}};
    QTest::newRow("wide first") << QList<bool>{true, false} << QList<QList<int>>{{0, 0, 1, 2}, {1, 0, 1, 1}};
    QTest::newRow("wide after one normal") << QList<bool>{false, true} << QList<QList<int>>{{0, 0, 1, 1}, {1, 0, 1, 2}};
    QTest::newRow("normal after wide after normal")
        << QList<bool>{false, true, false} << QList<QList<int>>{{0, 0, 1, 1}, {1, 0, 1, 2}, {2, 0, 1, 1}};
}

void TestRegisterManager::listButtonGrid()
{
    QFETCH(QList<bool>, wide);
    QFETCH(QList<QList<int>>, cells);

    RegisterManager frame(false);
    auto* grid = child<QGridLayout>(&frame, "gl_list_controls");
    QVERIFY(grid);
    QList<QList<int>> placed;
    for (bool isWide : wide) {
        auto* button = new QPushButton(QStringLiteral("b"));
        frame.addListButton(button, isWide);
        QVERIFY(frame.isAncestorOf(button));
        int row = -1, column = -1, rowSpan = -1, columnSpan = -1;
        grid->getItemPosition(grid->indexOf(button), &row, &column, &rowSpan, &columnSpan);
        placed << QList<int>{row, column, rowSpan, columnSpan};
    }
    QCOMPARE(placed, cells);
}

void TestRegisterManager::addBitsLinksTheValueLineEdits_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("boxTitle");
    QTest::newRow("no title") << QString() << QStringLiteral("Values");
    QTest::newRow("titled") << QStringLiteral("Device") << QStringLiteral("Device");
}

void TestRegisterManager::addBitsLinksTheValueLineEdits()
{
    QFETCH(QString, title);
    QFETCH(QString, boxTitle);

    RegisterManager frame(false);
    frame.addBits(0, RegisterBitsFlag::ShowBitNumbers, title, {{2, "BIN"}, {10, "DEC"}, {16, "HEX"}});
    frame.loadRegisters(m_map);
    frame.resize(1000, 700);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));

    auto* display = frame.findChild<RegisterValueDisplay*>();
    QVERIFY(display);
    QCOMPARE(display->title(), boxTitle);
    QCOMPARE(display->getLineEdits().keys(), (QList<unsigned>{2, 10, 16}));
    // The caption left of the bit editor carries the title.
    QLabel* caption = nullptr;
    auto* names = child<QVBoxLayout>(&frame, "vl_bit_names");
    QVERIFY(names && names->count() == 1);
    caption = qobject_cast<QLabel*>(names->itemAt(0)->widget());
    QVERIFY(caption);
    QCOMPARE(caption->text(), title);

    QSignalSpy changes(&frame, &RegisterManager::onValueChanged);
    QVERIFY(clickRegister(&frame, "REG A"));
    // Typed in any base, shown in every base, and reported with the bit editor's id.
    typeValue(valueEdit(&frame, 16), "ab00");
    QCOMPARE(valueEdit(&frame, 10)->text(), QStringLiteral("43776"));
    QCOMPARE(valueEdit(&frame, 2)->text(), QStringLiteral("1010 1011 0000 0000"));
    QCOMPARE(valueEdit(&frame, 16)->text(), QStringLiteral("0xAB00"));
    QVERIFY(!changes.isEmpty());
    QCOMPARE(changes.last().value(0).toUInt(), 0xAB00u);
    QCOMPARE(changes.last().value(1).toInt(), 0);
    typeValue(valueEdit(&frame, 2), "100000000");
    QCOMPARE(valueEdit(&frame, 16)->text().toUInt(nullptr, 16), 0x100u);
    typeValue(valueEdit(&frame, 10), "512");
    QCOMPARE(valueEdit(&frame, 16)->text().toUInt(nullptr, 16), 0x200u);
    QCOMPARE(changes.last().value(0).toUInt(), 512u);
}

void TestRegisterManager::editableFlagFollowsTheFrame_data()
{
    QTest::addColumn<bool>("editable");
    QTest::addColumn<bool>("callerFlag");
    QTest::addColumn<bool>("joinButtons");
    QTest::newRow("plain frame drops Editable") << false << true << false;
    QTest::newRow("plain frame") << false << false << false;
    QTest::newRow("editable frame adds Editable") << true << false << true;
    QTest::newRow("editable frame") << true << true << true;
}

void TestRegisterManager::editableFlagFollowsTheFrame()
{
    QFETCH(bool, editable);
    QFETCH(bool, callerFlag);
    QFETCH(bool, joinButtons);

    QFlags<RegisterBitsFlag> flags = RegisterBitsFlag::ShowBitNumbers | RegisterBitsFlag::ShowDescriptors;
    flags.setFlag(RegisterBitsFlag::Editable, callerFlag);
    Frame f(editable, m_map, flags);
    QVERIFY(clickRegister(&f.widget, "REG A"));
    // The join buttons between the bits exist only in an editable bit editor: 15 for 16 bits.
    QCOMPARE(f.joinButtons(), joinButtons ? 15 : 0);
}

void TestRegisterManager::selectionEnablesTheRegisterBox()
{
    Frame f(false, m_map);
    QVERIFY(!f.registerBox()->isEnabled());

    QList<std::pair<bool, bool>> seen;  // (selected, box enabled) at each signal
    connect(&f.widget, &RegisterManager::onSelectionChanged, this, [&](bool selected) {
        seen << std::pair{selected, f.registerBox()->isEnabled()};
    });

    QVERIFY(clickRegister(&f.widget, "REG B"));
    QCOMPARE(seen, (QList<std::pair<bool, bool>>{{true, true}}));
    QCOMPARE(f.widget.getSelectedRegister()->getName(), QStringLiteral("REG B"));
    QCOMPARE(bitButtons(&f.widget).size(), 8);
    QCOMPARE(child<QLabel>(&f.widget, "lbl_p_name")->text(), QStringLiteral("REG B"));

    // A click beside the rows deselects: the box is disabled, the bit editor shows its 16-bit
    // placeholder with the value 0, the form its empty values.
    seen.clear();
    QVERIFY(clickBesideRows(&f.widget, "REG B"));
    QCOMPARE(seen, (QList<std::pair<bool, bool>>{{false, false}}));
    QVERIFY(f.widget.getSelectedRegister().isNull());
    QCOMPARE(bitButtons(&f.widget).size(), 16);
    QCOMPARE(f.bits()->getValue(), 0u);
    QVERIFY(child<QLabel>(&f.widget, "lbl_p_name")->text() != QStringLiteral("REG B"));
}

void TestRegisterManager::newGroupIsOfferedOnce()
{
    Frame f(true, m_map);
    auto* groups = child<QComboBox>(&f.widget, "cb_e_group");
    QCOMPARE(comboItems(groups), (QStringList{"basic", "PMA / PCS"}));

    auto first = RegPtr::create();
    first->setName("first");
    first->setGroup("lab");
    f.widget.addRegister(first, true);
    QCOMPARE(comboItems(groups), (QStringList{"basic", "PMA / PCS", "lab"}));
    QCOMPARE(f.widget.getSelectedRegister(), first);

    auto second = RegPtr::create();
    second->setName("second");
    second->setGroup("lab");
    f.widget.addRegister(second, false);
    QCOMPARE(comboItems(groups), (QStringList{"basic", "PMA / PCS", "lab"}));
    QCOMPARE(rowNames(&f.widget, "lab"), (QStringList{"first", "second"}));
    // Case matters: "Lab" is another group.
    auto third = RegPtr::create();
    third->setGroup("Lab");
    f.widget.addRegister(third, false);
    QCOMPARE(comboItems(groups), (QStringList{"basic", "PMA / PCS", "lab", "Lab"}));
}

void TestRegisterManager::groupManagerRemovesAndRenames()
{
    Frame f(true, m_map);
    QVERIFY(clickRegister(&f.widget, "REG C"));
    child<QPushButton>(&f.widget, "btn_manageGroup")->click();
    auto* window = f.widget.findChild<GroupListWindow*>();
    QVERIFY(window);
    auto* names = child<QListWidget>(window, "listWidget");
    QSignalSpy selection(&f.widget, &RegisterManager::onSelectionChanged);

    // Delete "PMA / PCS", rename "basic" to "core", add the empty group "spare", save.
    const DialogLog log = answerDialogs({QStringLiteral("core"), QStringLiteral("spare")}, [&] {
        QTest::mouseClick(names->viewport(), Qt::LeftButton, {}, names->visualItemRect(names->item(1)).center());
        child<QPushButton>(window, "btn_del")->click();
        QTest::mouseClick(names->viewport(), Qt::LeftButton, {}, names->visualItemRect(names->item(0)).center());
        child<QPushButton>(window, "btn_rename")->click();
        child<QPushButton>(window, "btn_add")->click();
        child<QPushButton>(window, "btn_save")->click();
    });
    QVERIFY2(log.errors.isEmpty(), qPrintable(log.errors.join("; ")));

    RegisterListWidget* list = registerList(&f.widget);
    QCOMPARE(list->getGroups(), (QStringList{"core"}));
    QCOMPARE(rowNames(&f.widget, "core"), (QStringList{"REG A", "REG B"}));
    QCOMPARE(byName(f.widget, "REG A")->getGroup(), QStringLiteral("core"));
    QVERIFY(byName(f.widget, "REG C").isNull());
    // The removed register was the selected one.
    QVERIFY(f.widget.getSelectedRegister().isNull());
    QVERIFY(!selection.isEmpty() && !selection.last().value(0).toBool());
    // The empty group is offered by the form only.
    QCOMPARE(comboItems(child<QComboBox>(&f.widget, "cb_e_group")), (QStringList{"core", "spare"}));

    // The saved map is the edited one.
    const QString saved = m_dir.filePath("groups.dev");
    QVERIFY(f.widget.saveRegisters(saved));
    // The internal register of the deleted group went with it.
    QCOMPARE(namesInFile(saved), (QStringList{"REG A", "REG B"}));
    RegisterManager reloaded(true);
    reloaded.loadRegisters(saved);
    QCOMPARE(registerList(&reloaded)->getGroups(), (QStringList{"core"}));
    QCOMPARE(reloaded.getRegisters().size(), 2);
}

// Two groups that exchange their names (through a third name, as the window wants unique names at
// every step) keep their registers apart.
void TestRegisterManager::groupManagerSwapsTwoGroupNames()
{
    Frame f(true, m_map);
    // The form's buttons are in the "Register" box, enabled with a selection.
    QVERIFY(clickRegister(&f.widget, "REG A"));
    child<QPushButton>(&f.widget, "btn_manageGroup")->click();
    auto* window = f.widget.findChild<GroupListWindow*>();
    QVERIFY(window);
    auto* names = child<QListWidget>(window, "listWidget");
    const auto rename = [&](int row) {
        QTest::mouseClick(names->viewport(), Qt::LeftButton, {}, names->visualItemRect(names->item(row)).center());
        child<QPushButton>(window, "btn_rename")->click();
    };
    const DialogLog log =
        answerDialogs({QStringLiteral("tmp"), QStringLiteral("basic"), QStringLiteral("PMA / PCS")}, [&] {
            rename(0);  // basic -> tmp
            rename(1);  // PMA / PCS -> basic
            rename(0);  // tmp -> PMA / PCS
            child<QPushButton>(window, "btn_save")->click();
        });
    QVERIFY2(log.errors.isEmpty() && log.messages.isEmpty(), qPrintable((log.errors + log.messages).join("; ")));

    QCOMPARE(byName(f.widget, "REG A")->getGroup(), QStringLiteral("PMA / PCS"));
    QCOMPARE(byName(f.widget, "REG B")->getGroup(), QStringLiteral("PMA / PCS"));
    QCOMPARE(byName(f.widget, "REG C")->getGroup(), QStringLiteral("basic"));
    QCOMPARE(rowNames(&f.widget, "basic"), (QStringList{"REG C"}));
    QCOMPARE(rowNames(&f.widget, "PMA / PCS"), (QStringList{"REG A", "REG B"}));
    // The internal register, not shown, moved with its group's name.
    const QString saved = m_dir.filePath("swapped.dev");
    QVERIFY(f.widget.saveRegisters(saved));
    RegisterLoader loader;
    QList<QString> groups;
    QList<RegPtr> inFile;
    QVERIFY(loader.load(saved, groups, inFile, true));
    QCOMPARE(inFile.size(), 4);
    QCOMPARE(inFile.last()->getName(), QStringLiteral("REG I"));
    QCOMPARE(inFile.last()->getGroup(), QStringLiteral("basic"));
}

void TestRegisterManager::mapSelectorCopiesTheConfiguration()
{
    Frame f(true, m_map);
    QVERIFY(clickRegister(&f.widget, "REG A"));
    const RegPtr target = f.widget.getSelectedRegister();
    const RegPtr source = byName(f.widget, "REG C");
    const QString id = target->getId();

    child<QPushButton>(&f.widget, "btn_map")->click();
    auto* window = f.widget.findChild<MapWindow*>();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* sourceList = child<RegisterListWidget>(window, "list_register");
    // Every other register is offered, the one copied onto is not.
    QStringList offered;
    for (const RegPtr& reg : sourceList->getRegisters())
        offered << reg->getName();
    QCOMPARE(offered, (QStringList{"REG B", "REG C"}));
    QListWidget* pma = sourceList->getList("PMA / PCS");
    QVERIFY(pma);
    QTest::mouseClick(pma->viewport(), Qt::LeftButton, {}, pma->visualItemRect(pma->item(0)).center());
    QCOMPARE(window->getSelected(), source);
    child<QPushButton>(window, "btn_select")->click();

    // Name, description, width, fields and default come from C ...
    QCOMPARE(target->getName(), QStringLiteral("REG C"));
    QCOMPARE(target->getDescription(), QStringLiteral("Register C"));
    QCOMPARE(target->getWidth(), quint16(12));
    QCOMPARE(target->getSegments().size(), 2);
    QCOMPARE(target->getSegments().first().getHighBit(), 11);
    QCOMPARE(target->getSegments().first().getLowBit(), 11);
    QCOMPARE(bitButtons(&f.widget).size(), 12);
    QCOMPARE(target->getDefaultValue(), 256u);
    // ... how it is reached, its group and its identity stay A's.
    QCOMPARE(target->getAccesssMethod(), RegisterAccessMethod::Clause22);
    QCOMPARE(target->getAddress(), quint16(16));
    QCOMPARE(target->getSelector(), quint16(0));
    QCOMPARE(target->getGroup(), QStringLiteral("basic"));
    QCOMPARE(target->getId(), id);
    QCOMPARE(child<QLineEdit>(&f.widget, "le_e_name")->text(), QStringLiteral("REG C"));
    // The fields are copies: editing A's fields leaves C's alone.
    QVERIFY(&target->getSegments().first() != &source->getSegments().first());
}

void TestRegisterManager::splitterIsSharedByTheNextEditor()
{
    QList<int> sizes;
    {
        Frame f(false, m_map);
        auto* splitter = child<QSplitter>(&f.widget, "splitter");
        QVERIFY(!splitter->childrenCollapsible());
        splitter->setSizes({260, 700});
        sizes = splitter->sizes();
        QVERIFY(sizes.first() >= 250 && sizes.first() <= 270);
    }
    // Another kind of editor, created afterwards, opens with the same division.
    RegisterSelectorWidget selector(false);
    selector.resize(1000, 700);
    selector.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    QCOMPARE(child<QSplitter>(&selector, "splitter")->sizes(), sizes);
}

void TestRegisterManager::selectorSelectNeedsASelection()
{
    RegisterSelectorWidget selector(false);
    selector.resize(1000, 700);
    selector.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    auto* select = child<QPushButton>(&selector, "btn_select");
    QCOMPARE(select->text(), QStringLiteral("Select"));
    QVERIFY(!select->isEnabled());
    QVERIFY(selector.getSelectedRegister().isNull());

    QVERIFY(clickRegister(&selector, "REG A"));
    QVERIFY(select->isEnabled());
    QVERIFY(clickBesideRows(&selector, "REG A"));
    QVERIFY(!select->isEnabled());
}

void TestRegisterManager::selectorValueStartsAtZeroForEveryRegister()
{
    RegisterSelectorWidget selector(false);
    selector.resize(1000, 700);
    selector.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    QSignalSpy selected(&selector, &RegisterSelectorWidget::onSelected);

    QVERIFY(clickRegister(&selector, "REG C"));
    typeValue(valueEdit(&selector, 16), "800");
    QCOMPARE(selector.getSelectedValue(), 0x800u);
    QVERIFY(clickRegister(&selector, "REG A"));
    QCOMPARE(selector.getSelectedValue(), 0u);
    QCOMPARE(valueEdit(&selector, 16)->text().toUInt(nullptr, 16), 0u);
    typeValue(valueEdit(&selector, 16), "1200");
    QCOMPARE(selector.getSelectedValue(), 0x1200u);

    child<QPushButton>(&selector, "btn_select")->click();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selector.getSelectedRegister()->getName(), QStringLiteral("REG A"));
    QCOMPARE(selector.getSelectedValue(), 0x1200u);

    // Back to C: its earlier value is not remembered.
    QVERIFY(clickRegister(&selector, "REG C"));
    child<QPushButton>(&selector, "btn_select")->click();
    QCOMPARE(selected.size(), 2);
    QCOMPARE(selector.getSelectedRegister()->getName(), QStringLiteral("REG C"));
    QCOMPARE(selector.getSelectedValue(), 0u);
}

void TestRegisterManager::selectorEditReadOnly_data()
{
    QTest::addColumn<bool>("editReadOnly");
    QTest::addColumn<unsigned>("delivered");
    QTest::newRow("read-only fields editable") << true << 0x1234u;
    QTest::newRow("read-only fields kept at 0") << false << 0x1200u;
}

void TestRegisterManager::selectorEditReadOnly()
{
    QFETCH(bool, editReadOnly);
    QFETCH(unsigned, delivered);

    RegisterSelectorWidget selector(editReadOnly);
    selector.resize(1000, 700);
    selector.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    QSignalSpy selected(&selector, &RegisterSelectorWidget::onSelected);

    // A's low byte is read-only.
    QVERIFY(clickRegister(&selector, "REG A"));
    int enabledButtons = 0;
    for (QPushButton* button : bitButtons(&selector))
        enabledButtons += button->isEnabled() ? 1 : 0;
    QCOMPARE(enabledButtons, editReadOnly ? 16 : 8);

    typeValue(valueEdit(&selector, 16), "1234");
    child<QPushButton>(&selector, "btn_select")->click();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selector.getSelectedValue(), delivered);
}

void TestRegisterManager::selectorDoubleClickDoesNotSelect()
{
    RegisterSelectorWidget selector(false);
    selector.resize(1000, 700);
    selector.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    QSignalSpy selected(&selector, &RegisterSelectorWidget::onSelected);
    QVERIFY(clickRegister(&selector, "REG B", true));
    QCoreApplication::processEvents();
    QCOMPARE(selected.size(), 0);
    QCOMPARE(selector.getSelectedRegister()->getName(), QStringLiteral("REG B"));
}

void TestRegisterManager::focusAloneKeepsTheSelection_data()
{
    QTest::addColumn<Editor>("editor");
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<QString>("button");
    // Load: Save waits for a value to write.
    QTest::newRow("device editor, Tab") << Editor::Device << false << "btn_load";
    QTest::newRow("device editor, Shift+Tab") << Editor::Device << true << "btn_load";
    QTest::newRow("selector, Tab") << Editor::Selector << false << "btn_select";
    QTest::newRow("selector, Shift+Tab") << Editor::Selector << true << "btn_select";
}

// Each group list is a Tab stop. Walking the whole Tab order once passes the other group's list,
// which has no current row, and the editor's button: the selected register stays the one picked.
// The arrow keys in that list still select.
void TestRegisterManager::focusAloneKeepsTheSelection()
{
    QFETCH(Editor, editor);
    QFETCH(bool, backwards);
    QFETCH(QString, button);
    const std::unique_ptr<RegisterManager> widget = makeEditor(editor);
    QVERIFY(clickRegister(widget.get(), "REG A"));
    QCOMPARE(selectedName(*widget), QStringLiteral("REG A"));
    QListWidget* basic = registerList(widget.get())->getList("basic");
    QListWidget* other = registerList(widget.get())->getList("PMA / PCS");
    QTRY_COMPARE(QApplication::focusWidget(), basic);

    QSet<QWidget*> reached;
    for (int step = 0; step < 100; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        QVERIFY2(
            selectedName(*widget) == QLatin1String("REG A"),
            qPrintable(QStringLiteral("the focus on %1 selected %2").arg(focus->objectName(), selectedName(*widget))));
        reached << focus;
        if (focus == basic)
            break;
    }
    QVERIFY2(reached.contains(basic), "Tab did not come round to the list again");
    QVERIFY2(reached.contains(other), "Tab did not reach the other group's list");
    QVERIFY2(reached.contains(child<QPushButton>(widget.get(), button)), "Tab did not reach the button");
    QCOMPARE(other->currentRow(), -1);

    other->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), other);
    QCOMPARE(selectedName(*widget), QStringLiteral("REG A"));
    QTest::keyClick(other, Qt::Key_Down);
    QCOMPARE(selectedName(*widget), QStringLiteral("REG C"));
}

// The bit buttons are built anew for a register of another width; they keep their place in the
// window's Tab order instead of moving to its end.
void TestRegisterManager::rebuiltBitButtonsKeepTheirTabPlace()
{
    const std::unique_ptr<RegisterManager> widget = makeEditor(Editor::Device);
    QVERIFY(clickRegister(widget.get(), "REG A"));
    const QStringList order = tabOrder(widget.get());
    QCOMPARE(order.count(QStringLiteral("bits")), 1);
    QVERIFY2(order.indexOf("bits") < order.indexOf("btn_save"), qPrintable(order.join(", ")));

    for (const char* name : {"REG B", "REG C", "REG A"}) {
        QVERIFY(clickRegister(widget.get(), name));
        QCOMPARE(bitButtons(widget.get()).size(), byName(*widget, name)->getWidth());
        // The new buttons are shown by the layout once the events have run.
        QTRY_COMPARE(tabOrder(widget.get()), order);
    }
}

// The main window's device editor is built only when first shown (or asked for its registers): it then holds
// the same registers, has the same Tab order and looks the same as one built at once, and nothing of it is
// built while it stays hidden.
void TestRegisterManager::deviceEditorBuiltWhenShownIsTheSame()
{
    const std::unique_ptr<RegisterManager> atOnce = makeEditor(Editor::Device);
    QVERIFY(clickRegister(atOnce.get(), "REG A"));
    QTRY_COMPARE(bitButtons(atOnce.get()).size(), byName(*atOnce, "REG A")->getWidth());
    const QImage builtAtOnce = atOnce->grab().toImage();

    auto later = std::make_unique<RegEditWidget>(nullptr, RegEditWidget::Build::WhenNeeded);
    QVERIFY(!later->isBuilt());
    QVERIFY(!later->findChild<RegisterBitsWidget*>());
    QVERIFY(!later->findChild<RegisterListWidget*>());
    QVERIFY(!later->findChild<QPushButton*>());
    later->resize(atOnce->size());
    later->show();
    later->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(later.get()));
    QVERIFY(later->isBuilt());
    QVERIFY(clickRegister(later.get(), "REG A"));

    QCOMPARE(later->getRegisters().size(), atOnce->getRegisters().size());
    QTRY_COMPARE(tabOrder(later.get()), tabOrder(atOnce.get()));
    QTRY_COMPARE(later->grab().toImage(), builtAtOnce);

    // Asked for its registers while hidden, it builds them then.
    RegEditWidget hidden(nullptr, RegEditWidget::Build::WhenNeeded);
    QCOMPARE(hidden.getRegisters().size(), atOnce->getRegisters().size());
    QVERIFY(hidden.findChild<RegisterBitsWidget*>());
    QVERIFY(hidden.findChild<QPushButton*>(QStringLiteral("btn_loadAll")));
}

QTEST_MAIN(TestRegisterManager)
#include "tst_registermanager.moc"
