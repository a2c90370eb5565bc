/*
 * Runs a register form inside real windows and checks it against the Register objects behind it.
 * The plain form is built alone and its labels are compared with a data table. The other tests
 * each build a fresh EditorFixture, where a click on a list row makes the list announce its
 * selection and a lambda passes that register to the editable form. From there, keys and clicks go
 * into the form's boxes, and the tests read the result from the register, the list rows or signal
 * spies. Name and description reach the register only when their box loses the focus, so those
 * tests need an active window.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include "regedit/registerlistwidget.h"
#include "regedit/reginfowidget.h"
#include "testsupport.h"
#include "widgets/plaintextedit.h"

using RegPtr = QSharedPointer<Register>;

namespace {

// Sets only the identity of the register. Width, default value, description and segments stay as
// the constructor leaves them, and some tests rely on that: widthAndAccessType expects the initial
// width to stand directly below 8 in the width box, and addressSelectorInternalAndDescription
// expects an empty description.
RegPtr makeRegister(RegisterAccessMethod method, quint16 address, quint16 selector, const QString& name,
                    const QString& group)
{
    auto reg = RegPtr::create(method, address, selector);
    reg->setName(name);
    reg->setGroup(group);
    return reg;
}

// Searches all levels below `parent` for a widget that has both this type and this object name, so
// a widget with the right name but another type counts as missing. A miss ends the whole test
// program through qFatal, which is why callers use the result without a null check. The widget
// still belongs to its parent.
template <typename T>
T* child(QWidget* parent, const char* name)
{
    T* widget = parent->findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        qFatal("No widget %s", name);
    return widget;
}

// Every value of a register, to see that showing it changes nothing.
QString snapshot(const Register& reg)
{
    QStringList fields{reg.getName(),
                       reg.getGroup(),
                       reg.getDescription(),
                       reg.getId(),
                       QString::number(reg.getWidth()),
                       QString::number(int(reg.getAccesssMethod())),
                       QString::number(reg.getAddress()),
                       QString::number(reg.getSelector()),
                       QString::number(reg.getDefaultValue()),
                       QString::number(reg.isInternal())};
    // The ranges follow the ten fixed values, so a segment that is added, removed or moved changes
    // the string as well.
    for (const RegisterSegment& segment : reg.getSegments())
        fields << QString::number(segment.getRange());
    return fields.join(QLatin1Char('|'));
}

// The map editor's arrangement: the register list beside the editable form, which shows the
// list's selection.
class EditorFixture
{
public:
    // Both widgets start without a parent; adding them to the layout hands them to `window`, which
    // deletes them with itself.
    EditorFixture()
        : info(new RegInfoWidget(true))
        , list(new RegisterListWidget)
    {
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(list);
        layout->addWidget(info);
        // A cleared selection arrives as false and becomes a null register, which empties the
        // form. The tests use this path through clearSelection().
        QObject::connect(list, &RegisterListWidget::onSelectionChanged, info,
                         [this](bool selected) { info->setRegister(selected ? list->getSelected() : nullptr); });

        // The order fixes the indices used by the tests: select(0, 0) is BASIC_CONTROL,
        // registers.at(0); select(0, 1) is BASIC_STATUS, registers.at(1); select(1, 0) is
        // PLCA_CTRL0, registers.at(2).
        for (const RegPtr& reg : {makeRegister(RegisterAccessMethod::Clause22, 0, 0, "BASIC_CONTROL", "Basic"),
                                  makeRegister(RegisterAccessMethod::Clause22, 1, 0, "BASIC_STATUS", "Basic"),
                                  makeRegister(RegisterAccessMethod::Clause45, 0xCA01, 31, "PLCA_CTRL0", "PLCA")}) {
            registers << reg;
            list->addRegister(reg, false);
        }
        // "Empty" is offered in the form's group box but has no register, so the list has no such
        // group until choosingAGroupMovesTheRow moves a register there.
        info->setGroups({"Basic", "PLCA", "Empty"});

        window.resize(700, 500);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("The editor window was not exposed");
        // Qt gives keyboard focus only to widgets of the active window. Without it the focus
        // changes that store the name and the description would not happen.
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("The editor window did not become active");
    }

    // Selects the way a user does, with a click in the middle of the row, so the selection signal
    // reaches the form. `outer` counts the groups in the list and `row` the registers within that
    // group. The click goes to the viewport because visualItemRect() gives viewport coordinates.
    void select(int outer, int row)
    {
        QListWidget* groupList = list->listAt(outer);
        QTest::mouseClick(groupList->viewport(), Qt::LeftButton, {},
                          groupList->visualItemRect(groupList->item(row)).center());
    }

    // Looks below the form only; widgets of the list are reached through `list`.
    template <typename T>
    T* get(const char* name)
    {
        return child<T>(info, name);
    }

    // Owns `info` and `list`, which therefore must not be deleted separately.
    QWidget window;
    RegInfoWidget* info;
    RegisterListWidget* list;
    // In the order of creation, not of display, so an index stays valid after a register is
    // renamed or moved to another group.
    QList<RegPtr> registers;
};

}  // namespace

// Qt Test runs the private slots in the order of their declaration, after initTestCase. A slot
// ending in _data is not a test itself: it fills the table for the slot of the same name without
// that ending.
class TestRegInfoWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { testsupport::initResources(); }

    void plainModeShowsTheRegister_data();
    void plainModeShowsTheRegister();
    void showingARegisterNeverChangesIt();
    void passingFocusThroughChangesNothing();
    void registerWithoutGroupShowsNone();
    void editingTheNameRenamesTheRow();
    void choosingAGroupMovesTheRow();
    void widthAndAccessType();
    void addressesInHex();
    void addressSelectorInternalAndDescription();
    void numbersStayWithinTheAccess_data();
    void numbersStayWithinTheAccess();
    void buttonsAskTheFrame();
};

void TestRegInfoWidget::plainModeShowsTheRegister_data()
{
    QTest::addColumn<bool>("hasRegister");
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("width");
    QTest::addColumn<uint>("defaultValue");
    QTest::addColumn<QStringList>("values");  // name, width, access, address, selector, default
    // Concerns visibility only. The Clause 22 row still expects "31" among its values, because the
    // selector label is filled even while it is hidden.
    QTest::addColumn<bool>("selectorShown");

    // Address and default in decimal with the hex beside: MMD.address, and the value padded to the width.
    QTest::newRow("clause 22 hides the selector")
        << true << int(RegisterAccessMethod::Clause22) << 1 << 16 << 0x1234u
        << QStringList{"BASIC_STATUS", "16", "Clause 22", "1 (0x01)", "31", "4660 (0x1234)"} << false;
    // 0xCA02 is 202 * 256 + 2 = 51714. The hexadecimal address has four digits here, against two
    // for a Clause 22 register number.
    QTest::newRow("clause 45 shows the selector in decimal")
        << true << int(RegisterAccessMethod::Clause45) << 0xCA02 << 16 << 0x08FFu
        << QStringList{"BASIC_STATUS", "16", "Clause 45", "51714 (31.0xCA02)", "31", "2303 (0x08FF)"} << true;
    // One digit stands for four bits, so twelve bits give 0x100 and not 0x0100. The address keeps
    // its four digits whatever the width is.
    QTest::newRow("12-bit default padded to three digits")
        << true << int(RegisterAccessMethod::Clause45) << 1 << 12 << 0x100u
        << QStringList{"BASIC_STATUS", "12", "Clause 45", "1 (31.0x0001)", "31", "256 (0x100)"} << true;
    QTest::newRow("no register: empty, selector shown")
        << false << int(RegisterAccessMethod::Clause22) << 1 << 16 << 0u << QStringList{"", "", "", "", "", ""} << true;
}

void TestRegInfoWidget::plainModeShowsTheRegister()
{
    QFETCH(bool, hasRegister);
    QFETCH(int, method);
    QFETCH(int, address);
    QFETCH(int, width);
    QFETCH(uint, defaultValue);
    QFETCH(QStringList, values);
    QFETCH(bool, selectorShown);

    QWidget window;
    auto* info = new RegInfoWidget(false, &window);
    // The layout installs itself on the window when it is constructed, so it is reached through
    // window.layout() and needs no pointer of its own.
    new QHBoxLayout(&window);
    window.layout()->addWidget(info);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QVERIFY(child<QFrame>(info, "frm_plain")->isVisible());
    QVERIFY(!child<QFrame>(info, "frm_editable")->isVisible());

    RegPtr reg;
    if (hasRegister) {
        // The selector is 31 for all rows, which is where the "31" in the expected values comes
        // from. The access method travels through the table as an int and is cast back here.
        reg = makeRegister(RegisterAccessMethod(method), quint16(address), 31, "BASIC_STATUS", "Basic");
        reg->setWidth(quint16(width));
        reg->setDefaultValue(defaultValue);
        reg->setDescription(QStringLiteral("Status bits.\nSecond line."));
        info->setRegister(reg);
    } else {
        // A register shown before must not leave anything behind.
        info->setRegister(makeRegister(RegisterAccessMethod::Clause22, 7, 0, "OLD", "Old"));
        info->setRegister(nullptr);
    }
    // Sent after the register and before the comparisons: a list of groups that arrives late must
    // leave the plain labels alone.
    info->setGroups({"Ignored"});

    // Must stay in the order of the `values` column, since the loop pairs the two by index.
    const char* labels[] = {"lbl_p_name", "lbl_p_width",    "lbl_p_access",
                            "lbl_p_addr", "lbl_p_selector", "lbl_p_default"};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(child<QLabel>(info, labels[i])->text(), values.at(i));
    QCOMPARE(child<QLabel>(info, "lbl_p_selector_text")->isVisible(), selectorShown);
    QCOMPARE(child<QLabel>(info, "lbl_p_selector")->isVisible(), selectorShown);
    auto* description = child<PlainTextEdit>(info, "te_p_description");
    QVERIFY(description->isReadOnly());
    QCOMPARE(description->toPlainText(), hasRegister ? QStringLiteral("Status bits.\nSecond line.") : QString());
}

// Filling a box from code can emit the same change signals as a user's edit, and a form that acted
// on them would write half-filled values back. The register is therefore shown, given a new group
// list, left and shown again, and must come out identical without having emitted a signal.
void TestRegInfoWidget::showingARegisterNeverChangesIt()
{
    EditorFixture f;
    QVERIFY(!f.get<QFrame>("frm_plain")->isVisible());
    QVERIFY(f.get<QFrame>("frm_editable")->isVisible());
    QVERIFY(!f.get<QPushButton>("btn_map")->isEnabled());
    QVERIFY(!f.get<QPushButton>("btn_manageGroup")->isEnabled());
    QCOMPARE(f.get<QComboBox>("cb_e_type")->count(), 2);
    // The order of the two entries matters beyond this test: others reach Clause 45 with one Down
    // key and return to Clause 22 with one Up key.
    QCOMPARE(f.get<QComboBox>("cb_e_type")->itemData(1).value<RegisterAccessMethod>(), RegisterAccessMethod::Clause45);

    const RegPtr reg = f.registers.at(2);
    reg->setDescription(QStringLiteral("PLCA control"));
    reg->setInternal(true);
    reg->setWidth(32);
    reg->setDefaultValue(5);
    const QString before = snapshot(*reg);
    // The spies come after the setters above, so that signals from preparing the register are not
    // counted.
    QSignalSpy renamed(reg.data(), &Register::onNameChanged);
    QSignalSpy regrouped(reg.data(), &Register::onGroupChanged);
    QSignalSpy resized(reg.data(), &Register::onWidthChanged);
    QSignalSpy refielded(reg.data(), &Register::onSegmentsChanged);

    f.select(1, 0);
    QCOMPARE(f.list->getSelected(), reg);
    // The first group offered is not the register's: filling the box must not choose it.
    f.info->setGroups({"Other", "Basic", "PLCA"});
    // Going to a Clause 22 register and back refills the boxes from different values, which is
    // when a stray write would hit one of the two registers.
    f.select(0, 1);
    f.select(1, 0);

    QCOMPARE(snapshot(*reg), before);
    QCOMPARE(renamed.size() + regrouped.size() + resized.size() + refielded.size(), 0);

    QCOMPARE(f.get<QLineEdit>("le_e_name")->text(), QStringLiteral("PLCA_CTRL0"));
    QCOMPARE(f.get<QComboBox>("cb_e_group")->currentText(), QStringLiteral("PLCA"));
    QCOMPARE(f.get<QComboBox>("cb_e_type")->currentText(), QStringLiteral("Clause 45"));
    QCOMPARE(f.get<QSpinBox>("sb_e_address")->value(), 0xCA01);
    QCOMPARE(f.get<QSpinBox>("sb_e_selector")->value(), 31);
    QVERIFY(f.get<QSpinBox>("sb_e_selector")->isVisible());
    QCOMPARE(f.get<QComboBox>("cb_e_width")->currentText(), QStringLiteral("32"));
    QVERIFY(f.get<QCheckBox>("cb_e_internal")->isChecked());
    QCOMPARE(f.get<PlainTextEdit>("te_e_description")->toPlainText(), QStringLiteral("PLCA control"));
    QVERIFY(f.get<QPushButton>("btn_map")->isEnabled());
    QVERIFY(f.get<QPushButton>("btn_manageGroup")->isEnabled());

    // Clause 22 hides the selector row.
    f.select(0, 0);
    QVERIFY(!f.get<QSpinBox>("sb_e_selector")->isVisible());
    QVERIFY(!f.get<QLabel>("lbl_e_selector_text")->isVisible());

    // No register: empty form, selector row shown, buttons off.
    f.list->clearSelection();
    QVERIFY(f.get<QLineEdit>("le_e_name")->text().isEmpty());
    QCOMPARE(f.get<QComboBox>("cb_e_group")->currentIndex(), -1);
    QCOMPARE(f.get<QComboBox>("cb_e_type")->currentIndex(), -1);
    QCOMPARE(f.get<QComboBox>("cb_e_width")->currentIndex(), -1);
    QVERIFY(f.get<QSpinBox>("sb_e_selector")->isVisible());
    QVERIFY(!f.get<QPushButton>("btn_map")->isEnabled());
    // Checked once more, now that the form has shown another register and has been emptied.
    QCOMPARE(snapshot(*reg), before);
}

// Leaving the name or description box stores its text, but only an edited text may be stored. The
// description makes the difference visible: the box shows U+00A0 as a plain space, so writing the
// unedited text back would alter the register.
void TestRegInfoWidget::passingFocusThroughChangesNothing()
{
    EditorFixture f;
    // A description as it comes from a data sheet: the box shows its no-break space as a plain one.
    const RegPtr reg = f.registers.at(0);
    const QString description = QStringLiteral("Speed 10\u00A0Mb/s");
    reg->setDescription(description);

    // The form was emptied (no register) before this register was shown.
    f.select(0, 1);
    f.list->clearSelection();
    f.select(0, 0);
    QCOMPARE(f.info->findChild<PlainTextEdit*>("te_e_description")->toPlainText(), QStringLiteral("Speed 10 Mb/s"));
    const QString before = snapshot(*reg);

    auto* address = f.get<QSpinBox>("sb_e_address");
    // Each box gets the focus and then loses it to the address box. The waits make sure that both
    // changes really took place; otherwise the comparison below would pass without testing
    // anything.
    for (QWidget* box : {static_cast<QWidget*>(f.get<PlainTextEdit>("te_e_description")),
                         static_cast<QWidget*>(f.get<QLineEdit>("le_e_name"))}) {
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        address->setFocus();
        QTRY_VERIFY(address->hasFocus());
    }
    QCOMPARE(reg->getDescription(), description);
    QCOMPARE(snapshot(*reg), before);
}

void TestRegInfoWidget::registerWithoutGroupShowsNone()
{
    EditorFixture f;
    const RegPtr loose = makeRegister(RegisterAccessMethod::Clause22, 9, 0, "LOOSE", QString());
    f.list->addRegister(loose, false);
    auto* group = f.get<QComboBox>("cb_e_group");

    // Shows a register with a group first, so that a group left over in the box would be noticed.
    f.select(1, 0);
    QCOMPARE(group->currentText(), QStringLiteral("PLCA"));
    // Registers without a group are listed under the empty name. Looking the list up by name
    // avoids relying on where it stands among the groups.
    QListWidget* looseList = f.list->getList(QString());
    QVERIFY(looseList);
    QTest::mouseClick(looseList->viewport(), Qt::LeftButton, {},
                      looseList->visualItemRect(looseList->item(0)).center());
    QCOMPARE(f.list->getSelected(), loose);
    // Not the group of the register shown before.
    QCOMPARE(group->currentIndex(), -1);
    QVERIFY(group->currentText().isEmpty());
    QVERIFY(loose->getGroup().isEmpty());

    // The group list arriving again keeps it so.
    f.info->setGroups({"Basic", "PLCA"});
    // QComboBox makes the first item added to an empty box current, so refilling it would show
    // "Basic" unless the form resets the index to -1.
    QCOMPARE(group->currentIndex(), -1);
}

void TestRegInfoWidget::editingTheNameRenamesTheRow()
{
    EditorFixture f;
    f.select(0, 1);
    auto* name = f.get<QLineEdit>("le_e_name");
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("PHY_STATUS"));
    // Nothing happens while typing.
    QCOMPARE(f.registers.at(1)->getName(), QStringLiteral("BASIC_STATUS"));

    // Moving the focus away ends the edit and stores the name. The row then changes its text in
    // place: it is still the second of its group and still selected.
    f.get<QSpinBox>("sb_e_address")->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(f.registers.at(1)->getName(), QStringLiteral("PHY_STATUS"), 2000);
    QCOMPARE(f.list->listAt(0)->item(1)->text(), QStringLiteral("PHY_STATUS"));
    QCOMPARE(f.list->getSelected(), f.registers.at(1));
}

void TestRegInfoWidget::choosingAGroupMovesTheRow()
{
    EditorFixture f;
    f.select(0, 0);
    QSignalSpy selection(f.list, &RegisterListWidget::onSelectionChanged);
    auto* group = f.get<QComboBox>("cb_e_group");
    QCOMPARE(group->currentText(), QStringLiteral("Basic"));

    group->setFocus();
    // On a closed combo box, Down chooses the next entry at once. The entries follow setGroups():
    // Basic, then PLCA, then Empty.
    QTest::keyClick(group, Qt::Key_Down);

    const RegPtr reg = f.registers.at(0);
    QCOMPARE(reg->getGroup(), QStringLiteral("PLCA"));
    QCOMPARE(f.list->getList("PLCA")->count(), 2);
    QCOMPARE(f.list->getList("PLCA")->item(1)->text(), QStringLiteral("BASIC_CONTROL"));
    QCOMPARE(f.list->getSelected(), reg);
    // Moving the row must not look like a new selection, which would hand the register to the form
    // again in the middle of the edit.
    QCOMPARE(selection.size(), 0);

    // A group from the group manager that has no register yet gets its first one.
    QTest::keyClick(group, Qt::Key_Down);
    QCOMPARE(reg->getGroup(), QStringLiteral("Empty"));
    // The new group stands between the others by name although the form offers it last. Basic and
    // PLCA remain because each still has a register.
    QCOMPARE(f.list->getGroups(), QStringList({"Basic", "Empty", "PLCA"}));
    QCOMPARE(f.list->getSelected(), reg);
}

void TestRegInfoWidget::widthAndAccessType()
{
    EditorFixture f;
    f.select(0, 0);
    const RegPtr reg = f.registers.at(0);
    reg->getSegments().clear();
    // Two fields that fill 16 bits: 15 to 4 and 3 to 0.
    reg->setSegments({RegisterSegment(15, 4), RegisterSegment(3, 0)});
    QSignalSpy widthChanged(reg.data(), &Register::onWidthChanged);

    auto* width = f.get<QComboBox>("cb_e_width");
    width->setFocus();
    QTest::keyClick(width, Qt::Key_Up);
    QCOMPARE(width->currentText(), QStringLiteral("8"));
    QCOMPARE(reg->getWidth(), 8);
    QCOMPARE(widthChanged.size(), 1);
    QCOMPARE(reg->getSegments().size(), 2);
    // The range holds the upper bit in the high byte and the lower bit in the low byte. At width 8
    // the field 15 to 4 is cut to 7 to 4, giving 0x0704; the field 3 to 0 still fits and stays
    // 0x0300.
    QCOMPARE(reg->getSegments().at(0).getRange(), quint16(0x0704));
    QCOMPARE(reg->getSegments().at(1).getRange(), quint16(0x0300));

    auto* type = f.get<QComboBox>("cb_e_type");
    auto* selector = f.get<QSpinBox>("sb_e_selector");
    QVERIFY(!selector->isVisible());
    type->setFocus();
    QTest::keyClick(type, Qt::Key_Down);
    QCOMPARE(reg->getAccesssMethod(), RegisterAccessMethod::Clause45);
    QVERIFY(selector->isVisible());
    QVERIFY(f.get<QLabel>("lbl_e_selector_text")->isVisible());
    QTest::keyClick(type, Qt::Key_Up);
    QCOMPARE(reg->getAccesssMethod(), RegisterAccessMethod::Clause22);
    QVERIFY(!selector->isVisible());
}

// Clause 45 addresses in hex as the register form shows them, Clause 22 register numbers in decimal; both fields
// take 0x input too.
void TestRegInfoWidget::addressesInHex()
{
    EditorFixture f;
    f.select(1, 0);
    const RegPtr reg = f.registers.at(2);
    QCOMPARE(f.list->getSelected(), reg);
    auto* address = f.get<QSpinBox>("sb_e_address");
    auto* selector = f.get<QSpinBox>("sb_e_selector");
    QCOMPARE(address->text(), QStringLiteral("0xCA01"));
    QCOMPARE(selector->text(), QStringLiteral("31"));

    // Selecting everything first makes the typed text replace the old number, and Tab leaves the
    // box, so the text compared afterwards is the one the box formats itself.
    const auto type = [](QSpinBox* box, const QString& text) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Tab);
    };
    type(address, QStringLiteral("0xca03"));
    QCOMPARE(reg->getAddress(), quint16(0xCA03));
    QCOMPARE(address->text(), QStringLiteral("0xCA03"));
    // Digits without 0x are read as decimal even though the box shows hexadecimal: 51714 is stored
    // as 0xCA02.
    type(address, QStringLiteral("51714"));
    QCOMPARE(reg->getAddress(), quint16(0xCA02));
    QCOMPARE(address->text(), QStringLiteral("0xCA02"));
    type(selector, QStringLiteral("0x1E"));
    QCOMPARE(reg->getSelector(), quint16(30));

    // Clause 22: the register number in decimal, 0x taken.
    auto* method = f.get<QComboBox>("cb_e_type");
    method->setFocus();
    QTest::keyClick(method, Qt::Key_Up);
    QCOMPARE(reg->getAccesssMethod(), RegisterAccessMethod::Clause22);
    type(address, QStringLiteral("0x1f"));
    QCOMPARE(reg->getAddress(), quint16(31));
    QCOMPARE(address->text(), QStringLiteral("31"));
}

void TestRegInfoWidget::addressSelectorInternalAndDescription()
{
    EditorFixture f;
    f.select(1, 0);
    const RegPtr reg = f.registers.at(2);

    auto* address = f.get<QSpinBox>("sb_e_address");
    address->setFocus();
    address->selectAll();
    QTest::keyClicks(address, QStringLiteral("300"));
    // The number is in the register while the box still has the focus, unlike the name and the
    // description.
    QCOMPARE(reg->getAddress(), quint16(300));

    auto* selector = f.get<QSpinBox>("sb_e_selector");
    selector->setFocus();
    selector->selectAll();
    QTest::keyClicks(selector, QStringLiteral("3"));
    QCOMPARE(reg->getSelector(), quint16(3));

    auto* internal = f.get<QCheckBox>("cb_e_internal");
    // A check box reacts only on its indicator and label, and mouseClick() would aim at the centre
    // of the widget by default. Eight pixels from the left edge hits the indicator.
    const QPoint box(8, internal->height() / 2);
    QTest::mouseClick(internal, Qt::LeftButton, {}, box);
    QVERIFY(reg->isInternal());
    QTest::mouseClick(internal, Qt::LeftButton, {}, box);
    QVERIFY(!reg->isInternal());

    auto* description = f.get<PlainTextEdit>("te_e_description");
    description->setFocus();
    QTest::keyClicks(description, QStringLiteral("Collision avoidance"));
    // Still empty after the last key: the text is stored when the focus moves to the address box.
    QVERIFY(reg->getDescription().isEmpty());
    address->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(reg->getDescription(), QStringLiteral("Collision avoidance"), 2000);
}

void TestRegInfoWidget::numbersStayWithinTheAccess_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("maximum");
    // What the register holds after all keys. For 16415 the box takes 1 and 6; then 4, 1 and 5 are
    // refused one by one, as 164, 161 and 165 all exceed 31, which leaves 16.
    QTest::addColumn<int>("stored");
    // The digits that would go beyond the largest number are not taken.
    QTest::newRow("selector 16415") << "sb_e_selector"
                                    << "16415" << 31 << 16;
    QTest::newRow("selector 31") << "sb_e_selector"
                                 << "31" << 31 << 31;
    // 6553 is taken, and the last 6 would make 65536, one more than 16 bits hold, so 6553 remains.
    QTest::newRow("address 65536") << "sb_e_address"
                                   << "65536" << 65535 << 6553;
    QTest::newRow("address 65535") << "sb_e_address"
                                   << "65535" << 65535 << 65535;
}

// The selector is the MMD (0 to 31), the address a 16-bit number: the form takes nothing else.
void TestRegInfoWidget::numbersStayWithinTheAccess()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(int, maximum);
    QFETCH(int, stored);
    EditorFixture f;
    f.select(1, 0);
    const RegPtr reg = f.registers.at(2);
    // The text behind qPrintable() lives until the end of this statement, which is long enough
    // because get() uses the name immediately.
    auto* box = f.get<QSpinBox>(qPrintable(field));
    QCOMPARE(box->minimum(), 0);
    QCOMPARE(box->maximum(), maximum);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, typed);
    QTest::keyClick(box, Qt::Key_Return);
    // Any field name other than the selector's is compared with the address, so a row for a third
    // box needs its own case here.
    QCOMPARE(int(field == "sb_e_selector" ? reg->getSelector() : reg->getAddress()), stored);
}

// The form only reports the clicks through signals. A register has to be selected first, because
// both buttons are disabled without one and would ignore the click. Watching both signals also
// shows a button connected to the wrong one.
void TestRegInfoWidget::buttonsAskTheFrame()
{
    EditorFixture f;
    QSignalSpy map(f.info, &RegInfoWidget::onMapClicked);
    QSignalSpy groups(f.info, &RegInfoWidget::onManageGroupsClicked);
    f.select(0, 0);

    QTest::mouseClick(f.get<QPushButton>("btn_map"), Qt::LeftButton);
    QCOMPARE(map.size(), 1);
    QCOMPARE(groups.size(), 0);
    QTest::mouseClick(f.get<QPushButton>("btn_manageGroup"), Qt::LeftButton);
    QCOMPARE(groups.size(), 1);
    QCOMPARE(f.get<QPushButton>("btn_map")->toolTip(), QStringLiteral("Copy configuration of another register"));
    QCOMPARE(f.get<QPushButton>("btn_manageGroup")->toolTip(), QStringLiteral("Manage groups"));
    // The button shows an icon only, so its tool tip is the only text that tells the user what it
    // does.
    QVERIFY(f.get<QPushButton>("btn_map")->text().isEmpty());
    QVERIFY(!f.get<QPushButton>("btn_map")->icon().isNull());
}

// Supplies main() with the application object that widgets need. The .moc file is included below
// it because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestRegInfoWidget)
#include "tst_reginfowidget.moc"
