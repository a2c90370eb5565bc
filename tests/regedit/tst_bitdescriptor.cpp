/*
 * Drives the field descriptors of a RegisterBitsWidget, and the configuration windows opened from
 * them, with simulated keys and clicks. A Fixture holds a register of two fields and the bit
 * editor showing it; a test opens a field's window, edits it, and saves or cancels. On Save the
 * data goes from the window into the register's segments and on to the descriptor's caption and
 * tool tip, and the tests check both ends. Cutting a field or changing the register rebuilds the
 * descriptors and takes their windows along, so windows that may vanish are held in a QPointer and
 * descriptors are looked up again after a change.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "regedit/bitdescriptorwidget.h"
#include "regedit/bitdescriptorwindow.h"
#include "regedit/registerbitswidget.h"
#include "dialoganswerer.h"
#include "testsupport.h"

namespace {

using Flags = QFlags<RegisterBitsFlag>;
// Editable is what brings the settings buttons. The tests that build their own bit editor leave it
// out and get descriptors without a usable button.
const Flags kMapEditor = Flags(Editable | ShowBitNumbers | ShowDescriptors);

// Takes the high bit first, as in [15..8], whereas the RegisterSegment constructor takes the low
// bit first. Both must fit into a quint8.
RegisterSegment field(int high, int low, RegisterAccessType type, const QString& name)
{
    RegisterSegment segment(static_cast<quint8>(low), static_cast<quint8>(high));
    segment.setAccessType(type);
    segment.setName(name);
    return segment;
}

// Descriptors of a bit editor, highest field first.
QList<BitDescriptorWidget*> descriptorsOf(RegisterBitsWidget& bits)
{
    QList<BitDescriptorWidget*> result = bits.findChildren<BitDescriptorWidget*>();
    // findChildren() does not go by screen position, so the widgets are sorted from left to right,
    // which puts the highest bits first. This relies on the layout having placed them already.
    std::sort(result.begin(), result.end(),
              [](QWidget* a, QWidget* b) { return a->geometry().x() < b->geometry().x(); });
    return result;
}

// The button is there even in a bit editor that is not editable, only hidden and disabled, so it
// can be looked up in both cases.
QPushButton* settingsButton(BitDescriptorWidget* descriptor)
{
    return descriptor->findChild<QPushButton*>(QStringLiteral("pushButton"));
}

// The text on display, which for a narrow field can be a shortened form of the name.
QString caption(BitDescriptorWidget* descriptor)
{
    return descriptor->findChild<QLabel*>(QStringLiteral("label"))->text();
}

// Finds a widget by the object name it has in the window, so renaming a widget there breaks the
// tests here. In builds with assertions a missing widget stops the run and prints the name.
template <typename T>
T* child(QWidget* window, const char* name)
{
    T* widget = window->findChild<T*>(QLatin1String(name));
    Q_ASSERT_X(widget, "child", name);
    return widget;
}

// Works through key events, not setText(), so the edit reacts as it does to a user. The old text
// is removed first, so an empty text leaves the edit empty. The edit has to be enabled, or the
// keys have no effect.
void retype(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// A map editor's bit editor showing HIGH [15..8] and LOW [7..0], both writable, value 0xFFFF.
class Fixture
{
public:
    // The segments are set before the register is handed to the bit editor, which builds its
    // descriptors from them. HIGH is segment 0 and LOW is segment 1, the same order as
    // descriptorsOf() returns, so open(0) belongs to getSegments()[0].
    Fixture()
        : reg(QSharedPointer<Register>::create())
        , bits(kMapEditor, nullptr)
    {
        RegisterSegment high = field(15, 8, RegisterAccessType::RW, QStringLiteral("HIGH"));
        high.setDescription(QStringLiteral("upper half"));
        reg->setSegments({high, field(7, 0, RegisterAccessType::RW, QStringLiteral("LOW"))});
        bits.setDescriptionRegister(reg);
        bits.setValue(0xFFFF, true);
        bits.show();
    }

    // Opens the configuration window of a field by its settings button.
    BitDescriptorWindow* open(int field)
    {
        // value() gives a null pointer for an index out of range, which is passed on as "no
        // window" for the caller to check.
        BitDescriptorWidget* descriptor = descriptorsOf(bits).value(field);
        if (!descriptor)
            return nullptr;
        QTest::mouseClick(settingsButton(descriptor), Qt::LeftButton);
        // The window is a child of its descriptor although it is shown as a window of its own.
        // Deleting the descriptor therefore deletes the window too.
        return descriptor->findChild<BitDescriptorWindow*>();
    }

    // The join (or cut) button between bits index + 1 and index.
    QPushButton* joinButton(int index)
    {
        auto* grid = bits.findChild<QGridLayout*>(QStringLiteral("grid"));
        for (int i = 0; i < grid->count(); ++i) {
            int row, column, rowSpan, columnSpan;
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
            auto* button = qobject_cast<QPushButton*>(grid->itemAt(i)->widget());
            // A button without an "index" property reads as 0, so the row test is needed to keep
            // buttons of other rows from matching. For example, joinButton(3) is the one between
            // bits 4 and 3; clicking it cuts LOW [7..0] into [7..4] and [3..0].
            if (row % 3 == 0 && button && button->property("index").toInt() == index)
                return button;
        }
        return nullptr;
    }

    // Shared with the bit editor, so a test sees here what a window has saved.
    QSharedPointer<Register> reg;
    RegisterBitsWidget bits;
};

}  // namespace

// Each test builds its own widgets and register. Only the working directory is common to them.
class TestBitDescriptor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void descriptorShowsField();
    void longNameOfNarrowFieldIsElided_data();
    void longNameOfNarrowFieldIsElided();
    void settingsButtonOnlyWhenEditable();
    void windowShowsField();
    void saveReachesRegister();
    void pinSettings_data();
    void pinSettings();
    void cancelKeepsField();
    void rebuildingFieldsClosesWindow();
    void cutAsksAboutUnsavedWindow_data();
    void cutAsksAboutUnsavedWindow();

private:
    QTemporaryDir m_dir;
};

void TestBitDescriptor::initTestCase()
{
    // Closed windows store their geometry below the working directory.
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir::setCurrent(m_dir.path()));
    testsupport::initResources();
}

void TestBitDescriptor::descriptorShowsField()
{
    Fixture fixture;
    const QList<BitDescriptorWidget*> descriptors = descriptorsOf(fixture.bits);
    QCOMPARE(descriptors.size(), 2);
    QCOMPARE(caption(descriptors[0]), QStringLiteral("HIGH"));
    QCOMPARE(caption(descriptors[1]), QStringLiteral("LOW"));
    auto* label = descriptors[0]->findChild<QLabel*>(QStringLiteral("label"));
    QCOMPARE(label->toolTip(), QStringLiteral("upper half"));
    // The longest duration an int can hold, almost 25 days in milliseconds, in place of Qt's
    // default, which depends on the length of the text.
    QCOMPARE(label->toolTipDuration(), std::numeric_limits<int>::max());
}

void TestBitDescriptor::longNameOfNarrowFieldIsElided_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    // Whether the caption must be shortened. If so, the tool tip has to supply the full name.
    QTest::addColumn<bool>("cut");

    QTest::newRow("short name") << "EN"
                                << "enable" << false;
    QTest::newRow("long name") << "PLCA_TRANSMIT_OPPORTUNITY_TIMER"
                               << "" << true;
    QTest::newRow("long name with description") << "BROADCAST_RESPONSE_SUPPRESSION"
                                                << "ignore broadcasts" << true;
}

// A one-bit field (the device editor's bit row, without a settings button) under a long name.
void TestBitDescriptor::longNameOfNarrowFieldIsElided()
{
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(bool, cut);
    auto reg = QSharedPointer<Register>::create();
    RegisterSegment narrow = field(0, 0, RegisterAccessType::RW, name);
    narrow.setDescription(description);
    // The 15-bit neighbour leaves the narrow field the width of a single bit. It is segment 1 and
    // the rightmost descriptor, hence value(1) below.
    reg->setSegments({field(15, 1, RegisterAccessType::RW, QStringLiteral("REST")), narrow});
    RegisterBitsWidget bits(Flags(ShowBitNumbers | ShowDescriptors), nullptr);
    bits.setDescriptionRegister(reg);
    bits.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bits));
    BitDescriptorWidget* descriptor = descriptorsOf(bits).value(1);
    QVERIFY(descriptor);
    auto* label = descriptor->findChild<QLabel*>(QStringLiteral("label"));
    if (!cut) {
        // Polled, because the caption is fitted to the label's width, which may settle only after
        // the layout has run.
        QTRY_COMPARE(caption(descriptor), name);
        QCOMPARE(label->toolTip(), description);
        return;
    }
    QTRY_VERIFY2(caption(descriptor).endsWith(QChar(0x2026)), qPrintable(caption(descriptor)));
    // Without its last character, the ellipsis, the caption must be the beginning of the name:
    // "PLCA…" would give "PLCA".
    QVERIFY(name.startsWith(caption(descriptor).chopped(1)));
    // Nothing of the caption is cut off by the label itself.
    QVERIFY(label->fontMetrics().horizontalAdvance(caption(descriptor)) <= label->contentsRect().width());
    // A shortened caption puts the full name into the tool tip, then an empty line and the
    // description if there is one: "BROADCAST_RESPONSE_SUPPRESSION", empty line, "ignore
    // broadcasts". A name that fits leaves the description alone there, as checked above.
    QCOMPARE(label->toolTip(), description.isEmpty() ? name : name + QStringLiteral("\n\n") + description);
}

void TestBitDescriptor::settingsButtonOnlyWhenEditable()
{
    auto reg = QSharedPointer<Register>::create();
    RegisterBitsWidget bits(Flags(ShowBitNumbers | ShowDescriptors), nullptr);
    bits.setDescriptionRegister(reg);
    bits.show();
    // isVisible() is false for every child of a window that is not shown. Without this wait the
    // checks for hidden buttons would pass for the wrong reason.
    QVERIFY(QTest::qWaitForWindowExposed(&bits));
    const QList<BitDescriptorWidget*> descriptors = descriptorsOf(bits);
    // No segments were set on this register, and it still shows 16 descriptors.
    QCOMPARE(descriptors.size(), 16);
    for (BitDescriptorWidget* descriptor : descriptors) {
        QVERIFY(!settingsButton(descriptor)->isVisible());
        QVERIFY(!settingsButton(descriptor)->isEnabled());
    }

    Fixture fixture;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.bits));
    QVERIFY(settingsButton(descriptorsOf(fixture.bits).first())->isVisible());
}

void TestBitDescriptor::windowShowsField()
{
    Fixture fixture;
    // A reference into the register's own list, so the setters change the register itself. They
    // come before open(), because the window has to show these values when it appears.
    RegisterSegment& high = fixture.reg->getSegments()[0];
    high.setPinGroup(QStringLiteral("Main"));
    high.setPinLabel(QStringLiteral("Upper"));
    high.setPinOptions({QStringLiteral("Off"), QStringLiteral("On")});

    BitDescriptorWindow* window = fixture.open(0);
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(window->isWindow());
    QCOMPARE(window->windowTitle(), QStringLiteral("Bitfield Configuration"));

    // The order of the entries matters to other tests: with Read Only above Read Write, one Key_Up
    // turns a writable field into a read-only one.
    auto* mode = child<QComboBox>(window, "comboBox");
    QCOMPARE(mode->count(), 2);
    QCOMPARE(mode->itemText(0), QStringLiteral("Read Only"));
    QCOMPARE(mode->itemData(0).toInt(), int(RegisterAccessType::RO));
    QCOMPARE(mode->itemText(1), QStringLiteral("Read Write"));
    QCOMPARE(mode->itemData(1).toInt(), int(RegisterAccessType::RW));
    QCOMPARE(mode->currentText(), QStringLiteral("Read Write"));

    QCOMPARE(child<QLineEdit>(window, "lineEdit")->text(), QStringLiteral("HIGH"));
    QCOMPARE(child<QPlainTextEdit>(window, "plainTextEdit")->toPlainText(), QStringLiteral("upper half"));
    auto* pin = child<QCheckBox>(window, "cb_pin");
    QVERIFY(pin->isChecked());
    QCOMPARE(child<QLineEdit>(window, "le_pin_group")->text(), QStringLiteral("Main"));
    QCOMPARE(child<QLineEdit>(window, "le_pin_label")->text(), QStringLiteral("Upper"));
    // The options are joined by bare commas. Reading the text back is more lenient, see
    // pinSettings_data().
    QCOMPARE(child<QLineEdit>(window, "le_pin_options")->text(), QStringLiteral("Off,On"));

    // The pin edits follow the check box.
    QTest::keyClick(pin, Qt::Key_Space);
    QVERIFY(!pin->isChecked());
    for (const char* name : {"le_pin_group", "le_pin_label", "le_pin_options"})
        QVERIFY2(!child<QLineEdit>(window, name)->isEnabled(), name);
    QTest::keyClick(pin, Qt::Key_Space);
    for (const char* name : {"le_pin_group", "le_pin_label", "le_pin_options"})
        QVERIFY2(child<QLineEdit>(window, name)->isEnabled(), name);

    // The other field is not pinned: its pin edits start disabled.
    BitDescriptorWindow* other = fixture.open(1);
    // The first window is still open at this point; each field has a window of its own.
    QVERIFY(other);
    QVERIFY(!child<QCheckBox>(other, "cb_pin")->isChecked());
    QVERIFY(!child<QLineEdit>(other, "le_pin_group")->isEnabled());
}

void TestBitDescriptor::saveReachesRegister()
{
    Fixture fixture;
    // Counts value changes of the bit editor from here on. Saving must not cause any.
    QSignalSpy values(&fixture.bits, &RegisterBitsWidget::onValueChanged);
    QPointer<BitDescriptorWindow> window = fixture.open(0);
    QVERIFY(window);
    QSignalSpy dataChanged(window.data(), &BitDescriptorWindow::onDataChanged);

    retype(child<QLineEdit>(window, "lineEdit"), QStringLiteral("MODE"));
    auto* mode = child<QComboBox>(window, "comboBox");
    QTest::keyClick(mode, Qt::Key_Up);
    QCOMPARE(mode->currentText(), QStringLiteral("Read Only"));
    auto* description = child<QPlainTextEdit>(window, "plainTextEdit");
    description->setFocus();
    // No Delete is needed here, as typing replaces the selected text.
    QTest::keyClick(description, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(description, QStringLiteral("Operating mode"));
    QTest::mouseClick(child<QPushButton>(window, "btn_save"), Qt::LeftButton);

    // Name, access type and description were all changed, but Save reports them with a single
    // signal.
    QCOMPARE(dataChanged.count(), 1);
    const RegisterSegment& high = fixture.reg->getSegments()[0];
    QCOMPARE(high.getName(), QStringLiteral("MODE"));
    QCOMPARE(high.getAccessType(), RegisterAccessType::RO);
    QCOMPARE(high.getDescription(), QStringLiteral("Operating mode"));
    // The pin box was never ticked, so saving must not pin the field. The bit range is not
    // editable in this window and has to stay at 8 to 15.
    QVERIFY(!high.isPinned());
    QCOMPARE(high.getLowBit(), 8);
    QCOMPARE(high.getHighBit(), 15);

    // The descriptor shows the new caption. The map editor's value is the default, which a read-only field
    // has too: its bits stay as they were.
    BitDescriptorWidget* descriptor = descriptorsOf(fixture.bits).first();
    QCOMPARE(caption(descriptor), QStringLiteral("MODE"));
    QCOMPARE(descriptor->findChild<QLabel*>(QStringLiteral("label"))->toolTip(), QStringLiteral("Operating mode"));
    QCOMPARE(fixture.bits.getValue(), 0xFFFFu);
    QCOMPARE(values.count(), 0);

    // The window closes and deletes itself.
    QTRY_VERIFY2(!window, "the configuration window was not deleted after Save");
}

// The rules for the pin edits: texts are trimmed, a ticked field without a group name goes into
// "Pinned", and the options are split at commas with blank parts dropped.
void TestBitDescriptor::pinSettings_data()
{
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("expectedGroup");
    QTest::addColumn<QString>("expectedLabel");
    QTest::addColumn<QStringList>("expectedOptions");

    // " Off , ,On," splits into " Off ", " ", "On" and an empty part. After trimming, only "Off"
    // and "On" remain.
    QTest::newRow("blank group") << true << "   "
                                 << ""
                                 << " Off , ,On,"
                                 << "Pinned"
                                 << "" << QStringList{"Off", "On"};
    QTest::newRow("empty group") << true << ""
                                 << "Mode"
                                 << ""
                                 << "Pinned"
                                 << "Mode" << QStringList{};
    QTest::newRow("named group trimmed") << true << "  Main "
                                         << " Speed "
                                         << "a"
                                         << "Main"
                                         << "Speed" << QStringList{"a"};
    // Unticking drops the group although "Main" was typed, but the options are kept.
    QTest::newRow("unticked") << false << "Main"
                              << ""
                              << "x,y"
                              << ""
                              << "" << QStringList{"x", "y"};
}

void TestBitDescriptor::pinSettings()
{
    QFETCH(bool, pinned);
    QFETCH(QString, group);
    QFETCH(QString, label);
    QFETCH(QString, options);
    QFETCH(QString, expectedGroup);
    QFETCH(QString, expectedLabel);
    QFETCH(QStringList, expectedOptions);

    Fixture fixture;
    // The field starts pinned, so unticking must unpin it.
    fixture.reg->getSegments()[1].setPinGroup(QStringLiteral("Old"));
    BitDescriptorWindow* window = fixture.open(1);
    QVERIFY(window);

    auto* pin = child<QCheckBox>(window, "cb_pin");
    // Setting a group in the register was enough to have the box ticked: a field counts as pinned
    // by its group.
    QVERIFY(pin->isChecked());
    retype(child<QLineEdit>(window, "le_pin_group"), group);
    retype(child<QLineEdit>(window, "le_pin_label"), label);
    retype(child<QLineEdit>(window, "le_pin_options"), options);
    // Unticked only after the typing, because the pin edits are disabled without the tick and
    // would ignore the keys.
    if (!pinned)
        QTest::keyClick(pin, Qt::Key_Space);
    QTest::mouseClick(child<QPushButton>(window, "btn_save"), Qt::LeftButton);

    const RegisterSegment& low = fixture.reg->getSegments()[1];
    QCOMPARE(low.isPinned(), pinned);
    QCOMPARE(low.getPinGroup(), expectedGroup);
    QCOMPARE(low.getPinLabel(), expectedLabel);
    QCOMPARE(low.getPinOptions(), expectedOptions);
    QCOMPARE(low.getName(), QStringLiteral("LOW"));
}

void TestBitDescriptor::cancelKeepsField()
{
    Fixture fixture;
    // A copy, not a reference. A reference would follow any change and the comparison below could
    // not fail.
    const RegisterSegment before = fixture.reg->getSegments()[0];
    QSignalSpy values(&fixture.bits, &RegisterBitsWidget::onValueChanged);
    QPointer<BitDescriptorWindow> window = fixture.open(0);
    QVERIFY(window);
    QSignalSpy dataChanged(window.data(), &BitDescriptorWindow::onDataChanged);

    retype(child<QLineEdit>(window, "lineEdit"), QStringLiteral("OTHER"));
    QTest::keyClick(child<QComboBox>(window, "comboBox"), Qt::Key_Up);
    QTest::mouseClick(child<QPushButton>(window, "btn_cancel"), Qt::LeftButton);

    QCOMPARE(fixture.reg->getSegments()[0], before);
    QCOMPARE(dataChanged.count(), 0);
    QCOMPARE(values.count(), 0);
    QCOMPARE(caption(descriptorsOf(fixture.bits).first()), QStringLiteral("HIGH"));
    QTRY_VERIFY2(!window, "the configuration window was not deleted after Cancel");
}

void TestBitDescriptor::rebuildingFieldsClosesWindow()
{
    Fixture fixture;
    QPointer<BitDescriptorWindow> window = fixture.open(1);
    QVERIFY(window);

    // A cut in the bit editor rebuilds the field list: the window's field is gone, and so is the
    // window, before it could write to a stale field.
    QPushButton* cut = fixture.joinButton(3);
    QVERIFY(cut);
    QTest::mouseClick(cut, Qt::LeftButton);
    // Checked without waiting: the window goes down with its descriptor during the click, unlike
    // after Save or Cancel, where it deletes itself a little later. Nothing was edited in it, so
    // no question interrupts the click.
    QVERIFY(!window);
    // HIGH [15..8], and LOW split into [7..4] and [3..0].
    QCOMPARE(fixture.reg->getSegments().size(), 3);

    // The same for a register change of the editor.
    window = fixture.open(0);
    QVERIFY(window);
    // Taking the register away removes its fields and must close the window opened for one of
    // them.
    fixture.bits.setDescriptionRegister(nullptr);
    QVERIFY(!window);
}

void TestBitDescriptor::cutAsksAboutUnsavedWindow_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("name");  // of the field's upper part afterwards

    QTest::newRow("Cancel") << "Cancel" << false << "LOW";
    QTest::newRow("Discard") << "Discard" << true << "LOW";
    QTest::newRow("Save") << "Save" << true << "RENAMED";
}

// A cut or join rebuilds the fields and closes their windows: changes in an open window are saved, dropped or
// kept open, as the user answers.
void TestBitDescriptor::cutAsksAboutUnsavedWindow()
{
    QFETCH(QString, answer);
    QFETCH(bool, cut);
    QFETCH(QString, name);

    Fixture fixture;
    // The name is needed because the question quotes the register as well as the field.
    fixture.reg->setName(QStringLiteral("REG A"));
    QPointer<BitDescriptorWindow> window = fixture.open(1);
    QVERIFY(window);
    retype(child<QLineEdit>(window, "lineEdit"), QStringLiteral("RENAMED"));
    QPushButton* button = fixture.joinButton(3);
    QVERIFY(button);

    // The click has to run inside the helper, since the message box holds it up until somebody
    // answers. The helper presses the given button and returns the texts of the boxes that
    // appeared.
    const QStringList asked =
        testsupport::answerMessageBoxes(answer, [&] { QTest::mouseClick(button, Qt::LeftButton); });
    QCOMPARE(asked, QStringList{QStringLiteral("Save changes to the bit field \"LOW\" of REG A?")});
    QCOMPARE(fixture.reg->getSegments().size(), cut ? 3 : 2);
    // Save writes the new name into the field before the cut, so the upper part inherits it. After
    // Discard it keeps "LOW", and after Cancel there is no cut and the typed name stays in the
    // window only.
    QCOMPARE(fixture.reg->getSegments()[1].getName(), name);
    if (cut) {
        QCOMPARE(fixture.reg->getSegments()[1].getHighBit(), 7);
        QCOMPARE(fixture.reg->getSegments()[1].getLowBit(), 4);
        // Polled, because after the answer the window may be deleted only when the event loop runs
        // again.
        QTRY_VERIFY(!window);
        return;
    }
    QVERIFY(window && window->isVisible());
    QCOMPARE(child<QLineEdit>(window, "lineEdit")->text(), QStringLiteral("RENAMED"));

    // Without changes the window just goes with its field.
    QTest::mouseClick(child<QPushButton>(window, "btn_cancel"), Qt::LeftButton);
    window = fixture.open(1);
    QVERIFY(window);
    // Only the "Cancel" row gets this far. If a question did appear, it would be cancelled, the
    // list would not be empty and the cut would not happen.
    QVERIFY(testsupport::answerMessageBoxes(answer, [&] {
                QTest::mouseClick(fixture.joinButton(3), Qt::LeftButton);
            }).isEmpty());
    QCOMPARE(fixture.reg->getSegments().size(), 3);
    QVERIFY(!window);
}

QTEST_MAIN(TestBitDescriptor)
#include "tst_bitdescriptor.moc"
