/*
 * Tests the settings dialog and the about box as a user would work them: widgets are found by
 * object name, then typed into, stepped or clicked. The effect is then looked up where it should
 * arrive, which is the live Configuration, the INI file on disk, or the fonts and button sizes of
 * windows already on screen. Configuration::get() and the application font are shared by the whole
 * process, so what one test sets is still there for the next. Tests therefore set their starting
 * values or read them first. The setup step has to come before them, because it decides which
 * directory the settings file is looked for in.
 */
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app/aboutwindow.h"
#include "settings/appsettings.h"
#include "settings/config.h"
#include "app/fontscaling.h"
#include "app/settingswindow.h"
#include "app/startup.h"
#include "app/theme.h"
#include "regedit/registerbitswidget.h"
#include "testsupport.h"
#include "widgets/decimaldoublespinbox.h"

// Qt Test runs the private slots in the order they are declared, with initTestCase first. That
// order matters for the shared Configuration, which is loaded once and not reset between tests.
class TestSettingsWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void showsCurrentValuesInGroups();
    // Qt Test pairs this with the slot of the same name without the _data suffix and runs that
    // slot once per row.
    void typedSpinBoxValueIsStoredOnEveryChange_data();
    void typedSpinBoxValueIsStoredOnEveryChange();
    void macroFileIsStoredWhenEditingFinishes();
    void registerMapIsStoredWhenEditingFinishes();
    void fontMultiplierRescalesAtOnce();
    void fontMultiplierReachesOpenWindows();
    void bitButtonSizeAppliesAtOnce();
    void aboutBoxContentAndFixedSize();

private:
    // Reads the settings file directly instead of asking Configuration, so a test can tell a value
    // that was only changed in memory from one that was written.
    QVariant storedValue(const QString& key) const;

    // Holds the settings file and the sample register map. The directory is removed when the test
    // object is destroyed.
    QTemporaryDir m_dir;
};

// The current directory must be switched before load(), since storedValue() expects the settings
// file inside m_dir. With the order reversed, the tests could read one file and the program
// another.
void TestSettingsWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir::setCurrent(m_dir.path()));
    testsupport::initResources();
    Configuration::get().load();
}

QVariant TestSettingsWindow::storedValue(const QString& key) const
{
    // A key that is absent gives an invalid QVariant, which converts to an empty string or to 0.
    QSettings file(m_dir.filePath(QString::fromLatin1(AppSettings::FILE_NAME)), QSettings::IniFormat);
    return file.value(key);
}

void TestSettingsWindow::showsCurrentValuesInGroups()
{
    // Set before the dialog is built, so the 7000 checked below shows that the constructor fills
    // the controls from the current configuration.
    Configuration::get().set_command_timeout_ms(7000);
    SettingsWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Settings"));
    QCOMPARE(window.minimumWidth(), 480);

    QStringList titles;
    // The group constants serve as the object names of the group boxes, while the titles compared
    // below are the visible texts.
    for (const char* group : {Configuration::GROUP_FILES, Configuration::GROUP_UI, Configuration::GROUP_NETWORK})
        titles << window.findChild<QGroupBox*>(QLatin1String(group))->title();
    QCOMPARE(titles, (QStringList{"Files", "User interface", "Network"}));

    QCOMPARE(window.findChild<QLineEdit*>("macro_file")->text(), Configuration::get().macro_file());
    QCOMPARE(window.findChild<QSpinBox*>("command_timeout_ms")->value(), 7000);
    auto* scale = window.findChild<DecimalDoubleSpinBox*>("font_scale");
    // QCOMPARE compares doubles with a relative tolerance, so 0.1 needs no exact binary match.
    QCOMPARE(scale->minimum(), 0.5);
    QCOMPARE(scale->maximum(), 3.0);
    QCOMPARE(scale->singleStep(), 0.1);

    // The tool tip is on both the label and the control.
    auto* spin = window.findChild<QSpinBox*>("bit_button_size");
    QVERIFY(spin->toolTip().contains(QLatin1Char('\n')));
    bool labelHasTip = false;
    // The label is looked up by its visible text. The tip must equal the control's own tip, so
    // both have to change together.
    for (QLabel* label : window.findChildren<QLabel*>())
        labelHasTip |=
            label->text() == QStringLiteral("Register bit button size [px]") && label->toolTip() == spin->toolTip();
    QVERIFY(labelHasTip);

    // Close rejects the dialog.
    window.show();
    window.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
    // Rejected is 0, which is also the result of a dialog that has not been closed yet. The
    // visibility check after it is what shows that the click really closed the window.
    QCOMPARE(window.result(), int(QDialog::Rejected));
    QVERIFY(!window.isVisible());
}

void TestSettingsWindow::typedSpinBoxValueIsStoredOnEveryChange_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("key");
    QTest::newRow("bit button size") << QStringLiteral("bit_button_size") << QStringLiteral("ui/bit_button_size");
    QTest::newRow("command timeout") << QStringLiteral("command_timeout_ms")
                                     << QStringLiteral("network/command_timeout_ms");
}

void TestSettingsWindow::typedSpinBoxValueIsStoredOnEveryChange()
{
    QFETCH(QString, objectName);
    QFETCH(QString, key);

    SettingsWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* spin = window.findChild<QSpinBox*>(objectName);
    QVERIFY(spin);
    // With the old number selected, the first digit replaces it instead of being added to it.
    spin->selectAll();

    QList<unsigned> seen;
    // Reads the configuration anew at each call, so each keystroke is matched with the value in
    // force right after it.
    const auto current = [&objectName] {
        return objectName == QLatin1String("bit_button_size") ? Configuration::get().bit_button_size()
                                                              : Configuration::get().command_timeout_ms();
    };
    // Typing 250 passes through 2, 25 and 250, and each must reach both Configuration and the
    // file. This needs both boxes to accept a value as low as 2, because QSpinBox does not report
    // a number that is still below its minimum.
    for (const QChar digit : QStringLiteral("250")) {
        QTest::keyClick(spin, digit.toLatin1());
        seen << current();
        QCOMPARE(storedValue(key).toUInt(), seen.last());
    }
    QCOMPARE(seen, (QList<unsigned>{2, 25, 250}));
}

void TestSettingsWindow::macroFileIsStoredWhenEditingFinishes()
{
    SettingsWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* edit = window.findChild<QLineEdit*>("macro_file");
    const QString before = Configuration::get().macro_file();

    // Unlike the spin boxes, a path is stored only once editing is finished, so half-typed names
    // such as "conf" do not reach the configuration. The old name must still be in memory and in
    // the file after the last character.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("config/other.mcr"));
    QCOMPARE(Configuration::get().macro_file(), before);
    QCOMPARE(storedValue("files/macro_file").toString(), before);

    // Return makes QLineEdit emit editingFinished, which is the point where the new name is
    // expected to be stored.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(Configuration::get().macro_file(), QStringLiteral("config/other.mcr"));
    QCOMPARE(storedValue("files/macro_file").toString(), QStringLiteral("config/other.mcr"));
}

void TestSettingsWindow::registerMapIsStoredWhenEditingFinishes()
{
    SettingsWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Searching inside the Files group, not the whole window, also checks that the field, its
    // browse button and its caption are placed there.
    auto* files = window.findChild<QGroupBox*>(QLatin1String(Configuration::GROUP_FILES));
    auto* edit = files->findChild<QLineEdit*>("register_map");
    QVERIFY(edit);
    QCOMPARE(edit->text(), Configuration::get().register_map());
    QCOMPARE(files->findChild<QToolButton*>("register_map_browse")->text(), QStringLiteral("..."));
    bool captionFound = false;
    for (QLabel* label : files->findChildren<QLabel*>())
        captionFound |= label->text() == QStringLiteral("Register map") && label->toolTip() == edit->toolTip();
    QVERIFY(captionFound);

    // A map file of one register.
    const QString map = m_dir.filePath("lab.dev");
    {
        // The inner block closes the file at its end, so the XML is fully written before the path
        // is entered in the dialog.
        QFile file(map);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<device><group name="lab"><register access="c22" addr="16" name="R" width="16" default="0"><bits/></register></group></device>
)");
    }
    const QString before = Configuration::get().register_map();
    edit->selectAll();
    QTest::keyClicks(edit, map);
    QCOMPARE(Configuration::get().register_map(), before);
    QCOMPARE(storedValue("files/register_map").toString(), before);

    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(Configuration::get().register_map(), map);
    QCOMPARE(storedValue("files/register_map").toString(), map);
    // register_map() is the text as entered, and registerMapPath() is the file it leads to. They
    // agree for a path that was typed in and differ for an empty entry, as the last check shows.
    QCOMPARE(Configuration::get().registerMapPath(), map);

    // Emptied: the built-in map.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(storedValue("files/register_map").toString(), QString());
    QCOMPARE(Configuration::get().registerMapPath(), QString::fromLatin1(Configuration::kBuiltInRegisterMap));
}

void TestSettingsWindow::fontMultiplierRescalesAtOnce()
{
    // A base of 10 points makes the expected sizes easy to read: the multiplier 1.5 gives 15
    // points and 1.2 gives 12.
    QFont base = QApplication::font();
    base.setPointSizeF(10.0);
    QApplication::setFont(base);
    Configuration::get().set_font_scale(1.0);
    enableFontScaling(Configuration::get(), 10.0);
    QCOMPARE(QApplication::font().pointSizeF(), 10.0);

    SettingsWindow window;
    auto* scale = window.findChild<DecimalDoubleSpinBox*>("font_scale");
    QCOMPARE(scale->value(), 1.0);
    scale->setValue(1.5);
    QCOMPARE(QApplication::font().pointSizeF(), 15.0);
    QCOMPARE(storedValue("ui/font_scale").toDouble(), 1.5);

    // Typed with a comma, as in a comma locale.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    scale->selectAll();
    QTest::keyClicks(scale, QStringLiteral("1,2"));
    QCOMPARE(scale->value(), 1.2);
    QCOMPARE(QApplication::font().pointSizeF(), 12.0);
}

void TestSettingsWindow::fontMultiplierReachesOpenWindows()
{
    // As in the program: the application style sheet is set, and windows are already open when the
    // multiplier changes.
    const QFont original = QApplication::font();
    // The style sheet belongs to the whole application, so it is cleared again at the end of this
    // test, along with restoring the font.
    qApp->setStyleSheet(theme::appStyleSheet());
    QFont base = original;
    base.setPointSizeF(10.0);
    QApplication::setFont(base);
    Configuration::get().set_font_scale(1.0);
    enableFontScaling(Configuration::get(), 10.0);

    QMainWindow mainWindow;
    auto* label = new QLabel(QStringLiteral("Selected Adapter :"));
    mainWindow.setCentralWidget(label);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    // The dialog is a child of mainWindow but lives on the stack. It must be declared after its
    // parent so that it is destroyed first; otherwise the parent would try to delete it.
    SettingsWindow window(&mainWindow);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QLabel* caption = nullptr;
    for (QLabel* candidate : window.findChildren<QLabel*>())
        if (candidate->text() == QStringLiteral("Font size multiplier"))
            caption = candidate;
    QVERIFY(caption);
    auto* scale = window.findChild<DecimalDoubleSpinBox*>("font_scale");
    auto* macroFile = window.findChild<QLineEdit*>("macro_file");
    // One label from each window is followed from here on, so a change that reaches only the
    // dialog itself would be noticed.
    QCOMPARE(label->font().pointSizeF(), 10.0);
    QCOMPARE(caption->font().pointSizeF(), 10.0);

    // Five steps up: 1.0 to 1.5.
    for (int step = 0; step < 5; ++step)
        QTest::keyClick(scale, Qt::Key_Up);
    QCOMPARE(scale->value(), 1.5);
    QCOMPARE(QApplication::font().pointSizeF(), 15.0);
    QCOMPARE(label->font().pointSizeF(), 15.0);
    QCOMPARE(caption->font().pointSizeF(), 15.0);
    QCOMPARE(macroFile->font().pointSizeF(), 15.0);

    // And back down, also for a window opened in between.
    QLabel later(QStringLiteral("later"));
    later.show();
    QCOMPARE(later.font().pointSizeF(), 15.0);
    // One step down takes the multiplier from 1.5 to 1.4, hence 14 points, also for the label that
    // was first shown at 15.
    QTest::keyClick(scale, Qt::Key_Down);
    QCOMPARE(label->font().pointSizeF(), 14.0);
    QCOMPARE(caption->font().pointSizeF(), 14.0);
    QCOMPARE(later.font().pointSizeF(), 14.0);

    // Typing keeps working while every change restyles the windows.
    scale->selectAll();
    // The 2 alone is already a valid multiplier, so the fonts can change before the comma is
    // typed. The restyling must leave the text and cursor of the box alone, or the rest would not
    // add up to 2.5.
    QTest::keyClicks(scale, QStringLiteral("2,5"));
    QCOMPARE(scale->value(), 2.5);
    QCOMPARE(label->font().pointSizeF(), 25.0);

    window.close();
    qApp->setStyleSheet(QString());
    QApplication::setFont(original);
}

// A bit editor that is open when the size changes shows the new size, with its value.
void TestSettingsWindow::bitButtonSizeAppliesAtOnce()
{
    enableFontScaling(Configuration::get(), QApplication::font().pointSizeF());
    Configuration::get().set_bit_button_size(40);
    auto reg = QSharedPointer<Register>::create();
    RegisterSegment field;
    field.setName(QStringLiteral("ALL"));
    // A single field covers bits 15 down to 0. The value 0x8001 sets just the highest and the
    // lowest of them, so a loss at either end would show up.
    field.setRange(15, 0);
    field.setAccessType(RegisterAccessType::RW);
    reg->setSegments({field});
    RegisterBitsWidget bits(RegisterBitsFlags(ShowBitNumbers | ShowDescriptors), nullptr);
    bits.setDescriptionRegister(reg);
    bits.setValue(0x8001, true);
    bits.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bits));
    // Collects the distinct widths of the visible buttons. A set holding exactly one size means
    // that they all share it, and having no visible button fails the comparison too. The buttons
    // are searched for again at each call, so replaced ones are also counted.
    const auto buttonSizes = [&bits] {
        QSet<int> sizes;
        for (QPushButton* button : bits.findChildren<QPushButton*>()) {
            if (button->isVisible())
                sizes.insert(button->width());
        }
        return sizes;
    };
    // QTRY_COMPARE keeps processing events and retries until the sizes match or time runs out,
    // which leaves room for a delayed layout.
    QTRY_COMPARE(buttonSizes(), QSet<int>{40});

    Configuration::get().set_bit_button_size(28);
    QTRY_COMPARE(buttonSizes(), QSet<int>{28});
    QCOMPARE(bits.getValue(), 0x8001u);
}

void TestSettingsWindow::aboutBoxContentAndFixedSize()
{
    AboutWindow about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About"));
    // The version is written out here, so this line has to change together with the program's
    // version.
    QCOMPARE(about.findChild<QLabel*>("versionLabel")->text(), QStringLiteral("1.1.0"));
    QCOMPARE(about.findChild<QLabel*>("buildLabel")->text(), startup::buildTimeText());
    QCOMPARE(AboutWindow::getBuildTime(), startup::buildTimeText());
    // qVersion() is the version of the Qt library in use at run time, so the expected text follows
    // the installed Qt.
    QCOMPARE(about.findChild<QPlainTextEdit*>("librariesView")->toPlainText(),
             QStringLiteral("Qt %1 (Widgets, Network)").arg(QLatin1String(qVersion())));
    QVERIFY(about.findChild<QPlainTextEdit*>("librariesView")->isReadOnly());

    auto* author = about.findChild<QLabel*>("authorLabel");
    QVERIFY(author->text().startsWith(QStringLiteral("Tarvik developers (")));
    QVERIFY(author->text().contains(QStringLiteral("mailto:tarvik@example.org")));
    QVERIFY(author->openExternalLinks());
    QVERIFY(about.findChild<QLabel*>("secondAuthorLabel")->text().isEmpty());

    const QLabel* logo = about.findChild<QLabel*>("footerLogoLabel");
    QCOMPARE(logo->pixmap().height(), 24);

    // Not resizable: its size is fixed to what its content needs.
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    // Equal minimum and maximum sizes are what make a Qt widget fixed. The resize by 100 pixels
    // below is therefore clamped back to the same size.
    QCOMPARE(about.minimumSize(), about.maximumSize());
    QCOMPARE(about.size(), about.minimumSize());
    QVERIFY(about.width() >= 460);
    about.resize(about.width() + 100, about.height() + 100);
    QCOMPARE(about.size(), about.minimumSize());
}

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
