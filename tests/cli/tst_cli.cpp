// tarvik-cli end to end: the built executable against a private emulator (its trace shows what was sent to
// the PHY), and the macro commands in-process over a stand-in macro backend.
#include "macros/macro.h"
#include "macros/macroloader.h"
#include "cli/commands.h"
#include "coresupport.h"
#include "dongle/adapter.h"
#include "emulatorprocess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace cli;

namespace {

struct CliRun
{
    int status = -1;
    QString out;
    QString err;
};

// Runs the executable with a bound of its own.
CliRun runCli(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(TARVIK_CLI_PATH), arguments);
    CliRun run;
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(3000);
        run.err = QStringLiteral("tarvik-cli did not finish within 15 s: ") + arguments.join(QLatin1Char(' '));
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QJsonObject parseJson(const CliRun& run)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(run.out.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qWarning("not a JSON object (%s): %s", qPrintable(error.errorString()), qPrintable(run.out));
    return document.object();
}

QString describe(const CliRun& run)
{
    return QStringLiteral("status %1\nstdout: %2\nstderr: %3").arg(run.status).arg(run.out, run.err);
}

class FakeMacros : public MacroBackend
{
public:
    bool isAvailable() const override { return true; }
    std::optional<QList<MacroInfo>> loadMacros(const QString& path, QString*) override
    {
        loadedPath = path;
        return macros;
    }
    MacroRunReport runMacro(const QString&, int index) override
    {
        ranIndex = index;
        selectedWhenRun = Adapter::get().getSelectedIndex();
        return report;
    }

    QList<MacroInfo> macros;
    MacroRunReport report;
    QString loadedPath;
    int ranIndex = -1;
    int selectedWhenRun = -2;
};

// Plants a fault in the emulator when the adapter gets selected (logged on this thread before any call for the
// selected adapter is submitted), so that the adapter list answers and the register access fails.
class FaultOnSelect
{
public:
    FaultOnSelect(testsupport::EmulatorProcess& emulator, QString controlLine)
        : emulator(emulator)
        , line(std::move(controlLine))
    {
        self = this;
        previous = qInstallMessageHandler(&FaultOnSelect::handler);
    }
    ~FaultOnSelect()
    {
        qInstallMessageHandler(previous);
        self = nullptr;
    }
    QString reply;

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        FaultOnSelect* s = self;
        if (s && s->reply.isEmpty() && type == QtInfoMsg && message.startsWith(QLatin1String("Adapter selected:")))
            s->reply = s->emulator.control(s->line);
        if (s && s->previous)
            s->previous(type, context, message);
    }

    static inline FaultOnSelect* self = nullptr;
    testsupport::EmulatorProcess& emulator;
    QString line;
    QtMessageHandler previous = nullptr;
};

}  // namespace

class TestCli : public QObject
{
    Q_OBJECT

    testsupport::EmulatorProcess emulator{{QStringLiteral("--adapter"), QStringLiteral("0"),
                                           QStringLiteral("--adapter"), QStringLiteral("3:Lab Segment")}};
    QTemporaryDir dir;

    QString control(const QString& line) { return emulator.control(line); }

    unsigned mmd(int devad, unsigned reg)
    {
        return control(QStringLiteral("mmd 0 %1 %2").arg(devad).arg(reg)).mid(3).toUInt(nullptr, 0);
    }

    // The PHY accesses since the last "trace clear": "W13=0x001f" for a write (the driver's read back of
    // the written register is part of it), "R14" for a read. Other driver calls are left out.
    QStringList phySteps()
    {
        const QString reply = control(QStringLiteral("trace"));
        QStringList out;
        QString lastWrite;
        for (const QString& entry : reply.mid(2).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QStringList f = entry.split(QLatin1Char(':'));
            if (f.size() >= 4 && f[0] == QLatin1String("11")) {
                out << QStringLiteral("W%1=0x%2").arg(f[2]).arg(f[3].toUInt(), 4, 16, QLatin1Char('0'));
                lastWrite = f[2];
            } else if (f.size() >= 3 && f[0] == QLatin1String("10")) {
                if (lastWrite != f[2])
                    out << QStringLiteral("R%1").arg(f[2]);
                lastWrite.clear();
            }
        }
        return out;
    }

    QStringList phyWrites()
    {
        QStringList writes;
        for (const QString& step : phySteps()) {
            if (step.startsWith(QLatin1Char('W')))
                writes << step;
        }
        return writes;
    }

    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return path;
    }

    static QStringList on0(QStringList arguments) { return QStringList{QStringLiteral("--adapter"), "0"} + arguments; }

private slots:
    void initTestCase()
    {
        testsupport::initCoreResources();
        QVERIFY(dir.isValid());
        QVERIFY(emulator.start());
    }

    void init()
    {
        QCOMPARE(control(QStringLiteral("fault clear")), QStringLiteral("ok"));
        QCOMPARE(control(QStringLiteral("trace clear")), QStringLiteral("ok"));
    }

    void cleanupTestCase() { emulator.stop(); }

    void list()
    {
        const CliRun text = runCli({QStringLiteral("list")});
        QVERIFY2(text.status == 0, qPrintable(describe(text)));
        QCOMPARE(text.out, QStringLiteral("INDEX  CONNECTION   DRIVER VERSION\n"
                                          "0      Ethernet 2   2.1.4.17\n"
                                          "3      Lab Segment  2.1.4.17\n"));

        const CliRun json = runCli({QStringLiteral("list"), QStringLiteral("--json")});
        QVERIFY2(json.status == 0, qPrintable(describe(json)));
        const QJsonObject document = parseJson(json);
        QCOMPARE(document.value("command").toString(), QStringLiteral("list"));
        QCOMPARE(document.value("status").toInt(-1), 0);
        const QJsonArray adapters = document.value("adapters").toArray();
        QCOMPARE(adapters.size(), 2);
        QCOMPARE(adapters[1].toObject().value("index").toInt(), 3);
        QCOMPARE(adapters[1].toObject().value("name").toString(), QStringLiteral("Lab Segment"));
        QCOMPARE(adapters[1].toObject().value("driverVersion").toString(), QStringLiteral("2.1.4.17"));
    }

    void adapterChoice_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("index");  // the adapter read, or the start of the error text
        QTest::addColumn<QString>("error");
        QTest::newRow("by name") << QStringList{"--adapter", "Lab Segment"} << 0 << 3 << "";
        QTest::newRow("by name, other case") << QStringList{"--adapter", "lab segment"} << 0 << 3 << "";
        QTest::newRow("by index") << QStringList{"--adapter", "0"} << 0 << 0 << "";
        QTest::newRow("none given, two present")
            << QStringList{} << 2 << -1
            << "Several dongles are present (0 \"Ethernet 2\", 3 \"Lab Segment\"); choose one with --adapter";
        QTest::newRow("not present") << QStringList{"--adapter", "1"} << 3 << -1
                                     << "No dongle named or numbered \"1\" is present";
    }

    void adapterChoice()
    {
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(int, index);
        QFETCH(QString, error);
        const CliRun run = runCli(options + QStringList{"read", "c22:2", "--json"});
        QVERIFY2(run.status == status, qPrintable(describe(run)));
        if (status == 0)
            QCOMPARE(parseJson(run).value("adapter").toObject().value("index").toInt(-1), index);
        else
            QVERIFY2(run.err.startsWith(error), qPrintable(run.err));
    }

    void readByNameAndAddress()
    {
        QCOMPARE(control(QStringLiteral("mmd-write 0 31 0xca01 0x8000")), QStringLiteral("ok"));
        const CliRun run =
            runCli(on0({"read", "PLCA Control 0", "plca_control_1", "c22:2", "c45:31:0xca00", "c45:3:2048"}));
        QVERIFY2(run.status == 0, qPrintable(describe(run)));
        QCOMPARE(run.out, QStringLiteral("PLCA Control 0  c45:31:0xca01  0x8000\n"
                                         "  15  ENA  RW  0x1  1  PLCA\n"
                                         "  14  RST  RW  0x0  0\n"
                                         "\n"
                                         "PLCA Control 1  c45:31:0xca02  0x08ff\n"
                                         "  15:8  PLCA_NODE_COUNT  RW  0x08  8\n"
                                         "  7:0   LOCAL_NODE_ID    RW  0xff  255\n"
                                         "\n"
                                         "PHY IDENTIFIER (2)  c22:2  0x5a9f\n"
                                         "\n"
                                         "PLCA MAPID  c45:31:0xca00  0x0a10\n"
                                         "  15:8  MAPID   RO  0x0a  10\n"
                                         "  7:0   MAPVER  RO  0x10  16\n"
                                         "\n"
                                         "c45:3:0x0800  0x0000\n"));
        QCOMPARE(control(QStringLiteral("mmd-write 0 31 0xca01 0")), QStringLiteral("ok"));
    }

    // A Clause 45 register by address goes through registers 13 and 14; the JSON document carries the fields.
    void readClause45Json()
    {
        const CliRun run = runCli(on0({"read", "c45:31:0xca02", "--json"}));
        QVERIFY2(run.status == 0, qPrintable(describe(run)));
        QCOMPARE(phySteps(), (QStringList{"W13=0x001f", "W14=0xca02", "W13=0x401f", "R14"}));

        const QJsonObject document = parseJson(run);
        QCOMPARE(document.value("command").toString(), QStringLiteral("read"));
        const QJsonArray registers = document.value("registers").toArray();
        QCOMPARE(registers.size(), 1);
        const QJsonObject reg = registers[0].toObject();
        QCOMPARE(reg.value("name").toString(), QStringLiteral("PLCA Control 1"));
        QCOMPARE(reg.value("access").toString(), QStringLiteral("c45"));
        QCOMPARE(reg.value("selector").toInt(), 31);
        QCOMPARE(reg.value("address").toInt(), 0xCA02);
        QCOMPARE(reg.value("value").toInt(), int(mmd(31, 0xCA02)));
        const QJsonArray fields = reg.value("fields").toArray();
        QCOMPARE(fields.size(), 2);
        QCOMPARE(fields[1].toObject().value("name").toString(), QStringLiteral("LOCAL_NODE_ID"));
        QCOMPARE(fields[1].toObject().value("value").toInt(), 0xFF);
        QCOMPARE(fields[1].toObject().value("access").toString(), QStringLiteral("RW"));
    }

    void readClause22()
    {
        const CliRun run = runCli(on0({"read", "c22:0x11"}));
        QVERIFY2(run.status == 0, qPrintable(describe(run)));
        QCOMPARE(phySteps(), QStringList{"R17"});
    }

    // A field write reads the register and writes it back with only that field changed, as one sequence
    // of the dongle: the register is selected once for both.
    void fieldWrite()
    {
        QCOMPARE(control(QStringLiteral("mmd-write 0 31 0xca02 0x08ff")), QStringLiteral("ok"));
        CliRun run = runCli(on0({"write", "PLCA Control 1.LOCAL_NODE_ID=3", "--verify"}));
        QVERIFY2(run.status == 0, qPrintable(describe(run)));
        QCOMPARE(mmd(31, 0xCA02), 0x0803u);
        QCOMPARE(phySteps(), (QStringList{"W13=0x001f", "W14=0xca02", "W13=0x401f", "R14", "W14=0x0803"}));
        QVERIFY2(run.out.startsWith(
                     QStringLiteral("Wrote PLCA Control 1.LOCAL_NODE_ID = 0x03: 0x08ff -> 0x0803 (verified)\n")),
                 qPrintable(run.out));

        // An option label, by address, with JSON.
        run = runCli(on0({"write", "c45:31:0xca01.ENA=PLCA", "--json"}));
        QVERIFY2(run.status == 0, qPrintable(describe(run)));
        QCOMPARE(mmd(31, 0xCA01), 0x8000u);
        const QJsonObject document = parseJson(run);
        QCOMPARE(document.value("previous").toInt(-1), 0);
        QCOMPARE(document.value("field").toObject().value("name").toString(), QStringLiteral("ENA"));
        QCOMPARE(document.value("register").toObject().value("value").toInt(), 0x8000);
        QCOMPARE(document.value("register").toObject().value("fields").toArray()[0].toObject().value("option"),
                 QJsonValue(QStringLiteral("PLCA")));
        QCOMPARE(control(QStringLiteral("mmd-write 0 31 0xca01 0")), QStringLiteral("ok"));
        QCOMPARE(control(QStringLiteral("mmd-write 0 31 0xca02 0x08ff")), QStringLiteral("ok"));
    }

    void registerWrite()
    {
        const CliRun run = runCli(on0({"write", "DIO Config", "0x1234", "--verify"}));
        QVERIFY2(run.status == 0, qPrintable(describe(run)));
        QCOMPARE(phyWrites(), QStringList{"W18=0x1234"});
        QCOMPARE(control(QStringLiteral("phy 0 18")), QStringLiteral("ok 4660"));
        QCOMPARE(control(QStringLiteral("phy-write 0 18 0")), QStringLiteral("ok"));
    }

    // A read-only field is refused; with --force it is written.
    void readOnlyField()
    {
        CliRun run = runCli(on0({"write", "PCS Control.DUPL=0"}));
        QCOMPARE(run.status, 2);
        QCOMPARE(run.err, QStringLiteral("Field DUPL of register \"PCS Control\" is read-only; use --force to write "
                                         "it anyway\nTry \"tarvik-cli --help\".\n"));
        QCOMPARE(control(QStringLiteral("trace")), QStringLiteral("ok"));

        run = runCli(on0({"write", "PCS Control.DUPL=0", "--force"}));
        QVERIFY2(run.status == 0, qPrintable(describe(run)));
        QCOMPARE(phyWrites().last(), QStringLiteral("W14=0x0000"));
        QCOMPARE(mmd(3, 0x08F3), 0x0100u);  // the PHY keeps its read-only bit
    }

    // Bad input is refused with its exit status before anything reaches the dongle.
    void badInput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown register")
            << QStringList{"read", "PLCA Control 9"} << 2 << "Unknown register \"PLCA Control 9\"";
        QTest::newRow("unknown field") << QStringList{"write", "PLCA Control 1.NODE=1"} << 2
                                       << "Unknown field \"NODE\" of register \"PLCA Control 1\"";
        QTest::newRow("value wider than the field")
            << QStringList{"write", "PLCA Control 1.LOCAL_NODE_ID=0x100"} << 2
            << "Value 0x100 is wider than field LOCAL_NODE_ID (bits 7:0, at most 0xff)";
        QTest::newRow("value wider than the register")
            << QStringList{"write", "c22:18", "65536"} << 2 << "Value 65536 is wider than register DIO Config";
        QTest::newRow("malformed value") << QStringList{"write", "c22:18", "12ab"} << 2 << "Malformed value \"12ab\"";
        QTest::newRow("unknown command") << QStringList{"erase"} << 2 << "Unknown command \"erase\"";
        QTest::newRow("unknown option") << QStringList{"read", "c22:1", "--fast"} << 2 << "Unknown option 'fast'.";
        QTest::newRow("option of another command")
            << QStringList{"read", "c22:1", "--verify"} << 2 << "The option --verify does not apply to \"read\"";
        QTest::newRow("no command") << QStringList{} << 2 << "No command given";
        QTest::newRow("write without value") << QStringList{"write", "c22:18"} << 2 << "Malformed field assignment";
        QTest::newRow("diff without file") << QStringList{"diff"} << 2 << "\"diff\" needs either a dump file";
        QTest::newRow("force on a register write")
            << QStringList{"write", "c22:18", "1", "--force"} << 2 << "The option --force applies to a field write";
        QTest::newRow("map missing") << QStringList{"dump", "--map", "/nonexistent/map.dev"} << 4
                                     << "Unable to open the register map /nonexistent/map.dev";
        QTest::newRow("dump file missing") << QStringList{"diff", "/nonexistent/dump.json"} << 4
                                           << "Unable to open the dump file /nonexistent/dump.json";
    }

    void badInput()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, error);
        const CliRun run = runCli(on0(arguments));
        QVERIFY2(run.status == status, qPrintable(describe(run)));
        QVERIFY2(run.err.startsWith(error), qPrintable(run.err));
        QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
        QCOMPARE(control(QStringLiteral("trace")), QStringLiteral("ok"));
    }

    void badFiles_data()
    {
        QTest::addColumn<QString>("command");  // "diff" (dump file) or "map"
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        const QByteArray head = R"({"tool": "tarvik-cli", "format": 1, "command": "dump", "status": 0, )";
        QTest::newRow("not JSON") << "diff" << QByteArray("{\"tool\": ") << "is not valid JSON (at offset";
        QTest::newRow("another document") << "diff" << QByteArray(R"({"tool": "tarvik-cli", "command": "read"})")
                                          << "is not a dump written by \"tarvik-cli dump --json\"";
        QTest::newRow("other format") << "diff"
                                      << QByteArray(R"({"tool": "tarvik-cli", "command": "dump", "format": 7})")
                                      << "has format 7; this tool reads format 1";
        QTest::newRow("failed dump")
            << "diff"
            << QByteArray(R"({"tool": "tarvik-cli", "format": 1, "command": "dump", "status": 3, "error": "E"})")
            << "records a failed dump: E";
        QTest::newRow("no registers") << "diff" << head + R"("registers": []})"
                                      << "holds no registers";
        QTest::newRow("value too wide")
            << "diff" << head + R"("registers": [{"name": "R", "access": "c22", "address": 18, "value": 65536}]})"
            << "is malformed: register 1 (\"R\") has a value wider than the register (16 bits)";
        QTest::newRow("bad access") << "diff" << head + R"("registers": [{"access": "c99", "address": 1, "value": 0}]})"
                                    << "is malformed: register 1 has no access \"c22\" or \"c45\"";
        QTest::newRow("c22 address beyond 31")
            << "diff" << head + R"("registers": [{"access": "c22", "address": 32, "value": 0}]})"
            << "has no valid address";
        QTest::newRow("c45 without selector")
            << "diff" << head + R"("registers": [{"access": "c45", "address": 1, "value": 0}]})"
            << "has no valid selector";
        QTest::newRow("fractional value")
            << "diff" << head + R"("registers": [{"access": "c22", "address": 1, "value": 1.5}]})"
            << "has no valid value";
        QTest::newRow("map not well-formed")
            << "map" << QByteArray("<device><group name=\"g\">") << "is not well-formed XML";
        QTest::newRow("map without registers") << "map" << QByteArray("<device/>") << "holds no registers";
    }

    void badFiles()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        const QString path = writeFile(QStringLiteral("bad"), content);
        QVERIFY(!path.isEmpty());
        const CliRun run = runCli(
            on0(command == QLatin1String("map") ? QStringList{"dump", "--map", path} : QStringList{"diff", path}));
        QCOMPARE(run.status, 4);
        QVERIFY2(run.err.contains(error), qPrintable(run.err));
        QCOMPARE(control(QStringLiteral("trace")), QStringLiteral("ok"));
    }

    void dumpThenDiff()
    {
        const QString path = dir.filePath(QStringLiteral("state.json"));
        CliRun run = runCli(on0({"dump", "--json", "--output", path}));
        QVERIFY2(run.status == 0, qPrintable(describe(run)));
        QVERIFY(run.out.isEmpty());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject dump = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(dump.value("registers").toArray().size(), 34);
        QCOMPARE(dump.value("map").toString(), QStringLiteral(":/register_map.dev"));

        run = runCli(on0({"diff", path}));
        QVERIFY2(run.status == 0, qPrintable(describe(run)));
        QCOMPARE(run.out, QStringLiteral("No difference in 32 registers (writable fields compared, MMD access "
                                         "registers 13 and 14 skipped)\n"));

        // One field changed: the difference names the register and the field, and nothing else.
        QCOMPARE(control(QStringLiteral("mmd-write 0 31 0xca02 0x0805")), QStringLiteral("ok"));
        run = runCli(on0({"diff", path}));
        QVERIFY2(run.status == 1, qPrintable(describe(run)));
        QCOMPARE(run.out, QStringLiteral("PLCA Control 1  c45:31:0xca02  dongle 0x0805  dump 0x08ff\n"
                                         "  7:0  LOCAL_NODE_ID  dongle 0x05 (5)  dump 0xff (255)\n"
                                         "\n"
                                         "1 of 32 registers differ (writable fields compared, MMD access registers "
                                         "13 and 14 skipped)\n"));
        QVERIFY(run.err.isEmpty());

        run = runCli(on0({"diff", path, "--json"}));
        QCOMPARE(run.status, 1);
        const QJsonObject document = parseJson(run);
        QCOMPARE(document.value("equal").toBool(true), false);
        QCOMPARE(document.value("status").toInt(), 1);
        const QJsonArray differences = document.value("differences").toArray();
        QCOMPARE(differences.size(), 1);
        const QJsonObject difference = differences[0].toObject();
        QCOMPARE(difference.value("name").toString(), QStringLiteral("PLCA Control 1"));
        QCOMPARE(difference.value("expected").toInt(), 0x08FF);
        QCOMPARE(difference.value("actual").toInt(), 0x0805);
        const QJsonObject field = difference.value("fields").toArray()[0].toObject();
        QCOMPARE(field.value("name").toString(), QStringLiteral("LOCAL_NODE_ID"));
        QCOMPARE(field.value("high").toInt(), 7);
        QCOMPARE(field.value("expected").toInt(), 0xFF);
        QCOMPARE(field.value("actual").toInt(), 5);
        QCOMPARE(control(QStringLiteral("mmd-write 0 31 0xca02 0x08ff")), QStringLiteral("ok"));
    }

    // Read-only fields differ from the map's defaults (identifiers, versions) but count only with --all.
    void diffDefaults()
    {
        CliRun run = runCli(on0({"diff", "--defaults", "--json"}));
        QCOMPARE(run.status, 1);
        QJsonObject document = parseJson(run);
        QCOMPARE(document.value("against").toString(), QStringLiteral("defaults"));
        QStringList names;
        for (const QJsonValue& difference : document.value("differences").toArray())
            names << difference.toObject().value("name").toString();
        QVERIFY2(names.contains(QStringLiteral("PLCA TO_TIMER")), qPrintable(names.join(", ")));
        QVERIFY2(!names.contains(QStringLiteral("PHY IDENTIFIER (2)")), qPrintable(names.join(", ")));
        QVERIFY2(!names.contains(QStringLiteral("TWEAKS 2")), qPrintable(names.join(", ")));  // reset = default

        // Written to their defaults, the writable fields match.
        for (const QJsonValue& value : document.value("differences").toArray()) {
            const QJsonObject difference = value.toObject();
            for (const QJsonValue& field : difference.value("fields").toArray()) {
                const QString assignment =
                    QStringLiteral("%1.%2=%3")
                        .arg(difference.value("name").toString(), field.toObject().value("name").toString())
                        .arg(field.toObject().value("expected").toInt());
                const CliRun write = runCli(on0({"write", assignment}));
                QVERIFY2(write.status == 0, qPrintable(describe(write)));
            }
        }
        run = runCli(on0({"diff", "--defaults"}));
        QVERIFY2(run.status == 0, qPrintable(describe(run)));

        run = runCli(on0({"diff", "--defaults", "--all", "--json"}));
        QCOMPARE(run.status, 1);
        names.clear();
        for (const QJsonValue& difference : parseJson(run).value("differences").toArray())
            names << difference.toObject().value("name").toString();
        QVERIFY2(names.contains(QStringLiteral("PHY IDENTIFIER (2)")), qPrintable(names.join(", ")));

        // Back to the emulator's reset values.
        QCOMPARE(control(QStringLiteral("phy-write 0 0 0x8000")), QStringLiteral("ok"));
    }

    void deviceErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::newRow("driver gone") << QStringList{"list"} << "fault drop"
                                     << "Error occured: Unable to get device list due to: ";
        QTest::newRow("access failed") << QStringList{"--adapter", "0", "read", "c22:1"} << "fault status 1"
                                       << "Error occured: Unable to get device list due to: ";
        QTest::newRow("verify mismatch") << QStringList{"--adapter", "0", "write", "c45:3:0x0800", "0x1234", "--verify"}
                                         << ""
                                         << "Error occured: Writing value 0x1234 failed. Register value: 0x0\n";
    }

    void deviceErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, fault);
        QFETCH(QString, error);
        if (!fault.isEmpty())
            QCOMPARE(control(fault), QStringLiteral("ok"));
        const CliRun run = runCli(arguments);
        QVERIFY2(run.status == 3, qPrintable(describe(run)));
        QVERIFY2(run.err.startsWith(error), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }

    // The register access fails after the adapter was chosen: the reason is Adapter's; as JSON the error is a
    // document of its own. In-process, to plant the fault at the right moment.
    void registerAccessFails_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("read") << QStringList{"read", "PLCA Control 1"}
                              << "Error occured: Unable to write register due to: ";
        QTest::newRow("field write") << QStringList{"write", "DIO Config.VAL0=1"}
                                     << "Error occured: Unable to read register due to: ";
        QTest::newRow("dump") << QStringList{"dump"} << "Error occured: Unable to read register due to: ";
    }

    void registerAccessFails()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        Adapter::get().deselectDevice();
        Commands commands;
        int status = -1;
        {
            FaultOnSelect fault(emulator, QStringLiteral("fault status 1"));
            status = commands.run(on0(arguments + QStringList{"--json"}));
            QCOMPARE(fault.reply, QStringLiteral("ok"));
        }
        QCOMPARE(status, 3);
        QVERIFY2(commands.standardError().startsWith(error), qPrintable(commands.standardError()));
        const QJsonObject document = QJsonDocument::fromJson(commands.standardOutput()).object();
        QCOMPARE(document.value("status").toInt(), 3);
        QCOMPARE(document.value("error").toString() + QLatin1Char('\n'), commands.standardError());
        QVERIFY(!document.contains("registers"));
        QCOMPARE(control(QStringLiteral("fault clear")), QStringLiteral("ok"));
        QCOMPARE(control(QStringLiteral("phy 0 18")), QStringLiteral("ok 0"));
    }

    // --output leaves the file alone when the command fails.
    void outputOnlyWhenComplete()
    {
        const QString path = writeFile(QStringLiteral("keep.json"), "old");
        QCOMPARE(control(QStringLiteral("fault status 1")), QStringLiteral("ok"));
        const CliRun run = runCli(on0({"dump", "--json", "--output", path}));
        QCOMPARE(run.status, 3);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("old"));
    }

    // With --json every outcome is one document, also a command line that cannot be parsed.
    void jsonErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QJsonValue>("command");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown option") << QStringList{"read", "--json", "--bogus"} << QJsonValue()
                                        << "Unknown option 'bogus'.";
        QTest::newRow("unknown register") << QStringList{"--adapter", "0", "read", "--json", "Nope"}
                                          << QJsonValue(QStringLiteral("read")) << "Unknown register \"Nope\"";
    }

    void jsonErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QJsonValue, command);
        QFETCH(QString, error);
        const CliRun run = runCli(arguments);
        QCOMPARE(run.status, 2);
        const QJsonObject document = parseJson(run);
        QCOMPARE(document.value("command"), command);
        QCOMPARE(document.value("status").toInt(), 2);
        QVERIFY2(document.value("error").toString().startsWith(error), qPrintable(run.out));
        QVERIFY2(run.err.startsWith(error), qPrintable(run.err));
    }

    void helpAndVersion()
    {
        CliRun run = runCli({"--help"});
        QCOMPARE(run.status, 0);
        QVERIFY(run.out.startsWith(QLatin1String("Usage: tarvik-cli [OPTIONS] COMMAND")));
        run = runCli({"--version"});
        QCOMPARE(run.status, 0);
        QVERIFY2(run.out.startsWith(QLatin1String("tarvik-cli ")), qPrintable(run.out));
    }

    // The executable has no macro runner yet: a clear refusal.
    // The executable's own macro backend: the macro file read by the loader, the run by the core runner.
    void macrosThroughTheExecutable()
    {
        Macro::Data setNode;  // Write 3 to 31/51714 (PLCA Control 1) and verify
        setNode.setType(Macro::Write);
        setNode.setSelector(31);
        setNode.setAddress(0xCA02);
        setNode.setValue(3);
        setNode.setVerify(true);
        Macro::Data check;  // Read at 31/51714 and compare to 7: fails, the node id is 3
        check.setType(Macro::Read);
        check.setSelector(31);
        check.setAddress(0xCA02);
        check.setCompare(true);
        check.setCompareValue(7);
        auto first = QSharedPointer<Macro>::create();
        first->setName(QStringLiteral("Set node"));
        first->setData({setNode});
        auto second = QSharedPointer<Macro>::create();
        second->setName(QStringLiteral("Check"));
        second->setData({check});
        const QString file = dir.filePath(QStringLiteral("executable.mcr"));
        QVERIFY(MacroLoader::saveMacros(file, {first, second}));

        CliRun run = runCli({"macro", "list", "--macro-file", file});
        QVERIFY2(run.status == 0, qPrintable(describe(run)));
        QVERIFY2(run.out.contains(QLatin1String("Set node (1 action)")) && run.out.contains(QLatin1String("Check")),
                 qPrintable(run.out));

        run = runCli(on0({"macro", "run", "Set node", "--macro-file", file}));
        QVERIFY2(run.status == 0, qPrintable(describe(run)));
        run = runCli(on0({"read", "c45:31:0xca02", "--json"}));
        QVERIFY2(run.status == 0, qPrintable(describe(run)));
        QCOMPARE(parseJson(run).value("registers").toArray().at(0).toObject().value("value").toInt(), 3);

        run = runCli(on0({"macro", "run", "Check", "--macro-file", file}));
        QVERIFY2(run.status == 1, qPrintable(describe(run)));
        QVERIFY2(run.err.contains(QLatin1String("Macro Failed")) &&
                     run.err.contains(QLatin1String("Comparison failed, expected 7 but read 3")),
                 qPrintable(run.err));

        run = runCli(on0({"macro", "run", "Check", "--macro-file", dir.filePath(QStringLiteral("missing.mcr"))}));
        QVERIFY2(run.status == 4, qPrintable(describe(run)));
    }

    void macroCommands()
    {
        const QString file = writeFile(QStringLiteral("macros.mcr"), "[macros]\nsize=0\n");
        FakeMacros macros;
        macros.macros = {{QStringLiteral("Enable PLCA"), {QStringLiteral("Write 32768 to 31/51713 and verify")}},
                         {QStringLiteral("Check"), {QStringLiteral("Read at 20 and compare to 5")}}};
        Commands commands(&macros);

        QCOMPARE(commands.run({"macro", "list", "--macro-file", file}), 0);
        QCOMPARE(QString::fromUtf8(commands.standardOutput()), QStringLiteral("Enable PLCA (1 action)\n"
                                                                              "  Write 32768 to 31/51713 and verify\n"
                                                                              "Check (1 action)\n"
                                                                              "  Read at 20 and compare to 5\n"));
        QCOMPARE(macros.loadedPath, file);

        QCOMPARE(commands.run({"macro", "list", "--json", "--macro-file", file}), 0);
        const QJsonObject list = QJsonDocument::fromJson(commands.standardOutput()).object();
        QCOMPARE(list.value("command").toString(), QStringLiteral("macro list"));
        QCOMPARE(list.value("macros").toArray()[1].toObject().value("name").toString(), QStringLiteral("Check"));

        // A completed run on the chosen adapter.
        macros.report.stepsDone = 1;
        macros.report.written = {{31, 51713, 0x8000}};
        QCOMPARE(commands.run({"--adapter", "Lab Segment", "macro", "run", "enable plca", "--macro-file", file}), 0);
        QCOMPARE(macros.ranIndex, 0);
        QCOMPARE(macros.selectedWhenRun, 3);
        QCOMPARE(QString::fromUtf8(commands.standardOutput()),
                 QStringLiteral("Macro \"Enable PLCA\": 1 of 1 action done\n  wrote  c45:31:0xca01  0x8000\n"));

        // A failed comparison: status 1 and the application's failure text.
        macros.report = {};
        macros.report.outcome = MacroRunReport::Outcome::Mismatch;
        macros.report.failedAction = QStringLiteral("Read at 20 and compare to 5");
        macros.report.message = QStringLiteral("Comparison failed, expected 5 but read 3");
        QCOMPARE(commands.run({"--adapter", "0", "macro", "run", "Check", "--macro-file", file}), 1);
        QCOMPARE(macros.ranIndex, 1);
        QCOMPARE(commands.standardError(), QStringLiteral("Macro Failed: Failed Action: Read at 20 and compare to 5\n"
                                                          "Comparison failed, expected 5 but read 3\n"));

        // A failed access: status 3; as JSON the document carries the outcome.
        macros.report.outcome = MacroRunReport::Outcome::Failed;
        macros.report.message = QStringLiteral("Unable to read register due to: Access failed");
        QCOMPARE(commands.run({"--adapter", "0", "macro", "run", "Check", "--json", "--macro-file", file}), 3);
        const QJsonObject run = QJsonDocument::fromJson(commands.standardOutput()).object();
        QCOMPARE(run.value("outcome").toString(), QStringLiteral("failed"));
        QCOMPARE(run.value("failedAction").toString(), QStringLiteral("Read at 20 and compare to 5"));
        QCOMPARE(run.value("status").toInt(), 3);

        // Unknown macro, missing file.
        macros.ranIndex = -1;
        QCOMPARE(commands.run({"--adapter", "0", "macro", "run", "Nope", "--macro-file", file}), 2);
        QVERIFY2(commands.standardError().startsWith(QLatin1String("Unknown macro \"Nope\"")),
                 qPrintable(commands.standardError()));
        QCOMPARE(commands.run({"macro", "list", "--macro-file", dir.filePath(QStringLiteral("none.mcr"))}), 4);
        QCOMPARE(macros.ranIndex, -1);
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
