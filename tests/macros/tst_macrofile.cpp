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
#include <QRandomGenerator>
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

// Saves with a file size limit of the process: writes beyond it fail, as on a full disk, for root too.
bool saveWithSizeLimit(const QString& path, const QList<QSharedPointer<Macro>>& macros, qint64 limitBytes)
{
    struct rlimit previous
    {};
    if (::getrlimit(RLIMIT_FSIZE, &previous) != 0)
        qFatal("getrlimit");
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = previous;
    limit.rlim_cur = rlim_t(limitBytes);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        qFatal("setrlimit");
    const bool saved = MacroLoader::saveMacros(path, macros);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);
    return saved;
}

// Macros named `names`, each with actions made from `seed`: reads, writes and delays whose records hold all
// kinds of bytes (zeros before hex digits, bytes above 0x7f).
QList<QSharedPointer<Macro>> namedMacros(const QStringList& names, quint32 seed)
{
    QRandomGenerator random(seed);
    QList<QSharedPointer<Macro>> macros;
    for (const QString& name : names) {
        auto macro = QSharedPointer<Macro>::create();
        macro->setName(name);
        const int count = random.bounded(4);
        for (int i = 0; i < count; ++i) {
            // What a macro action can hold: a Clause 22 register up to 31, a Clause 45 address of 16 bits.
            const int operation = random.bounded(3);
            const qint32 selector = random.bounded(2) ? -1 : random.bounded(32);
            Macro::Data data = action(operation, quint16(random.bounded(selector < 0 ? 32 : 65536)), selector);
            if (data.type() == Macro::Delay)
                data.setDelay(random.generate());
            else if (data.type() == Macro::Write)
                data.setValue(quint16(random.bounded(65536)));
            else
                data.setCompareValue(quint16(random.bounded(65536)));
            macro->addData(data);
        }
        macros.append(macro);
    }
    return macros;
}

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
    void everyOperationLoads_data();
    void everyOperationLoads();
    void invalidRecordsAreSkipped_data();
    void invalidRecordsAreSkipped();
    void outOfRangeActionsAreSkipped_data();
    void outOfRangeActionsAreSkipped();
    void missingOrUnreadableId();
    void truncatedFileLoadsWhatIsThere();
    void notAMacroFile_data();
    void notAMacroFile();
    void serialisedValuesAreNotDecoded();
    void byteOrderMarksInNamesSurvive();
    void absurdSizesStayBounded();
    void failedWriteKeepsOldFile();
    void fileInReadOnlyFolderIsRewrittenInPlace();
    void textIsWhatQSettingsWrites_data();
    void textIsWhatQSettingsWrites();
    void otherKeysKeptAsTheyWere();
    void failedSaveLeavesNothingForTheNextLoad();
    void malformedLineDoesNotHideAFailedSave();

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
    QTest::newRow("read clause 45 with comparison") << compare << "Read at 31.0xCA01 and compare to 0x0005";
    QTest::newRow("read selector 0") << action(Macro::Read, 0, 0) << "Read at 0.0x0000";
    QTest::newRow("new action") << Macro::Data() << "Read at 0.0x0000";

    Macro::Data write = action(Macro::Write, 51713, 31);
    write.setValue(1);
    write.setVerify(true);
    QTest::newRow("write with verify") << write << "Write 0x0001 to 31.0xCA01 and verify";
    Macro::Data plain = action(Macro::Write, 22, -1);
    plain.setValue(65535);
    QTest::newRow("write clause 22") << plain << "Write 0xFFFF to 22";
    Macro::Data nodes = action(Macro::Write, 0xCA02, 31);
    nodes.setValue(0x0803);
    QTest::newRow("write hex digits") << nodes << "Write 0x0803 to 31.0xCA02";

    Macro::Data delay;
    delay.setType(Macro::Delay);
    delay.setDelay(100);
    QTest::newRow("delay") << delay << "Delay 100 ms";
    delay.setDelay(4000000000u);
    QTest::newRow("long delay") << delay << "Delay 4000000000 ms";

    QTest::newRow("type 5") << action(5, 13, -1) << "";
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

void TestMacroFile::everyOperationLoads_data()
{
    QTest::addColumn<qint32>("type");
    QTest::addColumn<QString>("name");
    for (const Macro::OperationInfo& info : Macro::operations())
        QTest::newRow(qPrintable(info.name)) << qint32(info.operation) << info.name;
}

void TestMacroFile::everyOperationLoads()
{
    // Whatever operation the program offers, its file takes back.
    QFETCH(qint32, type);
    QFETCH(QString, name);
    QVERIFY(Macro::isValidOperation(type));
    QVERIFY(!Macro::toString(action(type, 18, -1)).isEmpty());
    QVERIFY(Macro::toString(action(type, 18, -1)).startsWith(name));
    auto macro = QSharedPointer<Macro>::create();
    macro->addData(action(type, 18, -1));
    QVERIFY(MacroLoader::saveMacros(m_path, {macro}));
    LogCapture log;
    const auto loaded = MacroLoader::loadMacros(m_path);
    QCOMPARE(log.matching(QStringLiteral("Warning:")), QStringList());
    QCOMPARE(loaded.value(0)->getConstData(), macro->getConstData());
}

void TestMacroFile::invalidRecordsAreSkipped_data()
{
    QTest::addColumn<QByteArray>("record");
    const QByteArray valid = action(Macro::Write, 18, -1).toBytes();
    QTest::newRow("15 bytes") << valid.left(15);
    QTest::newRow("17 bytes") << valid + '\0';
    QTest::newRow("type 5") << action(5, 18, -1).toBytes();
    QTest::newRow("type -1") << action(-1, 18, -1).toBytes();
    QTest::newRow("type 0x100") << action(0x100, 18, -1).toBytes();
    QTest::newRow("no data") << QByteArray();
}

namespace {

// Writes the macro "Setup": a Read of register 2, `record` (no data when null) and a Delay of 5 ms.
// Returns the first and the last action.
std::pair<Macro::Data, Macro::Data> writeSetupAround(const QString& path, const QByteArray& record)
{
    const Macro::Data first = action(Macro::Read, 2, -1);
    Macro::Data last;
    last.setType(Macro::Delay);
    last.setDelay(5);
    {
        QSettings file(path, QSettings::IniFormat);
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
    return {first, last};
}

}  // namespace

void TestMacroFile::invalidRecordsAreSkipped()
{
    QFETCH(QByteArray, record);
    const auto [first, last] = writeSetupAround(m_path, record);

    LogCapture log;
    const auto macros = MacroLoader::loadMacros(m_path);
    QCOMPARE(log.matching(QStringLiteral("Warning:")),
             QStringList{QStringLiteral("Warning: Skipping invalid action 1 of macro \"Setup\"")});
    QCOMPARE(macros.size(), 1);
    QCOMPARE(macros[0]->getConstData(), (QList<Macro::Data>{first, last}));
}

void TestMacroFile::outOfRangeActionsAreSkipped_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("reason");  // empty: the action loads
    Macro::Data write = action(Macro::Write, 5, 32);
    write.setValue(1);
    Macro::Data delay;
    delay.setType(Macro::Delay);
    delay.setDelay(100);
    delay.setSelector(0x401F);  // bytes 8 to 11 mean nothing to a Delay
    QTest::newRow("read at 16415/5") << action(Macro::Read, 5, 0x401F).toBytes()
                                     << "MMD 16415 is out of range (0 to 31)";
    QTest::newRow("write to MMD 32") << write.toBytes() << "MMD 32 is out of range (0 to 31)";
    QTest::newRow("largest selector") << action(Macro::Read, 5, 0x7FFFFFFF).toBytes()
                                      << "MMD 2147483647 is out of range (0 to 31)";
    QTest::newRow("MMD 31 loads") << action(Macro::Read, 0xFFFF, 31).toBytes() << QString();
    QTest::newRow("clause 22 register 31 loads") << action(Macro::Write, 31, -1).toBytes() << QString();
    QTest::newRow("clause 22 register 32")
        << action(Macro::Write, 32, -1).toBytes() << "Clause 22 register 32 is out of range (0 to 31)";
    QTest::newRow("delay loads") << delay.toBytes() << QString();
}

// A read or write whose MMD does not fit the MMD field would reach another register (0x401F selects
// the data function of MMD 31): it is left out with a warning naming the file and the action; the
// macro keeps its other actions.
void TestMacroFile::outOfRangeActionsAreSkipped()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, reason);
    const auto [first, last] = writeSetupAround(m_path, record);

    LogCapture log;
    const auto macros = MacroLoader::loadMacros(m_path);
    QCOMPARE(macros.size(), 1);
    if (reason.isEmpty()) {
        QCOMPARE(log.matching(QStringLiteral("Warning:")), QStringList());
        QCOMPARE(macros[0]->getConstData(),
                 (QList<Macro::Data>{first, Macro::Data::fromBytes(record.constData()), last}));
        return;
    }
    QCOMPARE(
        log.matching(QStringLiteral("Warning:")),
        QStringList{QStringLiteral("Warning: Skipping action 1 of macro \"Setup\" in \"%1\": %2").arg(m_path, reason)});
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

// A serialised value other than an id (here a list that claims 0x65660000 entries, which decoded would ask for
// gigabytes) is not decoded: the action it stands for is skipped, the rest loads, the file is left alone.
void TestMacroFile::serialisedValuesAreNotDecoded()
{
    auto macro = QSharedPointer<Macro>::create();
    macro->setName(QStringLiteral("Hostile"));
    macro->addData(action(Macro::Read, 2, -1));
    QVERIFY(MacroLoader::saveMacros(m_path, {macro}));
    QByteArray text = fileBytes(m_path);
    QVERIFY(text.contains("1\\macro\\size=1"));
    text.replace("1\\macro\\size=1", "1\\macro\\2\\data=@Variant(\\0\\0\\0\\tef\\0\\0\\0\\x10\\x1\\0\\0\\0)\n"
                                     "1\\macro\\size=2");
    writeBytes(m_path, text);

    LogCapture log;
    const auto macros = MacroLoader::loadMacros(m_path);
    QCOMPARE(macros.size(), 1);
    QCOMPARE(macros[0]->getId(), macro->getId());
    QCOMPARE(macros[0]->getName(), QStringLiteral("Hostile"));
    QCOMPARE(macros[0]->getConstData(), macro->getConstData());
    QCOMPARE(log.matching(QStringLiteral("serialised values")).size(), 1);
    QCOMPARE(log.matching(QStringLiteral("Skipping invalid action 1")).size(), 1);
    QCOMPARE(fileBytes(m_path), text);
}

// A reader drops a byte order mark that comes first in a value's text; one that begins a name (also after an
// escape, a blank or a quote) is written so that it stays.
void TestMacroFile::byteOrderMarksInNamesSurvive()
{
    const QStringList names{QStringLiteral("\uFEFFname"),
                            QStringLiteral("\t\uFEFF"),
                            QStringLiteral(" \uFEFF "),
                            QStringLiteral("\uFEFF\uFEFF"),
                            QStringLiteral("a\uFEFF"),
                            QStringLiteral("@\uFEFF"),
                            QString(QChar(0)) + QStringLiteral("\uFEFF"),
                            QStringLiteral("\uFEFF;a,b")};
    const QList<QSharedPointer<Macro>> macros = namedMacros(names, 1);
    QVERIFY(MacroLoader::saveMacros(m_path, macros));
    compareMacros(MacroLoader::loadMacros(m_path), macros);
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

// The file is written as QSettings writes it, byte for byte, whatever the names and records hold.
void TestMacroFile::textIsWhatQSettingsWrites_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::newRow("no macros") << QStringList();
    QTest::newRow("plain") << QStringList{"Init", "Empty"};
    QTest::newRow("separators and quotes") << QStringList{"a;b", "x,y", "k=v", "say \"hi\"", "back\\slash"};
    QTest::newRow("spaces at the ends") << QStringList{" lead", "trail ", " both ", " "};
    QTest::newRow("at sign") << QStringList{"@start", "@@", "mid@dle", "@ByteArray(x)"};
    QTest::newRow("control characters") << QStringList{"tab\there",
                                                       "line\nbreak",
                                                       QString(QChar(0)) + "zero",
                                                       "\x01"
                                                       "abc",
                                                       "\x1f",
                                                       "bell\a\b\f\v\r"};
    QTest::newRow("beyond ASCII") << QStringList{QStringLiteral("Grüße"), QStringLiteral("日本語"),
                                                 QStringLiteral("emoji \U0001F600"), QStringLiteral("\u007f del")};
    QTest::newRow("more than nine") << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
    QStringList random;
    QRandomGenerator generator(0x5eed);
    const QString alphabet = QStringLiteral("aZ09 ;,=\"\\@\t\nü€\x01\x7f");
    for (int i = 0; i < 40; ++i) {
        QString name;
        for (int c = generator.bounded(12); c > 0; --c)
            name += alphabet.at(generator.bounded(int(alphabet.size())));
        random << name;
    }
    QTest::newRow("random") << random;
}

void TestMacroFile::textIsWhatQSettingsWrites()
{
    QFETCH(QStringList, names);
    QList<QSharedPointer<Macro>> macros = namedMacros(names, quint32(names.size()));
    QVERIFY(MacroLoader::saveMacros(m_path, macros));

    const QString reference = m_path + QStringLiteral(".reference");
    {
        QSettings settings(reference, QSettings::IniFormat);
        settings.beginWriteArray(MacroLoader::key_macros);
        for (int i = 0; i < macros.size(); ++i) {
            settings.setArrayIndex(i);
            settings.setValue(MacroLoader::key_id, QVariant::fromValue(macros[i]->getId()));
            settings.setValue(MacroLoader::key_name, macros[i]->getName());
            settings.beginWriteArray(MacroLoader::key_macro);
            for (int j = 0; j < macros[i]->getConstData().size(); ++j) {
                settings.setArrayIndex(j);
                settings.setValue(MacroLoader::key_data, macros[i]->getConstData()[j].toBytes());
            }
            settings.endArray();
        }
        settings.endArray();
    }
    QCOMPARE(fileBytes(m_path), fileBytes(reference));
    compareMacros(MacroLoader::loadMacros(m_path), macros);
}

// What the file holds besides the macros stays: other sections line for line, other keys of the section
// of the macros; entries of a longer list saved before are gone.
void TestMacroFile::otherKeysKeptAsTheyWere()
{
    const QByteArray head = "; written by hand\n"
                            "[General]\n"
                            "top=1\n";
    const QByteArray tail = "[other]\n"
                            "key=\"a;b\"\n"
                            "; a comment\n"
                            "list=1, 2\n";
    writeBytes(m_path, head + "\n[macros]\nnote=keep\n1\\name=old\n1\\macro\\size=0\n7\\name=stale\nsize=1\n\n" + tail);

    const QList<QSharedPointer<Macro>> macros = twoMacros();
    QVERIFY(MacroLoader::saveMacros(m_path, macros));
    const QByteArray text = fileBytes(m_path);
    QVERIFY2(text.startsWith(head + "\n[macros]\n"), text.constData());
    QVERIFY2(text.endsWith("\n\n" + tail), text.constData());
    QVERIFY(text.contains("\nnote=keep\n"));
    QVERIFY(!text.contains("stale"));
    QVERIFY(!text.contains("old"));

    compareMacros(MacroLoader::loadMacros(m_path), macros);
    QSettings file(m_path, QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("top")).toInt(), 1);
    QCOMPARE(file.value(QStringLiteral("macros/note")).toString(), QStringLiteral("keep"));
    QCOMPARE(file.value(QStringLiteral("other/key")).toString(), QStringLiteral("a;b"));
    QCOMPARE(file.value(QStringLiteral("other/list")).toStringList(), (QStringList{"1", "2"}));
}

// A save that failed keeps nothing of what it could not write: the next load reads the old macros from
// the file, and leaves the file as it is.
void TestMacroFile::failedSaveLeavesNothingForTheNextLoad()
{
    const QList<QSharedPointer<Macro>> old = twoMacros();
    QVERIFY(MacroLoader::saveMacros(m_path, old));
    compareMacros(MacroLoader::loadMacros(m_path), old);
    const QByteArray oldBytes = fileBytes(m_path);

    QList<QSharedPointer<Macro>> renamed = twoMacros();
    for (const auto& macro : renamed)
        macro->setName(macro->getName() + QStringLiteral(" with a longer name"));
    renamed << namedMacros({"a", "b", "c"}, 7);
    QVERIFY(!saveWithSizeLimit(m_path, renamed, oldBytes.size() + 64));

    compareMacros(MacroLoader::loadMacros(m_path), old);
    QCOMPARE(fileBytes(m_path), oldBytes);

    // A later save without fault writes what it is given.
    QVERIFY(MacroLoader::saveMacros(m_path, renamed));
    compareMacros(MacroLoader::loadMacros(m_path), renamed);
}

// A line that is not INI (a section without its closing bracket) does not make a failed save report
// success, and is kept by a save that succeeds.
void TestMacroFile::malformedLineDoesNotHideAFailedSave()
{
    QVERIFY(MacroLoader::saveMacros(m_path, twoMacros()));
    const QByteArray old = "[notes\nremember=this\n\n" + fileBytes(m_path);
    writeBytes(m_path, old);
    const QList<QSharedPointer<Macro>> before = MacroLoader::loadMacros(m_path);
    QCOMPARE(before.size(), 2);

    const QList<QSharedPointer<Macro>> many = namedMacros(QStringList(30, QStringLiteral("macro")), 3);
    QVERIFY(!saveWithSizeLimit(m_path, many, old.size() + 64));
    QCOMPARE(fileBytes(m_path), old);

    QVERIFY(MacroLoader::saveMacros(m_path, many));
    QVERIFY(fileBytes(m_path).startsWith("[notes\nremember=this\n"));
    compareMacros(MacroLoader::loadMacros(m_path), many);
}

QTEST_GUILESS_MAIN(TestMacroFile)
#include "tst_macrofile.moc"
