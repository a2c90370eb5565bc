// The macro model and the macro file: the 16-byte action record, the action texts, saving and
// loading through the configured path, and files that are damaged or not macro files at all.

#include "logcapture.h"

#include "settings/config.h"
#include "base/singleton.h"
#include "macros/macro.h"
#include "macros/macroloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

Macro::Data action(qint32 type, quint16 address, qint32 selector)
{
    Macro::Data data;
    data.setType(type);
    data.setAddress(address);
    data.setSelector(selector);
    return data;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Two macros: "Init" with a Read, a Write and a Delay, and "Empty" without actions.
QList<QSharedPointer<Macro>> twoMacros()
{
    auto init = QSharedPointer<Macro>::create();
    init->setName(QStringLiteral("Init"));
    init->addData(action(Macro::Read, 13, -1));
    Macro::Data write = action(Macro::Write, 51713, 31);
    write.setValue(1);
    write.setVerify(true);
    init->addData(write);
    Macro::Data delay;
    delay.setType(Macro::Delay);
    delay.setDelay(100);
    init->addData(delay);

    auto empty = QSharedPointer<Macro>::create();
    empty->setName(QStringLiteral("Empty"));
    return {init, empty};
}

void compareMacros(const QList<QSharedPointer<Macro>>& actual, const QList<QSharedPointer<Macro>>& expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        QCOMPARE(actual[i]->getId(), expected[i]->getId());
        QCOMPARE(actual[i]->getName(), expected[i]->getName());
        QCOMPARE(actual[i]->getConstData(), expected[i]->getConstData());
    }
}

// For a folder that the process cannot write to: as root every folder is writable, so the test
// becomes "nobody" for a while (the saved user id keeps the way back to root).
class Unprivileged
{
public:
    Unprivileged()
    {
        if (::geteuid() == 0)
            m_dropped = ::setresuid(65534, 65534, 0) == 0;
    }
    ~Unprivileged()
    {
        if (m_dropped && ::setresuid(0, 0, 0) != 0)
            qFatal("cannot return to root");
    }
    bool ok() const { return ::geteuid() != 0; }

private:
    bool m_dropped = false;
};

}  // namespace

class TestMacroFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void toString_data();
    void toString();
    void recordLayout();
    void sharedPointersTravelInVariants();
    void roundTripThroughConfiguredFile();
    void laterSaveOfFewerMacros();
    void invalidRecordsAreSkipped_data();
    void invalidRecordsAreSkipped();
    void missingOrUnreadableId();
    void truncatedFileLoadsWhatIsThere();
    void notAMacroFile_data();
    void notAMacroFile();
    void absurdSizesStayBounded();
    void failedWriteKeepsOldFile();
    void fileInReadOnlyFolderIsRewrittenInPlace();

private:
    QString m_previousDir;
    QTemporaryDir m_dir;
    QString m_path;  // a fresh file per test
};

void TestMacroFile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The configuration and the default macro file path are relative to the working directory.
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

void TestMacroFile::cleanupTestCase()
{
    QDir::setCurrent(m_previousDir);
}

void TestMacroFile::init()
{
    QString tag = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        tag += QLatin1Char('-') + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), '_');
    m_path = m_dir.filePath(tag + QStringLiteral(".mcr"));
}

void TestMacroFile::toString_data()
{
    QTest::addColumn<Macro::Data>("data");
    QTest::addColumn<QString>("text");

    QTest::newRow("read clause 22") << action(Macro::Read, 13, -1) << "Read at 13";
    Macro::Data compare = action(Macro::Read, 51713, 31);
    compare.setCompare(true);
    compare.setCompareValue(5);
    QTest::newRow("read clause 45 with comparison") << compare << "Read at 31/51713 and compare to 5";
    QTest::newRow("read selector 0") << action(Macro::Read, 0, 0) << "Read at 0/0";
    QTest::newRow("new action") << Macro::Data() << "Read at 0/0";

    Macro::Data write = action(Macro::Write, 51713, 31);
    write.setValue(1);
    write.setVerify(true);
    QTest::newRow("write with verify") << write << "Write 1 to 31/51713 and verify";
    Macro::Data plain = action(Macro::Write, 22, -1);
    plain.setValue(65535);
    QTest::newRow("write clause 22") << plain << "Write 65535 to 22";

    Macro::Data delay;
    delay.setType(Macro::Delay);
    delay.setDelay(100);
    QTest::newRow("delay") << delay << "Delay 100 ms";
    delay.setDelay(4000000000u);
    QTest::newRow("long delay") << delay << "Delay 4000000000 ms";

    QTest::newRow("type 3") << action(3, 13, -1) << "";
    QTest::newRow("type -1") << action(-1, 13, -1) << "";
}

void TestMacroFile::toString()
{
    QFETCH(Macro::Data, data);
    QTEST(Macro::toString(data), "text");
}

void TestMacroFile::recordLayout()
{
    static_assert(sizeof(Macro::Data) == 16);
    QCOMPARE(Macro::Data().toBytes(), QByteArray(16, '\0'));

    Macro::Data write = action(Macro::Write, 0xC901, -1);
    write.setValue(0x1234);
    write.setVerify(true);
    QCOMPARE(write.toBytes(), QByteArray::fromHex("01000000"
                                                  "01c90000"
                                                  "ffffffff"
                                                  "3412"
                                                  "01"
                                                  "00"));

    Macro::Data read = action(Macro::Read, 0x0800, 3);
    read.setCompare(true);
    read.setCompareValue(0xABCD);
    QCOMPARE(read.toBytes(), QByteArray::fromHex("00000000"
                                                 "00080000"
                                                 "03000000"
                                                 "01"
                                                 "00"
                                                 "cdab"));

    Macro::Data delay;
    delay.setType(Macro::Delay);
    delay.setDelay(0x01020304);
    QCOMPARE(delay.toBytes(), QByteArray::fromHex("02000000"
                                                  "04030201"
                                                  "00000000"
                                                  "00000000"));
    // Delay and address share bytes 4 and 5.
    QCOMPARE(delay.address(), 0x0304);

    // Read and Write read bytes 12 to 15 in their own arrangement.
    QCOMPARE(read.value(), 0x0001);
    QCOMPARE(write.compareValue(), 0x0001);

    // The record survives the trip through its bytes.
    const QByteArray bytes = read.toBytes();
    QCOMPARE(Macro::Data::fromBytes(bytes.constData()), read);
}

void TestMacroFile::sharedPointersTravelInVariants()
{
    // List rows carry macros and actions in their item data.
    auto macro = QSharedPointer<Macro>::create();
    auto data = QSharedPointer<Macro::Data>::create(action(Macro::Write, 7, -1));
    QCOMPARE(QVariant::fromValue(macro).value<QSharedPointer<Macro>>(), macro);
    QCOMPARE(QVariant::fromValue(data).value<QSharedPointer<Macro::Data>>(), data);
    QVERIFY(QMetaType::fromName("QSharedPointer<Macro>").isValid());
    QVERIFY(QMetaType::fromName("QSharedPointer<Macro::Data>").isValid());
}

void TestMacroFile::roundTripThroughConfiguredFile()
{
    // The default path, relative to the working directory, in a folder that does not exist yet.
    Configuration::get().set_macro_file(QStringLiteral("config/macros.mcr"));
    const QString path = QDir::current().filePath(QStringLiteral("config/macros.mcr"));
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("config")));
    {
        QSettings other(path, QSettings::IniFormat);
        other.setValue(QStringLiteral("other/key"), 42);  // not the loader's: left alone
    }

    const QList<QSharedPointer<Macro>> macros = twoMacros();
    MacroLoader& loader = Singleton<MacroLoader>::get();
    QVERIFY(loader.saveMacros(macros));
    compareMacros(loader.loadMacros(), macros);

    QSettings file(path, QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("macros/size")).toInt(), 2);
    QCOMPARE(file.value(QStringLiteral("macros/1/name")).toString(), "Init");
    QCOMPARE(file.value(QStringLiteral("macros/1/macro/size")).toInt(), 3);
    QCOMPARE(file.value(QStringLiteral("macros/1/macro/2/data")).toByteArray(), macros[0]->getConstData()[1].toBytes());
    QCOMPARE(file.value(QStringLiteral("macros/2/macro/size")).toInt(), 0);
    QCOMPARE(file.value(QStringLiteral("other/key")).toInt(), 42);

    // The path is read at every call.
    Configuration::get().set_macro_file(m_path);
    QVERIFY(loader.loadMacros().isEmpty());
}

void TestMacroFile::laterSaveOfFewerMacros()
{
    QList<QSharedPointer<Macro>> macros = twoMacros();
    QVERIFY(MacroLoader::saveMacros(m_path, macros));
    macros.removeLast();
    macros[0]->getData().removeFirst();
    QVERIFY(MacroLoader::saveMacros(m_path, macros));
    // Entries beyond the new sizes stay in the file, unread.
    compareMacros(MacroLoader::loadMacros(m_path), macros);
}

void TestMacroFile::invalidRecordsAreSkipped_data()
{
    QTest::addColumn<QByteArray>("record");
    const QByteArray valid = action(Macro::Write, 18, -1).toBytes();
    QTest::newRow("15 bytes") << valid.left(15);
    QTest::newRow("17 bytes") << valid + '\0';
    QTest::newRow("type 3") << action(3, 18, -1).toBytes();
    QTest::newRow("type -1") << action(-1, 18, -1).toBytes();
    QTest::newRow("no data") << QByteArray();
}

void TestMacroFile::invalidRecordsAreSkipped()
{
    QFETCH(QByteArray, record);
    const Macro::Data first = action(Macro::Read, 2, -1);
    Macro::Data last;
    last.setType(Macro::Delay);
    last.setDelay(5);
    {
        QSettings file(m_path, QSettings::IniFormat);
        file.beginWriteArray(MacroLoader::key_macros);
        file.setArrayIndex(0);
        file.setValue(MacroLoader::key_name, QStringLiteral("Setup"));
        file.beginWriteArray(MacroLoader::key_macro);
        file.setArrayIndex(0);
        file.setValue(MacroLoader::key_data, first.toBytes());
        file.setArrayIndex(1);
        if (record.isNull())
            file.setValue(QStringLiteral("note"), QStringLiteral("an entry without data"));
        else
            file.setValue(MacroLoader::key_data, record);
        file.setArrayIndex(2);
        file.setValue(MacroLoader::key_data, last.toBytes());
        file.endArray();
        file.endArray();
    }

    LogCapture log;
    const auto macros = MacroLoader::loadMacros(m_path);
    QCOMPARE(log.matching(QStringLiteral("Warning:")),
             QStringList{QStringLiteral("Warning: Skipping invalid action 1 of macro \"Setup\"")});
    QCOMPARE(macros.size(), 1);
    QCOMPARE(macros[0]->getConstData(), (QList<Macro::Data>{first, last}));
}

void TestMacroFile::missingOrUnreadableId()
{
    writeBytes(m_path, "[macros]\n1\\name=No id\n2\\id=not-an-id\n2\\name=Bad id\nsize=2\n");
    const auto first = MacroLoader::loadMacros(m_path);
    const auto second = MacroLoader::loadMacros(m_path);
    QCOMPARE(first.size(), 2);
    QCOMPARE(first[0]->getName(), "No id");
    QCOMPARE(first[1]->getName(), "Bad id");
    for (qsizetype i = 0; i < first.size(); ++i) {
        QVERIFY(!first[i]->getId().isNull());
        QVERIFY(first[i]->getId() != second[i]->getId());  // a new random id each time
    }
    QVERIFY(first[0]->getId() != first[1]->getId());
}

void TestMacroFile::truncatedFileLoadsWhatIsThere()
{
    QList<QSharedPointer<Macro>> macros = twoMacros();
    macros[1]->setData(macros[0]->getConstData());
    QVERIFY(MacroLoader::saveMacros(m_path, macros));

    // Cut in the middle of the second record of the second macro: its end, the sizes of both
    // arrays (written after the entries) and the second macro's name are gone.
    const QByteArray whole = fileBytes(m_path);
    const qsizetype cut = whole.indexOf("2\\macro\\2\\data=");
    QVERIFY(cut > 0);
    const QByteArray truncated = whole.left(cut + 30);
    writeBytes(m_path, truncated);

    LogCapture log;
    const auto loaded = MacroLoader::loadMacros(m_path);
    QCOMPARE(loaded.size(), 2);
    QCOMPARE(loaded[0]->getId(), macros[0]->getId());
    QCOMPARE(loaded[0]->getName(), macros[0]->getName());
    QCOMPARE(loaded[0]->getConstData(), macros[0]->getConstData());
    QCOMPARE(loaded[1]->getId(), macros[1]->getId());
    QCOMPARE(loaded[1]->getConstData(), macros[1]->getConstData().mid(0, 1));
    QCOMPARE(log.matching(QStringLiteral("Skipping invalid action")),
             QStringList{QStringLiteral("Warning: Skipping invalid action 1 of macro \"\"")});

    // Loading never writes.
    QCOMPARE(fileBytes(m_path), truncated);
}

void TestMacroFile::notAMacroFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QByteArray binary;
    for (int i = 0; i < 512; ++i)
        binary.append(char((i * 37 + 11) % 256));
    QTest::newRow("binary") << binary;
    QTest::newRow("register map") << QByteArray(
        "<?xml version=\"1.0\"?>\n<device>\n<group name=\"PHY\"/>\n</device>\n");
    QTest::newRow("other ini") << QByteArray("[files]\nmacro_file=config/macros.mcr\n[unclosed\nmacros=3\n");
}

void TestMacroFile::notAMacroFile()
{
    QFETCH(QByteArray, content);
    writeBytes(m_path, content);
    QVERIFY(MacroLoader::loadMacros(m_path).isEmpty());
    QCOMPARE(fileBytes(m_path), content);
}

void TestMacroFile::absurdSizesStayBounded()
{
    const QByteArray record = action(Macro::Read, 2, -1).toBytes();
    {
        QSettings file(m_path, QSettings::IniFormat);
        file.setValue(QStringLiteral("macros/size"), 2000000000);
        file.setValue(QStringLiteral("macros/1/name"), QStringLiteral("Big"));
        file.setValue(QStringLiteral("macros/1/macro/size"), 2000000000);
        file.setValue(QStringLiteral("macros/1/macro/1/data"), record);
        file.setValue(QStringLiteral("macros/1/macro/7/data"), record);
    }
    LogCapture log;
    const auto macros = MacroLoader::loadMacros(m_path);
    QCOMPARE(macros.size(), 1);
    QCOMPARE(macros[0]->getConstData().size(), 2);
    QCOMPARE(log.matching(QStringLiteral("Warning:")), QStringList());
}

void TestMacroFile::failedWriteKeepsOldFile()
{
    QVERIFY(MacroLoader::saveMacros(m_path, twoMacros()));
    const QByteArray old = fileBytes(m_path);

    QList<QSharedPointer<Macro>> many;
    for (int i = 0; i < 40; ++i)
        many << twoMacros();

    // Writes beyond a size limit fail (as on a full disk), for root too.
    struct rlimit previous
    {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = previous;
    limit.rlim_cur = rlim_t(old.size() + 256);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    LogCapture log;
    const bool saved = MacroLoader::saveMacros(m_path, many);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!saved);
    QCOMPARE(log.matching(QStringLiteral("Unable to write macro file")).size(), 1);
    QCOMPARE(fileBytes(m_path), old);
    // No half-written file is left beside it either.
    QCOMPARE(QDir(m_dir.path()).entryList({QFileInfo(m_path).fileName() + QStringLiteral("*")}, QDir::Files),
             QStringList{QFileInfo(m_path).fileName()});
}

void TestMacroFile::fileInReadOnlyFolderIsRewrittenInPlace()
{
    // The unprivileged user must reach the file: a folder of this test's own below the first temporary
    // location whose every folder lets others pass (a private TMPDIR does not).
    const auto othersPass = [](const QString& location) {
        for (QDir up(location);; up.cdUp()) {
            const QFileInfo info(up.absolutePath());
            if (!info.isDir() || !info.permission(QFile::ExeOther))
                return false;
            if (up.isRoot())
                return true;
        }
    };
    QString base;
    for (const QString& location : {QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp")}) {
        if (othersPass(location)) {
            base = location;
            break;
        }
    }
    if (base.isEmpty())
        QSKIP("no temporary folder that another user can reach");
    QTemporaryDir own(base + QStringLiteral("/tarvik-readonly-XXXXXX"));
    QVERIFY(own.isValid());
    QDir dir(own.path());
    QVERIFY(dir.mkdir(QStringLiteral("readonly")));
    const QString folder = dir.filePath(QStringLiteral("readonly"));
    const QString path = folder + QStringLiteral("/macros.mcr");
    QVERIFY(MacroLoader::saveMacros(path, twoMacros()));
    const auto all = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                     QFile::WriteOther;
    const auto traversable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                             QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(path, all));
    QVERIFY(QFile::setPermissions(own.path(), traversable));
    QVERIFY(QFile::setPermissions(folder, traversable & ~QFile::WriteOwner));

    QList<QSharedPointer<Macro>> changed = twoMacros();
    changed[0]->setName(QStringLiteral("Changed"));
    LogCapture log;
    bool saved = false;
    {
        Unprivileged nobody;
        if (!nobody.ok()) {
            QFile::setPermissions(folder, traversable);
            QSKIP("cannot leave the root user");
        }
        saved = MacroLoader::saveMacros(path, changed);
    }
    QFile::setPermissions(folder, traversable);

    QVERIFY(saved);
    QCOMPARE(log.matching(QStringLiteral("Macro file folder is not writable")).size(), 1);
    compareMacros(MacroLoader::loadMacros(path), changed);
}

QTEST_GUILESS_MAIN(TestMacroFile)
#include "tst_macrofile.moc"
