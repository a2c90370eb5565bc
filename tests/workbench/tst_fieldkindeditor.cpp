// The map editor's inputs for a field's kind and named values: the kind and the mode going together, named
// values checked as typed (a clear reason, nothing lost, nothing stored), and their way through a map save
// (read back as saved; a save that fails leaves the old file).
#include "editorfixture.h"
#include "regedit/bitdescriptorwidget.h"
#include "regedit/bitdescriptorwindow.h"
#include "regedit/editableregeditwidget.h"
#include "registers/fieldvalues.h"
#include "registers/registerloader.h"
#include "settings/config.h"
#include "testsupport.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

using namespace editortest;
using Editor = MapEditor;

namespace {

struct Window
{
    explicit Window(RegisterSegment& segment)
        : window(new BitDescriptorWindow(segment, nullptr))
    {
        window->show();
    }
    ~Window() { delete window; }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    template <typename T>
    T* w(const char* name) const
    {
        return child<T>(window.data(), QString::fromLatin1(name));
    }
    void choose(const char* combo, const QString& text) const
    {
        auto* box = w<QComboBox>(combo);
        const int index = box->findText(text);
        QVERIFY2(index >= 0, qPrintable(text));
        box->setCurrentIndex(index);
    }
    void typeValues(const QString& text) const
    {
        auto* edit = w<QLineEdit>("le_values");
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    QString kind() const { return w<QComboBox>("cb_kind")->currentText(); }
    QString mode() const { return w<QComboBox>("comboBox")->currentText(); }
    QString error() const
    {
        auto* label = w<QLabel>("lbl_values_error");
        return label->isVisibleTo(window) ? label->text() : QString();
    }
    void save() const { QTest::mouseClick(w<QPushButton>("btn_save"), Qt::LeftButton); }

    QPointer<BitDescriptorWindow> window;
};

RegisterSegment field(RegisterAccessType type, FieldEffect effect)
{
    RegisterSegment segment(0, 1);
    segment.setName(QStringLiteral("MODE"));
    segment.setAccessType(type);
    segment.setEffect(effect);
    return segment;
}

// The field HIGH of REG A as the map file holds it.
std::optional<RegisterSegment> highInFile(const QString& path)
{
    RegisterLoader loader;
    QList<QString> groups;
    QList<QSharedPointer<Register>> registers;
    loader.load(path, groups, registers, true);
    for (const QSharedPointer<Register>& reg : registers)
        for (const RegisterSegment& segment : reg->getSegments())
            if (reg->getName() == QLatin1String("REG A") && segment.getName() == QLatin1String("HIGH"))
                return segment;
    return std::nullopt;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Until the returned guard goes, the process writes no file beyond 8 bytes (as on a full disk, for root too).
auto fileSizeLimit()
{
    struct rlimit previous
    {};
    if (::getrlimit(RLIMIT_FSIZE, &previous) != 0)
        qFatal("getrlimit");
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = previous;
    limit.rlim_cur = 8;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        qFatal("setrlimit");
    return qScopeGuard([previous, oldHandler] {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, oldHandler);
    });
}

}  // namespace

class TestFieldKindEditor : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_map;

    // Opens HIGH of REG A in a map editor, sets it clear-on-read with named values and saves the field.
    static void editHigh(EditableRegEditWidget& editor)
    {
        QVERIFY(clickRegister(&editor, QStringLiteral("REG A")));
        BitDescriptorWindow* window = openFieldWindow(&editor, 0);
        QVERIFY(window);
        window->findChild<QComboBox*>(QStringLiteral("cb_kind"))->setCurrentIndex(3);
        auto* values = window->findChild<QLineEdit*>(QStringLiteral("le_values"));
        values->setFocus();
        QTest::keyClicks(values, QStringLiteral("0=Idle; 0x10=Busy"));
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btn_save")), Qt::LeftButton);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir::setCurrent(m_dir.path()));
        testsupport::initResources();
        Configuration::get().load();
        m_map = m_dir.filePath("small.dev");
    }

    void init()
    {
        QVERIFY(writeFile(m_map, smallMap()));
        Configuration::get().set_register_map(m_map);
    }

    // The window shows the field's kind; a read-only or read-write kind is the mode, a self-clearing bit is
    // written, a clear-on-read field keeps its mode; Save stores both.
    void kindAndMode_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("effect");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("chosen");  // kind chosen, or "mode:..." for a mode chosen
        QTest::addColumn<QString>("kindAfter");
        QTest::addColumn<QString>("modeAfter");

        const int ro = int(RegisterAccessType::RO), rw = int(RegisterAccessType::RW);
        const int none = int(FieldEffect::None), sc = int(FieldEffect::SelfClearing),
                  cor = int(FieldEffect::ClearOnRead);
        QTest::newRow("read-only to self-clearing") << ro << none << "read-only"
                                                    << "self-clearing"
                                                    << "self-clearing"
                                                    << "Read Write";
        QTest::newRow("read-write to read-only") << rw << none << "read-write"
                                                 << "read-only"
                                                 << "read-only"
                                                 << "Read Only";
        QTest::newRow("self-clearing to clear-on-read") << rw << sc << "self-clearing"
                                                        << "clear-on-read / latched"
                                                        << "clear-on-read / latched"
                                                        << "Read Write";
        QTest::newRow("clear-on-read to read-write") << ro << cor << "clear-on-read / latched"
                                                     << "read-write"
                                                     << "read-write"
                                                     << "Read Write";
        QTest::newRow("mode read-only ends self-clearing") << rw << sc << "self-clearing"
                                                           << "mode:Read Only"
                                                           << "read-only"
                                                           << "Read Only";
        QTest::newRow("mode keeps clear-on-read") << ro << cor << "clear-on-read / latched"
                                                  << "mode:Read Write"
                                                  << "clear-on-read / latched"
                                                  << "Read Write";
        QTest::newRow("mode read-write follows") << ro << none << "read-only"
                                                 << "mode:Read Write"
                                                 << "read-write"
                                                 << "Read Write";
    }
    void kindAndMode()
    {
        QFETCH(int, type);
        QFETCH(int, effect);
        QFETCH(QString, shown);
        QFETCH(QString, chosen);
        QFETCH(QString, kindAfter);
        QFETCH(QString, modeAfter);

        RegisterSegment segment = field(RegisterAccessType(type), FieldEffect(effect));
        Window w(segment);
        QCOMPARE(w.kind(), shown);
        if (chosen.startsWith(QLatin1String("mode:")))
            w.choose("comboBox", chosen.mid(5));
        else
            w.choose("cb_kind", chosen);
        QCOMPARE(w.kind(), kindAfter);
        QCOMPARE(w.mode(), modeAfter);
        QVERIFY(w.window->hasChanges());
        w.save();
        QTRY_VERIFY(!w.window);
        QCOMPARE(segment.getAccessType() == RegisterAccessType::RW, modeAfter == QLatin1String("Read Write"));
        const QString kind = accessKindName(accessKind(segment));
        QCOMPARE(kind == QLatin1String("clear-on-read") ? QStringLiteral("clear-on-read / latched") : kind, kindAfter);
    }

    // Named values of a 2-bit field as typed: taken, or refused with the reason while the text stays and the
    // field keeps its own.
    void namedValues_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");   // empty: taken
        QTest::addColumn<QString>("stored");  // the field's values after Save, as the map writes them

        QTest::newRow("two names") << "0=CSMA/CD;1=PLCA"
                                   << ""
                                   << "0=CSMA/CD;1=PLCA";
        QTest::newRow("hex, spaces, empty entries, any order") << " 0x3 = Three ;; 1=One;"
                                                               << ""
                                                               << "1=One;3=Three";
        QTest::newRow("nothing: no named values") << ""
                                                  << ""
                                                  << "";
        QTest::newRow("too wide") << "0=Off;4=Four"
                                  << "Named values: 4 does not fit the field, which holds 0 to 3"
                                  << "0=Old";
        QTest::newRow("no equals sign") << "0=Off;On"
                                        << "Named values: \"On\" is not NUMBER=NAME (a decimal or 0x number)"
                                        << "0=Old";
        QTest::newRow("not a number") << "zero=Off"
                                      << "Named values: \"zero=Off\" is not NUMBER=NAME (a decimal or 0x number)"
                                      << "0=Old";
        QTest::newRow("no name") << "0=Off;1= "
                                 << "Named values: \"1=\" has no name"
                                 << "0=Old";
        QTest::newRow("named twice") << "1=On;0x1=Enabled"
                                     << "Named values: 1 is named twice"
                                     << "0=Old";
    }
    void namedValues()
    {
        QFETCH(QString, typed);
        QFETCH(QString, error);
        QFETCH(QString, stored);

        RegisterSegment segment = field(RegisterAccessType::RW, FieldEffect::None);
        segment.setNamedValues({{0, QStringLiteral("Old")}});
        Window w(segment);
        QCOMPARE(w.w<QLineEdit>("le_values")->text(), QStringLiteral("0=Old"));
        w.typeValues(typed);
        QCOMPARE(w.error(), error);
        w.save();
        QCOMPARE(fieldvalues::namedValuesText(segment.getNamedValues()), stored);
        if (error.isEmpty()) {
            QTRY_VERIFY(!w.window);
            return;
        }
        // Refused: still open, the text as typed, the reason shown, and counted as a change not saved.
        QVERIFY(w.window && w.window->isVisible());
        QCOMPARE(w.w<QLineEdit>("le_values")->text(), typed);
        QCOMPARE(w.error(), error);
        QVERIFY(w.window->hasChanges());
    }

    // The map editor's Save All writes kind and named values; the file reads back as saved and a new editor
    // shows them.
    void roundTripThroughMapSave()
    {
        {
            Editor e;
            editHigh(e.widget);
            QVERIFY(e.widget.hasUnsavedChanges());
            const DialogLog log = answerDialogs({}, [&] { e.button("btn_save_all")->click(); });
            QVERIFY2(log.messages.isEmpty(), qPrintable(log.messages.join("; ")));
            QVERIFY(!e.widget.hasUnsavedChanges());
        }
        const QByteArray text = fileBytes(m_map);
        QVERIFY2(text.contains(R"(kind="COR")") && text.contains(R"(values="0=Idle;16=Busy")"), text.constData());
        const std::optional<RegisterSegment> high = highInFile(m_map);
        QVERIFY(high);
        QCOMPARE(high->getEffect(), FieldEffect::ClearOnRead);
        QCOMPARE(high->getNamedValues(), (QList<NamedValue>{{0, "Idle"}, {16, "Busy"}}));
        QCOMPARE(high->getAccessType(), RegisterAccessType::RW);

        Editor next;
        QVERIFY(clickRegister(&next.widget, QStringLiteral("REG A")));
        BitDescriptorWindow* window = openFieldWindow(&next.widget, 0);
        QVERIFY(window);
        QCOMPARE(window->findChild<QComboBox*>(QStringLiteral("cb_kind"))->currentText(),
                 QStringLiteral("clear-on-read / latched"));
        QCOMPARE(window->findChild<QLineEdit*>(QStringLiteral("le_values"))->text(), QStringLiteral("0=Idle;16=Busy"));
        QVERIFY(!window->hasChanges());
    }

    // A save that fails (the disk takes nothing) is reported and leaves the old file whole; the edit stays
    // in the editor and is saved once the disk takes it.
    void failedMapSaveKeepsTheOldFile()
    {
        const QByteArray before = fileBytes(m_map);
        Editor e;
        editHigh(e.widget);
        QSignalSpy saved(&e.widget, &EditableRegEditWidget::saved);
        {
            const auto limit = fileSizeLimit();
            const DialogLog log = answerDialogs({}, [&] { e.button("btn_save_all")->click(); });
            QCOMPARE(log.titles, (QStringList{"Registers not saved"}));
        }
        QCOMPARE(saved.size(), 0);
        QCOMPARE(fileBytes(m_map), before);
        QVERIFY(e.widget.hasUnsavedChanges());

        const DialogLog log = answerDialogs({}, [&] { e.button("btn_save_all")->click(); });
        QVERIFY2(log.messages.isEmpty(), qPrintable(log.messages.join("; ")));
        QCOMPARE(saved.size(), 1);
        QCOMPARE(highInFile(m_map)->getEffect(), FieldEffect::ClearOnRead);
    }

    // Closing the map editor with Save while a field window holds named values it cannot take: the window
    // stays open with its text, the map is not written and the editor does not close.
    void closingWithBadNamedValuesWaits()
    {
        const QByteArray before = fileBytes(m_map);
        Editor e;
        QVERIFY(clickRegister(&e.widget, QStringLiteral("REG A")));
        QPointer<BitDescriptorWindow> window = openFieldWindow(&e.widget, 0);
        QVERIFY(window);
        auto* values = window->findChild<QLineEdit*>(QStringLiteral("le_values"));
        values->setFocus();
        QTest::keyClicks(values, QStringLiteral("0=Off;On"));
        bool closes = true;
        answerDialogs({QStringLiteral("Save")}, [&] { closes = e.widget.maySafelyClose(); });
        QVERIFY(!closes);
        QVERIFY(window && window->isVisible());
        QCOMPARE(values->text(), QStringLiteral("0=Off;On"));
        QCOMPARE(fileBytes(m_map), before);
    }
};

QTEST_MAIN(TestFieldKindEditor)
#include "tst_fieldkindeditor.moc"
