/*
 * Exercises the settings layer against real INI files: defaults, parsing of odd values, storing
 * through setters, the font scale, the register map fallback and saved widget state. The tests
 * share one temporary directory, which init() makes current before each run, and cleanup()
 * restores the old one. A typical test writes the INI text, loads a Configuration from it and
 * compares the getters, or calls setters and reads the result back through a second object. Tests
 * that capture log output swap the global message handler and put the old one back before checking
 * anything.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "settings/appsettings.h"
#include "settings/config.h"
#include "app/fontscaling.h"

class SplitterOwner
{};  // only its type name matters for the state key

namespace {
// A file that can't be opened gives the same empty result as an empty one, so callers should check
// for expected content.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
// QVERIFY returns only from this helper: on failure the test is marked failed, but the calling
// test function carries on.
void writeFile(const QString& path, const QByteArray& text)
{
    // QFile::open() doesn't create parent folders, and init() has removed the config folder.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}
}  // namespace

class TestConfiguration : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_oldDir;

private slots:
    // Runs before every test function and every data row. Only the config folder is removed; other
    // files in m_dir stay for the whole run.
    void init()
    {
        m_oldDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        QDir("config").removeRecursively();
    }
    void cleanup() { QDir::setCurrent(m_oldDir); }

    void firstStartWritesDefaults()
    {
        Configuration config;
        config.load();
        QVERIFY(QFile::exists(AppSettings::FILE_NAME));
        QSettings file(AppSettings::FILE_NAME, QSettings::IniFormat);
        QCOMPARE(file.childGroups(), QStringList({"dongle", "files", "network", "ui"}));
        QCOMPARE(file.value("dongle/call_timeout_ms").toUInt(), 5000u);
        QCOMPARE(file.value("files/macro_file").toString(), QString("config/macros.mcr"));
        QCOMPARE(file.value("network/command_timeout_ms").toUInt(), 4000u);
        QCOMPARE(file.value("ui/bit_button_size").toUInt(), 40u);
        QCOMPARE(file.value("ui/font_scale").toDouble(), 1.0);
        QCOMPARE(config.macro_file(), QString("config/macros.mcr"));
        QCOMPARE(config.bit_button_size(), 40u);
        QCOMPARE(config.command_timeout_ms(), 4000u);
        QCOMPARE(config.call_timeout_ms(), 5000u);
    }

    // A value that is present but can't be converted gives 0, while an absent key gives its
    // default. For example "-5" is no unsigned number, so the timeout becomes 0 and not 4000.
    void unreadableValuesBecomeZero_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<unsigned>("bitButtonSize");
        QTest::addColumn<double>("fontScale");
        QTest::addColumn<unsigned>("timeout");
        QTest::newRow("text in numbers")
            << QByteArray("[ui]\nbit_button_size=abc\nfont_scale=big\n[network]\ncommand_timeout_ms=-5\n") << 0u << 0.0
            << 0u;
        QTest::newRow("absent keys keep defaults") << QByteArray("[ui]\nfont_scale=2.5\n") << 40u << 2.5 << 4000u;
        // An explicit 0 is kept, neither raised to a minimum nor replaced by the default;
        // font_scale is absent here and so stays 1.0.
        QTest::newRow("no range check") << QByteArray("[ui]\nbit_button_size=0\n[network]\ncommand_timeout_ms=0\n")
                                        << 0u << 1.0 << 0u;
        QTest::newRow("garbage file") << QByteArray("\x01\x02[[[=\n=\n") << 40u << 1.0 << 4000u;
    }
    void unreadableValuesBecomeZero()
    {
        QFETCH(QByteArray, ini);
        writeFile(AppSettings::FILE_NAME, ini);
        Configuration config;
        config.load();
        QTEST(config.bit_button_size(), "bitButtonSize");
        QTEST(config.font_scale(), "fontScale");
        QTEST(config.command_timeout_ms(), "timeout");
    }

    // The framework reads an unquoted value with a comma as a list; a text setting takes it as written.
    void textWithCommaIsReadAsWritten_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("path");
        QTest::newRow("comma") << QByteArray("macro_file=a,b.mcr") << "a,b.mcr";
        // Blanks around the equals sign and at the end are dropped, but the one after the comma
        // belongs to the name.
        QTest::newRow("comma and blanks") << QByteArray("macro_file = Macros, old.mcr  ") << "Macros, old.mcr";
        QTest::newRow("two commas") << QByteArray("macro_file=x,,y.mcr") << "x,,y.mcr";
        QTest::newRow("trailing comma") << QByteArray("macro_file=a,") << "a,";
        QTest::newRow("comment") << QByteArray("macro_file=a, b.mcr ; old one") << "a, b.mcr";
        QTest::newRow("quoted") << QByteArray("macro_file=\"a, b.mcr\"") << "a, b.mcr";
        // Quotes around only a part of the value are removed too, and the pieces are joined.
        QTest::newRow("partly quoted") << QByteArray("macro_file=a,\"b.mcr\"") << "a,b.mcr";
        QTest::newRow("no comma") << QByteArray("macro_file=config/other.mcr") << "config/other.mcr";
    }
    void textWithCommaIsReadAsWritten()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, path);
        // The same key under [ui] must not be picked up: only the one in [files] counts.
        writeFile(AppSettings::FILE_NAME, "[ui]\nmacro_file=wrong group\n[files]\n" + line + "\n[network]\n");
        Configuration config;
        config.load();
        QCOMPARE(config.macro_file(), path);

        // Saved and read back, it stays the same text.
        config.set_bit_button_size(10);
        Configuration reread;
        reread.load();
        QCOMPARE(reread.macro_file(), path);
    }

    void unknownKeysSurviveSave()
    {
        writeFile(AppSettings::FILE_NAME, "[ui]\nbit_button_size=30\nfuture_key=7\n[extra]\nx=1\n");
        Configuration config;
        config.load();
        config.set_command_timeout_ms(1234);
        QSettings file(AppSettings::FILE_NAME, QSettings::IniFormat);
        QCOMPARE(file.value("ui/future_key").toString(), QString("7"));
        QCOMPARE(file.value("extra/x").toString(), QString("1"));
        QCOMPARE(file.value("network/command_timeout_ms").toUInt(), 1234u);
        // 30 came from the file, so storing another setting must not put the default 40 back.
        QCOMPARE(file.value("ui/bit_button_size").toUInt(), 30u);
    }

    void settersStoreAtOnce()
    {
        Configuration config;
        config.load();
        config.set_macro_file("other.mcr");
        config.set_bit_button_size(24);
        config.set_font_scale(1.5);
        config.set_call_timeout_ms(750);
        // No save call comes between the setters and this second object, so each setter has to
        // store its value itself.
        Configuration reread;
        reread.load();
        QCOMPARE(reread.macro_file(), QString("other.mcr"));
        QCOMPARE(reread.bit_button_size(), 24u);
        QCOMPARE(reread.font_scale(), 1.5);
        QCOMPARE(reread.call_timeout_ms(), 750u);
    }

    // The applied scale is limited to 0.5 to 3 and multiplied by the base size of 10: 1.5 gives
    // 15, 5 counts as 3 and gives 30, 0.1 counts as 0.5 and gives 5.
    void fontScaleIsClamped_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("pointSize");
        QTest::newRow("1") << 1.0 << 10.0;
        QTest::newRow("1.5") << 1.5 << 15.0;
        QTest::newRow("5 counts as 3") << 5.0 << 30.0;
        QTest::newRow("0.1 counts as 0.5") << 0.1 << 5.0;
        // Comparisons with NaN are false, so a plain range check could let it through to the font
        // size.
        QTest::newRow("nan counts as 0.5") << std::nan("") << 5.0;
    }
    void fontScaleIsClamped()
    {
        QFETCH(double, scale);
        QFETCH(double, pointSize);
        // The application font is global to the process, so it is put back at the end for the
        // other tests.
        const QFont original = QApplication::font();
        Configuration config;
        config.set_font_scale(scale);
        enableFontScaling(config, 10.0);
        QCOMPARE(QApplication::font().pointSizeF(), pointSize);
        if (!std::isnan(scale))
            QCOMPARE(config.font_scale(), scale);  // the setting itself is not clamped
        // Repeated application does not compound.
        config.apply();
        // Scaling starts from the base size and not from the current font: at 1.5 a second pass
        // must give 15 again, not 22.5.
        QCOMPARE(QApplication::font().pointSizeF(), pointSize);
        QApplication::setFont(original);
    }

    void printWritesOneLinePerSettingInNameOrder()
    {
        // Static because a message handler is a plain function pointer, so the lambda can't
        // capture; it is cleared since it outlives the call.
        static QStringList lines;
        lines.clear();
        auto previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { lines << m; });
        Configuration config;
        config.print();
        qInstallMessageHandler(previous);
        // Checked first, as QCOMPARE returns on a mismatch and the indexing below needs six lines.
        QCOMPARE(lines.size(), 6);
        QVERIFY(lines[0].startsWith("\"dongle/call_timeout_ms\"  :  QVariant(uint, 5000)"));
        QVERIFY(lines[1].startsWith("\"files/macro_file\"  :  QVariant(QString, \"config/macros.mcr\")"));
        QVERIFY(lines[2].startsWith("\"files/register_map\"  :  QVariant(QString, \":/register_map.dev\")"));
        QVERIFY(lines[3].startsWith("\"network/command_timeout_ms\"  :  QVariant(uint, 4000)"));
        QVERIFY(lines[4].startsWith("\"ui/bit_button_size\"  :  QVariant(uint, 40)"));
        QVERIFY(lines[5].startsWith("\"ui/font_scale\"  :  QVariant(double, 1)"));
    }

    // The map every editor loads: a file the user saved, or the built-in map, never an empty editor.
    void registerMapPathFallsBackToTheBuiltInMap_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QByteArray>("content");  // written to the file named by the setting, if not null
        QTest::addColumn<bool>("usesFile");
        QTest::addColumn<bool>("warns");

        const QByteArray map = "<device><register addr=\"2\" name=\"PHY ID 1\" group=\"basic\"/></device>";
        QTest::newRow("default") << QString() << QByteArray() << false << false;
        QTest::newRow("built-in named") << QString(":/register_map.dev") << QByteArray() << false << false;
        QTest::newRow("saved map") << QString("saved.dev") << map << true << false;
        QTest::newRow("missing file") << QString("missing.dev") << QByteArray() << false << true;
        QTest::newRow("not a map") << QString("garbage.dev") << QByteArray("\x01\x02 no xml") << false << true;
        // Well-formed XML is not enough: without a register the file is refused like an unreadable
        // one.
        QTest::newRow("no register") << QString("empty.dev") << QByteArray("<device></device>") << false << true;
    }

    void registerMapPathFallsBackToTheBuiltInMap()
    {
        QFETCH(QString, setting);
        QFETCH(QByteArray, content);
        QFETCH(bool, usesFile);
        QFETCH(bool, warns);

        QString path = setting;
        // An empty setting leaves the default in place and a resource path is passed on unchanged;
        // other names are placed in the temporary directory.
        if (!setting.isEmpty() && !setting.startsWith(':')) {
            path = m_dir.filePath(setting);
            if (!content.isNull()) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(content);
            }
        }
        Configuration config;
        if (!setting.isEmpty())
            config.set_register_map(path);

        static QStringList warnings;
        warnings.clear();
        auto previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
            if (type == QtWarningMsg)
                warnings << m;
        });
        // Only this call runs under the capturing handler, so the warnings counted below come from
        // it.
        const QString used = config.registerMapPath();
        qInstallMessageHandler(previous);

        QCOMPARE(used, usesFile ? path : QString(Configuration::kBuiltInRegisterMap));
        QCOMPARE(!warnings.isEmpty(), warns);
        // The warning has to name the refused file, not the built-in map used instead.
        if (warns)
            QVERIFY2(warnings.first().contains(path), qPrintable(warnings.first()));
        // QFile also resolves ":/" resource paths, so this covers the built-in map as well.
        QVERIFY(QFile::exists(used));
    }

    void stateKeysAndRoundTrip()
    {
        // The key holds the type name as type_info gives it with GCC and Clang, where 13 is the
        // length of "SplitterOwner". Renaming the class changes the expected key.
        QCOMPARE(AppSettings::stateKey(typeid(SplitterOwner), "splitter"), QString("states/13SplitterOwner/splitter"));
        AppSettings settings;
        QVERIFY(QFile::exists(AppSettings::FILE_NAME));
        QCOMPARE(settings.getState(typeid(SplitterOwner), "never"), QByteArray());
        // The data starts with a zero byte, so the length is given: 2 control bytes plus 5 letters
        // make 7. Without it the array would end at once and be empty.
        settings.saveState(typeid(SplitterOwner), "splitter", QByteArray("\x00\x01state", 7));
        // QSettings may hold changes in memory; the raw file text is checked below, so they must
        // be written out first.
        settings.sync();
        QCOMPARE(settings.getState(typeid(SplitterOwner), "splitter"), QByteArray("\x00\x01state", 7));
        QVERIFY(readFile(AppSettings::FILE_NAME).contains("@ByteArray("));
    }

    void unwritableFileKeepsValuesInMemory()
    {
        // A directory where the file should be: nothing can be written, even as root.
        QVERIFY(QDir().mkpath(AppSettings::FILE_NAME));
        Configuration config;
        config.load();
        config.set_bit_button_size(12);
        QCOMPARE(config.bit_button_size(), 12u);
        QCOMPARE(config.command_timeout_ms(), 4000u);
        // The failed store must not have replaced the folder with a file.
        QVERIFY(QFileInfo(AppSettings::FILE_NAME).isDir());
    }
};

// A full QApplication is needed because the font tests read and set the application font.
QTEST_MAIN(TestConfiguration)
#include "tst_configuration.moc"
