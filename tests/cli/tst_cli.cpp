// tarvik-cli end to end: the built executable against a private emulator (its trace shows what was sent to
// the PHY), and the macro commands in-process over a stand-in macro backend.
#include "macros/macro.h"
#include "macros/macroloader.h"
#include "cli/commands.h"
#include "clirun.h"
#include "coresupport.h"
#include "dongle/adapter.h"
#include "emulatorprocess.h"
#include "macroscenarios.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

using namespace cli;

namespace {

using testsupport::CliRun;

// Runs the executable; `setUp` prepares the process before it starts.
CliRun runCli(const QStringList& arguments, const std::function<void(QProcess&)>& setUp = {})
{
    // TARVIK_CLI_PATH has to be defined by the build as a string literal, since QStringLiteral
    // puts a prefix in front of its argument.
    return testsupport::runCli(QStringLiteral(TARVIK_CLI_PATH), arguments, setUp);
}

// Where the executable's output goes, set up in the child before it starts (after QProcess set up its channels).
enum class Sink {
    Pipe,           // QProcess's own pipe
    // Opening /dev/full succeeds and writing to it fails with ENOSPC, so the error shows up at the
    // write or flush and not at the start.
    FullDisk,       // standard output is /dev/full
    // With the default action a write to such a pipe kills the process. The rows that use this
    // expect an exit status and a message, so the tool has to deal with the signal itself.
    ClosedPipe,     // standard output is a pipe nobody reads, SIGPIPE as a shell leaves it
    // The default action of SIGXFSZ ends the process as well. The limit applies to regular files,
    // so the pipes that carry the tool's messages are not affected.
    FileSizeLimit,  // files may not grow beyond 1 KiB (RLIMIT_FSIZE), SIGXFSZ as a shell leaves it
};

// Two closures are nested here: the outer one runs in the test process before the start, the inner
// one in the child between fork and exec. Both take the sink by value because they run after this
// function has returned.
std::function<void(QProcess&)> into(Sink sink)
{
    return [sink](QProcess& process) {
        // The child is a forked copy at this point, so the modifier keeps to plain system calls;
        // allocating or using Qt objects here could deadlock on a lock that another thread held at
        // the fork.
        process.setChildProcessModifier([sink] {
            // An ignored signal stays ignored across exec. Without this reset the tool could
            // inherit that state from the test runner, and the tests would pass without the tool
            // doing anything about the signal.
            std::signal(SIGPIPE, SIG_DFL);
            std::signal(SIGXFSZ, SIG_DFL);
            if (sink == Sink::FullDisk) {
                // dup2 replaces the descriptor QProcess had set up for standard output. Standard
                // error stays on its pipe, which is how the test can still read the error message.
                const int fd = ::open("/dev/full", O_WRONLY);
                ::dup2(fd, STDOUT_FILENO);
                ::close(fd);
            } else if (sink == Sink::ClosedPipe) {
                // The pipe is made in the child itself, so no other process holds an end of it.
                int ends[2];
                // Once the read end is closed nobody can read, and a write to the other end raises
                // SIGPIPE or, if that is ignored, fails with EPIPE ("Broken pipe").
                if (::pipe(ends) == 0) {
                    ::close(ends[0]);
                    ::dup2(ends[1], STDOUT_FILENO);
                    ::close(ends[1]);
                }
            } else if (sink == Sink::FileSizeLimit) {
                // The soft and the hard limit are both 1024 bytes and are kept across exec. A
                // write past them fails with EFBIG ("File too large") when SIGXFSZ does not end
                // the process first.
                const rlimit limit{1024, 1024};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
        });
    };
}

// A file that cannot be opened gives a marker text instead of an empty array, so that a missing
// file is not mistaken for an empty one.
QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Macro backend without files or registers: it answers with the macros and the report a test has
// put in, and records what the command code passed to it. Tests set the public members before a
// run and read the recorded ones after it.
class FakeMacros : public MacroBackend
{
public:
    // Constantly true, so the commands go on to load and run macros.
    bool isAvailable() const override { return true; }
    // Succeeds for whatever path it is given and leaves the error text alone. A load failure seen
    // in a test with this backend therefore comes from the command code, not from here.
    std::optional<QList<MacroInfo>> loadMacros(const QString& path, QString*) override
    {
        loadedPath = path;
        return macros;
    }
    // Returns the prepared report whatever the index is; the test checks the index through
    // ranIndex.
    MacroRunReport runMacro(const QString&, int index) override
    {
        ranIndex = index;
        // Read during the call, because the test wants the adapter that was selected while the
        // macro ran, not the one left selected afterwards.
        selectedWhenRun = Adapter::get().getSelectedIndex();
        return report;
    }

    QList<MacroInfo> macros;
    MacroRunReport report;
    QString loadedPath;
    // -1 stands for "not run": macro indices start at 0, so a test can set it back to -1 and see
    // whether a later command got as far as running a macro.
    int ranIndex = -1;
    // Starts at a value that is no adapter index, so that comparing it with 3 succeeds only after
    // runMacro() has stored the selection.
    int selectedWhenRun = -2;
};

// Plants a fault in the emulator when the adapter gets selected (logged on this thread before any call for the
// selected adapter is submitted), so that the adapter list answers and the register access fails.
class FaultOnSelect
{
public:
    // Keeps a reference to the emulator, which has to outlive this object. The control line is
    // only stored here; it is sent by handler() when the matching log message arrives.
    FaultOnSelect(testsupport::EmulatorProcess& emulator, QString controlLine)
        : emulator(emulator)
        , line(std::move(controlLine))
    {
        // Set before the handler is installed, because a message may arrive from that moment on
        // and handler() finds the object through this pointer.
        self = this;
        previous = qInstallMessageHandler(&FaultOnSelect::handler);
    }
    // Undoes the constructor in reverse order: first the old handler is back, then the pointer is
    // cleared. Leaving the handler installed would let later messages reach a destroyed object.
    ~FaultOnSelect()
    {
        qInstallMessageHandler(previous);
        self = nullptr;
    }
    // The emulator's answer to the control line, empty until it was sent. It is also the mark that
    // the fault has been planted, so a later selection does not plant it again.
    QString reply;

private:
    // Qt takes a plain function pointer as message handler, without room for an object, hence the
    // static function and the static `self`. It also means that only one FaultOnSelect may exist
    // at a time.
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        FaultOnSelect* s = self;
        // This depends on the wording and the info level of the adapter's log message. If either
        // changes, no fault is planted, `reply` stays empty and the check of it in
        // registerAccessFails() fails.
        if (s && s->reply.isEmpty() && type == QtInfoMsg && message.startsWith(QLatin1String("Adapter selected:")))
            s->reply = s->emulator.control(s->line);
        // The message is passed on, so that Qt Test's own logging still sees it. This comes after
        // the fault was planted; both happen before the logging call returns to the adapter code.
        if (s && s->previous)
            s->previous(type, context, message);
    }

    // Shared by the whole process; null while no instance is alive.
    static inline FaultOnSelect* self = nullptr;
    testsupport::EmulatorProcess& emulator;
    QString line;
    QtMessageHandler previous = nullptr;
};

}  // namespace

// Lets a Sink travel through a QVariant, which the test data columns need. The macro specialises a
// Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Sink)

class TestCli : public QObject
{
    Q_OBJECT

    testsupport::EmulatorProcess emulator{{QStringLiteral("--adapter"), QStringLiteral("0"),
                                           QStringLiteral("--adapter"), QStringLiteral("3:Lab Segment")}};
    // Shared by the test functions and removed with the test object. Files stay from one test to
    // the next, so a test that needs a fresh file has to write it itself or use a name of its own.
    QTemporaryDir dir;

    QString control(const QString& line) { return emulator.control(line); }

    // Reads a register of adapter 0 from the emulator, the adapter that on0() selects, without
    // going through the tool.
    unsigned mmd(int devad, unsigned reg) { return emulator.mmd(0, devad, reg); }

    QStringList phySteps() { return emulator.phySteps(); }

    // Keeps the steps that start with W, in their order. Reads made to show or verify a value drop
    // out, so a test can state just the writes it expects.
    QStringList phyWrites()
    {
        QStringList writes;
        for (const QString& step : phySteps()) {
            if (step.startsWith(QLatin1Char('W')))
                writes << step;
        }
        // For "W18=0x1234" followed by "R18" the result holds the first entry only.
        return writes;
    }

    // Creates or replaces a file in the temporary folder and returns its path, or an empty string
    // when opening or writing fails. Callers that go on to use the path can check it for being
    // empty.
    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        // The QFile closes when the function returns, which flushes it; the content is on disk
        // before the tool is started with this path.
        return path;
    }

    // Puts the choice of adapter 0 in front of the command. Two dongles are emulated, so a device
    // command without a choice would be refused as ambiguous (see adapterChoice).
    static QStringList on0(QStringList arguments) { return QStringList{QStringLiteral("--adapter"), "0"} + arguments; }

private slots:
    // Runs once before the tests. If a check fails here Qt Test skips the test functions, which
    // would be of no use without the folder or the emulator.
    void initTestCase()
    {
        testsupport::initCoreResources();
        QVERIFY(dir.isValid());
        QVERIFY(emulator.start());
    }

    // Runs before each test function and each of its data rows. A fault left by the row before is
    // lifted, and with the trace emptied a reply of just "ok" later means that nothing reached the
    // device. Register values are not reset here: a test that changes one which others rely on has
    // to put it back.
    void init()
    {
        QCOMPARE(control(QStringLiteral("fault clear")), QStringLiteral("ok"));
        QCOMPARE(control(QStringLiteral("trace clear")), QStringLiteral("ok"));
    }

    void cleanupTestCase() { emulator.stop(); }

    // The adapters are numbered 0 and 3, so an index taken from the position in the list instead
    // of from the driver would show up as 1.
    void list()
    {
        const CliRun text = runCli({QStringLiteral("list")});
        QVERIFY2(text.status == 0, qPrintable(text.describe()));
        // The column is as wide as its longest entry plus two spaces: "Lab Segment" has 11
        // characters, so "CONNECTION" with 10 is followed by three.
        QCOMPARE(text.out, QStringLiteral("INDEX  CONNECTION   DRIVER VERSION\n"
                                          "0      Ethernet 2   2.1.4.17\n"
                                          "3      Lab Segment  2.1.4.17\n"));

        const CliRun json = runCli({QStringLiteral("list"), QStringLiteral("--json")});
        QVERIFY2(json.status == 0, qPrintable(json.describe()));
        const QJsonObject document = json.json();
        QCOMPARE(document.value("command").toString(), QStringLiteral("list"));
        // The default of -1 makes a missing "status" fail; with toInt() alone a missing member
        // would read as 0 and look like success.
        QCOMPARE(document.value("status").toInt(-1), 0);
        const QJsonArray adapters = document.value("adapters").toArray();
        QCOMPARE(adapters.size(), 2);
        QCOMPARE(adapters[1].toObject().value("index").toInt(), 3);
        QCOMPARE(adapters[1].toObject().value("name").toString(), QStringLiteral("Lab Segment"));
        QCOMPARE(adapters[1].toObject().value("driverVersion").toString(), QStringLiteral("2.1.4.17"));
    }

    // Successful rows give the adapter's index and name, refused rows the error text. In a refused
    // row index and name are placeholders that adapterChoice() does not look at.
    void adapterChoice_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("index");  // the adapter read, or the start of the error text
        QTest::addColumn<QJsonValue>("name");
        QTest::addColumn<QString>("error");
        // The tail shared by the "not present" errors. It ends with the line break, so those rows
        // check the complete first line although the comparison is by prefix.
        const QString present = "; the dongles present: 0 \"Ethernet 2\", 3 \"Lab Segment\"\n";
        QTest::newRow("by name") << QStringList{"--adapter", "Lab Segment"} << 0 << 3 << QJsonValue("Lab Segment")
                                 << "";
        // Adapter names are matched without regard to case, but the result carries the name as the
        // driver spells it.
        QTest::newRow("by name, other case")
            << QStringList{"--adapter", "lab segment"} << 0 << 3 << QJsonValue("Lab Segment") << "";
        // With an index there is no need to ask for the names, so the name is expected to be null
        // in the document.
        QTest::newRow("by index, name not looked up") << QStringList{"--adapter", "0"} << 0 << 0 << QJsonValue() << "";
        // A single dongle could be taken without asking; with two the command has to stop and name
        // the candidates instead of picking one.
        QTest::newRow("none given, two present")
            << QStringList{} << 2 << -1 << QJsonValue()
            << "Several dongles are present (0 \"Ethernet 2\", 3 \"Lab Segment\"); choose one with --adapter";
        QTest::newRow("index not present") << QStringList{"--adapter", "1"} << 2 << -1 << QJsonValue()
                                           << "No dongle named or numbered \"1\" is present" + present;
        QTest::newRow("name not present") << QStringList{"--adapter", "Ethernet 9"} << 2 << -1 << QJsonValue()
                                          << "No dongle named or numbered \"Ethernet 9\" is present" + present;
        // A number too large to be an index is reported like a name that was not found, with no
        // separate range error.
        QTest::newRow("number beyond the driver's indices")
            << QStringList{"--adapter", "96"} << 2 << -1 << QJsonValue()
            << "No dongle named or numbered \"96\" is present" + present;
    }

    void adapterChoice()
    {
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(int, index);
        QFETCH(QJsonValue, name);
        QFETCH(QString, error);
        // The options are put in front without on0(), since the choice of the adapter is what is
        // being tested.
        const CliRun run = runCli(options + QStringList{"read", "c22:2", "--json"});
        QVERIFY2(run.status == status, qPrintable(run.describe()));
        if (status == 0) {
            QCOMPARE(run.json().value("adapter").toObject().value("index").toInt(-1), index);
            // Without a "name" member value() gives an undefined value, which is not equal to
            // null. For the row by index the document must therefore hold the member with an
            // explicit null.
            QCOMPARE(run.json().value("adapter").toObject().value("name"), name);
        } else {
            // Compared by prefix because the tool may add lines after the error, such as the hint
            // at its help text.
            QVERIFY2(run.err.startsWith(error), qPrintable(run.err));
        }
    }

    // A command costs its own exchanges; the dongles are listed only when one must be found by its name.
    void exchanges_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("trace");  // every device exchange: CMD:ADAPTER:ARG[:VALUE]
        // One exchange in total: command 10 on adapter 3 with register 2 as its argument.
        QTest::newRow("read by index") << QStringList{"--adapter", "3", "read", "c22:2"} << "ok 10:3:2";
        // One write of register 18 and then two reads of it. The number of reads is part of the
        // expectation, so saving or adding a read back means changing this row.
        QTest::newRow("write by index") << QStringList{"--adapter", "0", "write", "c22:18", "0", "--verify"}
                                        << "ok 11:0:18:0 10:0:18 10:0:18";
        // Finding the name costs three exchanges, one for the list and one for each of the dongles
        // 0 and 3. The last one is the same 10:3:2 that the read by index needs alone.
        QTest::newRow("read by name") << QStringList{"--adapter", "Lab Segment", "read", "c22:2"}
                                      << "ok 17:0:0 19:0:0 19:3:0 10:3:2";
    }

    void exchanges()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, trace);
        const CliRun run = runCli(arguments);
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        // Compared as a whole, so an extra exchange fails as well as a missing one. init() has
        // emptied the trace, which leaves just what this command did.
        QCOMPARE(control(QStringLiteral("trace")), trace);
    }

    void readByNameAndAddress()
    {
        // Sets bit 15, the ENA field, so that the output has a field whose value comes with an
        // option label.
        QCOMPARE(control(QStringLiteral("mmd-write 0 31 0xca01 0x8000")), QStringLiteral("ok"));
        const CliRun run =
            runCli(on0({"read", "PLCA Control 0", "plca_control_1", "c22:2", "c45:31:0xca00", "c45:3:2048"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        // The five arguments cover the ways to name a register. "plca_control_1" finds "PLCA
        // Control 1", so case and underscores do not matter. The given addresses are looked up in
        // the map too, which supplies names and fields, and 2048 is 0x0800, which the map does not
        // know, so it appears with its address only. In 0x08ff the upper byte gives 0x08 (8) and
        // the lower byte 0xff (255).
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
        // Register values outlast the test, so ENA goes back to 0; fieldWrite() expects to find 0
        // as the previous value.
        QCOMPARE(control(QStringLiteral("mmd-write 0 31 0xca01 0")), QStringLiteral("ok"));
    }

    // A Clause 45 register by address goes through registers 13 and 14; the JSON document carries the fields.
    void readClause45Json()
    {
        const CliRun run = runCli(on0({"read", "c45:31:0xca02", "--json"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        // The indirect access in four steps: 13 takes the device number 31 (0x1f), 14 the address,
        // 13 again the device with 0x4000 added to switch 14 over to data, and then 14 is read.
        QCOMPARE(phySteps(), (QStringList{"W13=0x001f", "W14=0xca02", "W13=0x401f", "R14"}));

        const QJsonObject document = run.json();
        QCOMPARE(document.value("command").toString(), QStringLiteral("read"));
        const QJsonArray registers = document.value("registers").toArray();
        QCOMPARE(registers.size(), 1);
        const QJsonObject reg = registers[0].toObject();
        QCOMPARE(reg.value("name").toString(), QStringLiteral("PLCA Control 1"));
        QCOMPARE(reg.value("access").toString(), QStringLiteral("c45"));
        QCOMPARE(reg.value("selector").toInt(), 31);
        QCOMPARE(reg.value("address").toInt(), 0xCA02);
        // The expected value is taken from the emulator and not written down here, so the test
        // shows that the tool reports what the PHY holds.
        QCOMPARE(reg.value("value").toInt(), int(mmd(31, 0xCA02)));
        const QJsonArray fields = reg.value("fields").toArray();
        // The fields are listed from the highest bit down: PLCA_NODE_COUNT (15:8) first,
        // LOCAL_NODE_ID (7:0) second, hence index 1 below.
        QCOMPARE(fields.size(), 2);
        QCOMPARE(fields[1].toObject().value("name").toString(), QStringLiteral("LOCAL_NODE_ID"));
        QCOMPARE(fields[1].toObject().value("value").toInt(), 0xFF);
        QCOMPARE(fields[1].toObject().value("access").toString(), QStringLiteral("RW"));
    }

    void readClause22()
    {
        const CliRun run = runCli(on0({"read", "c22:0x11"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        // 0x11 is 17. A Clause 22 register is read directly, without a detour through registers 13
        // and 14.
        QCOMPARE(phySteps(), QStringList{"R17"});
    }

    // A field write reads the register and writes it back with only that field changed, as one sequence of the
    // dongle (the register is selected once for both), then reads it back.
    void fieldWrite()
    {
        // Sets the starting point that the expected texts below depend on, whatever an earlier
        // test has left in the register.
        QCOMPARE(control(QStringLiteral("mmd-write 0 31 0xca02 0x08ff")), QStringLiteral("ok"));
        CliRun run = runCli(on0({"write", "PLCA Control 1.LOCAL_NODE_ID=3", "--verify"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        // Only the low byte changes: 0x08ff with 0x03 in bits 7:0 is 0x0803, and the node count
        // 0x08 stays.
        QCOMPARE(mmd(31, 0xCA02), 0x0803u);
        // After the first R14 register 14 still points at the data of 0xca02, so W14=0x0803 writes
        // it without selecting it again. The read back that follows selects the register anew. A
        // second selection before the write would mean that read and write are no longer one
        // sequence.
        QCOMPARE(phySteps(), (QStringList{"W13=0x001f", "W14=0xca02", "W13=0x401f", "R14", "W14=0x0803", "W13=0x001f",
                                          "W14=0xca02", "W13=0x401f", "R14"}));
        QVERIFY2(run.out.startsWith(
                     QStringLiteral("Wrote PLCA Control 1.LOCAL_NODE_ID = 0x03: 0x08ff -> 0x0803 (verified)\n")),
                 qPrintable(run.out));

        // An option label, by address, with JSON.
        run = runCli(on0({"write", "c45:31:0xca01.ENA=PLCA", "--json"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        // ENA is bit 15, and its label PLCA stands for 1, which gives 0x8000.
        QCOMPARE(mmd(31, 0xCA01), 0x8000u);
        const QJsonObject document = run.json();
        // The value before the write was 0, so the default has to be something else for a missing
        // member to be noticed.
        QCOMPARE(document.value("previous").toInt(-1), 0);
        QCOMPARE(document.value("field").toObject().value("name").toString(), QStringLiteral("ENA"));
        QCOMPARE(document.value("register").toObject().value("value").toInt(), 0x8000);
        QCOMPARE(document.value("register").toObject().value("fields").toArray()[0].toObject().value("option"),
                 QJsonValue(QStringLiteral("PLCA")));
        QCOMPARE(control(QStringLiteral("mmd-write 0 31 0xca01 0")), QStringLiteral("ok"));
        // Both registers go back to the values that later tests compare with, such as the 0x08ff
        // in dumpThenDiff().
        QCOMPARE(control(QStringLiteral("mmd-write 0 31 0xca02 0x08ff")), QStringLiteral("ok"));
    }

    void registerWrite()
    {
        const CliRun run = runCli(on0({"write", "DIO Config", "0x1234", "--verify"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        // One write and no selection steps, because this is a Clause 22 register; the reads for
        // --verify are filtered out.
        QCOMPARE(phyWrites(), QStringList{"W18=0x1234"});
        // The emulator answers in decimal: 0x1234 is 4660.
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
        // A bare "ok" is an empty trace: the refusal comes from the map's access information,
        // before the register is even read.
        QCOMPARE(control(QStringLiteral("trace")), QStringLiteral("ok"));

        run = runCli(on0({"write", "PCS Control.DUPL=0", "--force"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        // The first four steps are the read of the register and are skipped. DUPL is bit 8, so
        // clearing it turns the 0x0100 that was read into 0x0000, which is written and then read
        // back.
        QCOMPARE(phySteps().mid(4), (QStringList{"W14=0x0000", "W13=0x0003", "W14=0x08f3", "W13=0x4003", "R14"}));
        QCOMPARE(mmd(3, 0x08F3), 0x0100u);  // the PHY keeps its read-only bit
    }

    // A write shows the register as read back afterwards; with --verify a read back that differs is status 1 (the
    // value did not stick), a failed access status 3 (deviceErrors).
    void writeReadBack_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");  // its start
        QTest::addColumn<QString>("error");
        // This register reads as 0 whatever is written to it. The first two rows share the output
        // and differ in status and error text, which is all that --verify changes.
        const QString unmapped = "Wrote 0x1234 to c45:3:0x0800, read back 0x0000\nc45:3:0x0800  0x0000\n";
        QTest::newRow("verify, the value did not stick")
            << QStringList{"write", "c45:3:0x0800", "0x1234", "--verify"} << 1 << unmapped
            << "The value did not stick: wrote 0x1234 to c45:3:0x0800, read back 0x0000\n";
        QTest::newRow("no verify, the value did not stick")
            << QStringList{"write", "c45:3:0x0800", "0x1234"} << 0 << unmapped << "";
        // The normal case: the value read back equals the one sent, so the output says "verified"
        // and standard error stays empty.
        QTest::newRow("verify, the value stuck")
            << QStringList{"write", "DIO Config", "0x0012", "--verify"} << 0
            << "Wrote 0x0012 to DIO Config (verified)\nDIO Config  c22:18  0x0012\n"
            << "";
        // RST is bit 15: 0x0100 becomes 0x8100 when written, and the PHY has cleared the bit by
        // the time it is read back. A strict comparison reports this as a value that did not
        // stick.
        QTest::newRow("field write, verify, a bit that clears itself")
            << QStringList{"write", "PCS Control.RST=1", "--verify"} << 1
            << "Wrote PCS Control.RST = 0x1: 0x0100 -> 0x8100, read back 0x0100\nPCS Control  c45:3:0x08f3  0x0100\n"
            << "The value did not stick: wrote 0x8100 to PCS Control, read back 0x0100\n";
        // 0x4000 leaves out the read-only bit 8, which the PHY keeps, so 0x4100 comes back.
        // Without --verify the difference is shown but the status stays 0.
        QTest::newRow("read-only fields, forced")
            << QStringList{"write", "PCS Control", "0x4000", "--force"} << 0
            << "Wrote 0x4000 to PCS Control, read back 0x4100\nPCS Control  c45:3:0x08f3  0x4100\n"
            << "";
    }

    void writeReadBack()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, error);
        const CliRun run = runCli(on0(arguments));
        // The registers are put back before the first check on the run. A failing check returns
        // from the function at once, and the next row would otherwise start from changed values.
        QCOMPARE(control(QStringLiteral("mmd-write 0 3 0x08f3 0x0100")), QStringLiteral("ok"));
        QCOMPARE(control(QStringLiteral("phy-write 0 18 0")), QStringLiteral("ok"));
        QVERIFY2(run.status == status, qPrintable(run.describe()));
        QVERIFY2(run.out.startsWith(out), qPrintable(run.out));
        QCOMPARE(run.err, error);
    }

    // As JSON: the register as read back, the value sent, and with --verify the status and error of a value
    // that did not stick.
    void writeReadBackJson_data()
    {
        QTest::addColumn<bool>("verify");
        QTest::addColumn<int>("status");
        QTest::newRow("no verify") << false << 0;
        QTest::newRow("verify") << true << 1;
    }

    // The register written reads back as 0, so both rows meet a value that did not stick; they
    // differ in whether that counts as a failure.
    void writeReadBackJson()
    {
        QFETCH(bool, verify);
        QFETCH(int, status);
        QStringList arguments{"write", "c45:3:0x0800", "0x1234", "--json"};
        if (verify)
            arguments << "--verify";
        const CliRun run = runCli(on0(arguments));
        QVERIFY2(run.status == status, qPrintable(run.describe()));
        const QJsonObject document = run.json();
        QCOMPARE(document.value("status").toInt(-1), status);
        QCOMPARE(document.value("register").toObject().value("value").toInt(-1), 0);
        QCOMPARE(document.value("written").toInt(-1), 0x1234);
        // The default is the opposite of what is expected, so the member has to be present in both
        // rows. It tells whether a comparison was made: with --verify it is true here although the
        // status is 1.
        QCOMPARE(document.value("verified").toBool(!verify), verify);
        // Without --verify the document must not hold an error, even though the value read back
        // differs from the one written.
        QCOMPARE(document.contains("error"), verify);
    }

    // Output that cannot be written fails a command that did its work with status 4 and the system's reason; a
    // failed command keeps its status. Nothing half written is left behind.
    void outputCannotBeWritten_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Sink>("sink");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        const QString limited = dir.filePath(QStringLiteral("limited.json"));
        const QString missing = dir.filePath(QStringLiteral("missing/out.txt"));
        // The reasons in these rows are the system's own texts for ENOSPC, EPIPE, EFBIG and
        // ENOENT, so the tool has to keep the error code until it prints the message.
        QTest::newRow("standard output on a full disk") << QStringList{"dump", "--json"} << Sink::FullDisk << 4
                                                        << "Unable to write standard output: No space left on device\n";
        QTest::newRow("standard output to a closed pipe") << QStringList{"read", "c22:2"} << Sink::ClosedPipe << 4
                                                          << "Unable to write standard output: Broken pipe\n";
        // A difference alone would give status 1. The lost output takes precedence, since a script
        // that reads 1 would rely on a result it never got.
        QTest::newRow("a difference found, standard output lost")
            << QStringList{"diff", "--defaults"} << Sink::ClosedPipe << 4
            << "Unable to write standard output: Broken pipe\n";
        // The usage error was there first and keeps its status 2. Both messages appear, the
        // command's own before the one about the output.
        QTest::newRow("a failed command keeps its status")
            << QStringList{"read", "Nope", "--json"} << Sink::ClosedPipe << 2
            << "Unknown register \"Nope\": not a register name of the map, c22:ADDR or c45:MMD:ADDR\nTry \"tarvik-cli "
               "--help\".\nUnable to write standard output: Broken pipe\n";
        // The JSON dump is larger than the 1 KiB allowed, so writing starts and then breaks off
        // part way; this is the row where a partial file could be left.
        QTest::newRow("--output beyond the file size limit")
            << QStringList{"dump", "--json", "--output", limited} << Sink::FileSizeLimit << 4
            << "Unable to write " + limited + ": File too large\n";
        QTest::newRow("--output in a missing folder") << QStringList{"dump", "--output", missing} << Sink::Pipe << 4
                                                      << "Unable to write " + missing + ": No such file or directory\n";
        QTest::newRow("a difference found, --output lost")
            << QStringList{"diff", "--defaults", "--output", missing} << Sink::Pipe << 4
            << "Unable to write " + missing + ": No such file or directory\n";
    }

    void outputCannotBeWritten()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Sink, sink);
        QFETCH(int, status);
        QFETCH(QString, error);
        // into() prepares the child's output, while standard error stays readable in all four
        // cases, which is what the next checks rely on.
        const CliRun run = runCli(on0(arguments), into(sink));
        QVERIFY2(run.status == status, qPrintable(run.describe()));
        QCOMPARE(run.err, error);
        const qsizetype output = arguments.indexOf(QStringLiteral("--output"));
        // indexOf gives -1 for the rows that write to standard output; those have no file to look
        // for.
        if (output >= 0) {
            QVERIFY(!QFileInfo::exists(arguments.at(output + 1)));
            // Looks for names containing "limited", hidden ones included, so that a temporary file
            // left beside the target is found as well as the target itself.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("limited")),
                     QStringList());
        }
    }

    // diff refuses to write its output over the dump it compares with, however the path is spelled.
    void diffKeepsItsBaseline_data()
    {
        QTest::addColumn<QString>("output");  // relative to the working directory, the dump's folder
        QTest::addColumn<int>("status");
        QTest::newRow("the same path") << "state.json" << 2;
        // Leads back to the same file from the working directory, which the test sets to the
        // folder "base". Comparing the two paths as text would not notice it.
        QTest::newRow("another spelling") << "../base/./state.json" << 2;
        // A symbolic link, so the tool has to find out which file the name leads to.
        QTest::newRow("a link to it") << "link.json" << 2;
        QTest::newRow("another file") << "other.json" << 0;
    }

    void diffKeepsItsBaseline()
    {
        QFETCH(QString, output);
        QFETCH(int, status);
        const QDir base(dir.filePath(QStringLiteral("base")));
        QVERIFY(base.mkpath(QStringLiteral(".")));
        const QString baseline = base.filePath(QStringLiteral("state.json"));
        // The dump is taken again for each row, so the registers match it and the allowed row ends
        // with status 0, not with 1 for a difference.
        CliRun run = runCli(on0({"dump", "--json", "--output", baseline}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        // QFile::link does not replace an existing name, and the row before has left its link
        // here.
        QFile::remove(base.filePath(QStringLiteral("link.json")));
        QVERIFY(QFile::link(baseline, base.filePath(QStringLiteral("link.json"))));
        const QByteArray before = fileContent(baseline);
        // Taking the dump has filled the trace. Emptying it lets the refused rows show that "diff"
        // itself did not touch the device.
        QCOMPARE(control(QStringLiteral("trace clear")), QStringLiteral("ok"));

        // The output names are relative, so they must be resolved in the child's working
        // directory; the dump file is passed with its full path and does not depend on it.
        const auto inBase = [&base](QProcess& process) { process.setWorkingDirectory(base.path()); };
        run = runCli(on0({"diff", baseline, "--json", "--output", output}), inBase);
        QVERIFY2(run.status == status, qPrintable(run.describe()));
        // Checked in all rows, also the allowed one: "diff" reads the dump and leaves its bytes as
        // they were.
        QCOMPARE(fileContent(baseline), before);
        if (status == 2) {
            // The message names the dump file as it was given on the command line, not the
            // spelling used for --output.
            QCOMPARE(run.err, QStringLiteral("The option --output names the dump file %1 that \"diff\" compares with; "
                                             "choose another file\nTry \"tarvik-cli --help\".\n")
                                  .arg(baseline));
            QCOMPARE(control(QStringLiteral("trace")), QStringLiteral("ok"));
        } else {
            QCOMPARE(QJsonDocument::fromJson(fileContent(base.filePath(output))).object().value("command").toString(),
                     QStringLiteral("diff"));
        }
    }

    // Without the driver, here the emulator's socket, the error says where it was looked for and how to start it.
    void driverNotAvailable_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("list") << QStringList{"list"};
        QTest::newRow("read by index") << QStringList{"--adapter", "0", "read", "c22:2"};
        QTest::newRow("read by name") << QStringList{"--adapter", "Ethernet 2", "read", "c22:2"};
    }

    void driverNotAvailable()
    {
        QFETCH(QStringList, arguments);
        // The folder is never created, so no socket can be found in it.
        const QString folder = dir.filePath(QStringLiteral("nodevice"));
        const CliRun run = runCli(arguments, [&folder](QProcess& process) {
            // setProcessEnvironment replaces the whole environment, so the copy starts from the
            // current one and changes a single variable. The emulator of the other tests keeps
            // running but is not looked at.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("TARVIK_DEVICE_DIR"), folder);
            process.setProcessEnvironment(environment);
        });
        QVERIFY2(run.status == 3, qPrintable(run.describe()));
        QVERIFY2(run.err.contains(QLatin1String("LAN9500 driver is not available (ERROR_FILE_NOT_FOUND)")),
                 qPrintable(run.err));
        // The message has to name the folder that was really searched, which shows that the
        // variable was taken into account.
        QVERIFY2(run.err.contains(QStringLiteral("\nLooked for the device socket LAN9500_IOCTL in %1 ").arg(folder)),
                 qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("\"tarvik-emulator --dir %1\"").arg(folder)), qPrintable(run.err));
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
        // 0x100 is the first value that no longer fits into eight bits (0xff is the largest).
        QTest::newRow("value wider than the field")
            << QStringList{"write", "PLCA Control 1.LOCAL_NODE_ID=0x100"} << 2
            << "Value 0x100 is wider than field LOCAL_NODE_ID (bits 7:0, at most 0xff)";
        // 65536 is 0x10000, one more than a 16-bit register can hold. The register is given by
        // address, and the message uses the name found in the map.
        QTest::newRow("value wider than the register")
            << QStringList{"write", "c22:18", "65536"} << 2 << "Value 65536 is wider than register DIO Config";
        // Hexadecimal digits without the 0x prefix are refused instead of being read as 12 or as
        // 0x12ab.
        QTest::newRow("malformed value") << QStringList{"write", "c22:18", "12ab"} << 2 << "Malformed value \"12ab\"";
        QTest::newRow("unknown command") << QStringList{"erase"} << 2 << "Unknown command \"erase\"";
        QTest::newRow("unknown option") << QStringList{"read", "c22:1", "--fast"} << 2 << "Unknown option 'fast'.";
        QTest::newRow("option of another command")
            << QStringList{"read", "c22:1", "--verify"} << 2 << "The option --verify does not apply to \"read\"";
        QTest::newRow("no command") << QStringList{} << 2 << "No command given";
        // With a single argument "write" expects the form REGISTER.FIELD=VALUE, so a lone address
        // is reported as a malformed assignment.
        QTest::newRow("write without value") << QStringList{"write", "c22:18"} << 2 << "Malformed field assignment";
        QTest::newRow("diff without file") << QStringList{"diff"} << 2 << "\"diff\" needs either a dump file";
        QTest::newRow("force on a read") << QStringList{"read", "c22:18", "--force"} << 2
                                         << "The option --force does not apply to \"read\"";
        QTest::newRow("register with a read-only field")
            << QStringList{"write", "PCS Control", "0x4000"} << 2
            << "Register \"PCS Control\" has read-only fields (DUPL); use --force to write it anyway\n";
        // Giving the address instead of the name does not get round the access check, because the
        // map is searched for the address as well. This register has no named fields, so the
        // message gives the bit range.
        QTest::newRow("read-only register by address")
            << QStringList{"write", "c22:2", "0"} << 2
            << "Register \"PHY IDENTIFIER (2)\" has read-only fields (bits 15:0); use --force";
        // A file that cannot be opened is status 4, in contrast to the 2 for a wrong command line.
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
        QVERIFY2(run.status == status, qPrintable(run.describe()));
        QVERIFY2(run.err.startsWith(error), qPrintable(run.err));
        QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
        // The trace is still empty, so these errors are found before the first exchange; a bad
        // write in particular leaves the PHY untouched.
        QCOMPARE(control(QStringLiteral("trace")), QStringLiteral("ok"));
    }

    void badFiles_data()
    {
        QTest::addColumn<QString>("command");  // "diff" (dump file) or "map"
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        // The start of a valid dump, left open on purpose: the rows append the "registers" member
        // and the closing brace, so each of them has a single defect.
        const QByteArray head = R"({"tool": "tarvik-cli", "format": 1, "command": "dump", "status": 0, )";
        QTest::newRow("not JSON") << "diff" << QByteArray("{\"tool\": ") << "is not valid JSON (at offset";
        QTest::newRow("another document") << "diff" << QByteArray(R"({"tool": "tarvik-cli", "command": "read"})")
                                          << "is not a dump written by \"tarvik-cli dump --json\"";
        QTest::newRow("other format") << "diff"
                                      << QByteArray(R"({"tool": "tarvik-cli", "command": "dump", "format": 7})")
                                      << "has format 7; this tool reads format 1";
        // A dump that failed is still a JSON document of the right kind. It is recognised by its
        // status and its error text is repeated.
        QTest::newRow("failed dump")
            << "diff"
            << QByteArray(R"({"tool": "tarvik-cli", "format": 1, "command": "dump", "status": 3, "error": "E"})")
            << "records a failed dump: E";
        QTest::newRow("no registers") << "diff" << head + R"("registers": []})"
                                      << "holds no registers";
        // Registers are counted from 1 in these messages, and the name is added when the entry has
        // one.
        QTest::newRow("value too wide")
            << "diff" << head + R"("registers": [{"name": "R", "access": "c22", "address": 18, "value": 65536}]})"
            << "is malformed: register 1 (\"R\") has a value wider than the register (16 bits)";
        QTest::newRow("bad access") << "diff" << head + R"("registers": [{"access": "c99", "address": 1, "value": 0}]})"
                                    << "is malformed: register 1 has no access \"c22\" or \"c45\"";
        // Clause 22 addresses have five bits, so 31 is the last valid one and 32 the first beyond.
        QTest::newRow("c22 address beyond 31")
            << "diff" << head + R"("registers": [{"access": "c22", "address": 32, "value": 0}]})"
            << "has no valid address";
        // A Clause 45 address is complete only together with its device number, here called the
        // selector.
        QTest::newRow("c45 without selector")
            << "diff" << head + R"("registers": [{"access": "c45", "address": 1, "value": 0}]})"
            << "has no valid selector";
        // JSON numbers may have a fraction; 1.5 must be refused and not cut to 1.
        QTest::newRow("fractional value")
            << "diff" << head + R"("registers": [{"access": "c22", "address": 1, "value": 1.5}]})"
            << "has no valid value";
        QTest::newRow("map not well-formed")
            << "map" << QByteArray("<device><group name=\"g\">") << "is not well-formed XML";
        // Well-formed XML without content: the map is refused for having no registers, not for its
        // syntax.
        QTest::newRow("map without registers") << "map" << QByteArray("<device/>") << "holds no registers";
    }

    void badFiles()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        // The rows use the same file name one after the other; writing replaces the old content.
        const QString path = writeFile(QStringLiteral("bad"), content);
        QVERIFY(!path.isEmpty());
        const CliRun run = runCli(
            on0(command == QLatin1String("map") ? QStringList{"dump", "--map", path} : QStringList{"diff", path}));
        // Both kinds of bad file give status 4, and the check of the trace shows that they are
        // read completely before the dongle is used.
        QCOMPARE(run.status, 4);
        QVERIFY2(run.err.contains(error), qPrintable(run.err));
        QCOMPARE(control(QStringLiteral("trace")), QStringLiteral("ok"));
    }

    void dumpThenDiff()
    {
        const QString path = dir.filePath(QStringLiteral("state.json"));
        CliRun run = runCli(on0({"dump", "--json", "--output", path}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        // With --output the document goes to the file alone, so standard output stays empty.
        QVERIFY(run.out.isEmpty());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject dump = QJsonDocument::fromJson(file.readAll()).object();
        // Without the six registers that a read clears (latched events, counters).
        QCOMPARE(dump.value("registers").toArray().size(), 28);
        // Skipped registers are listed in the dump, so that their absence from "registers" is
        // explained.
        QCOMPARE(dump.value("skipped").toArray().size(), 6);
        // The path starts with ":/", a Qt resource, so without --map the tool uses the map built
        // into it.
        QCOMPARE(dump.value("map").toString(), QStringLiteral(":/register_map.dev"));

        run = runCli(on0({"diff", path}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        // Of the 28 registers in the dump, 13 and 14 are left out because Clause 45 accesses
        // change them; 26 remain to be compared.
        QCOMPARE(run.out, QStringLiteral("No difference in 26 registers (writable fields compared, MMD access "
                                         "registers 13 and 14 skipped)\n"));

        // One field changed: the difference names the register and the field, and nothing else.
        QCOMPARE(control(QStringLiteral("mmd-write 0 31 0xca02 0x0805")), QStringLiteral("ok"));
        run = runCli(on0({"diff", path}));
        // Status 1 stands for "differences found". It is a result and not an error, which is why
        // standard error has to stay empty.
        QVERIFY2(run.status == 1, qPrintable(run.describe()));
        QCOMPARE(run.out, QStringLiteral("PLCA Control 1  c45:31:0xca02  dongle 0x0805  dump 0x08ff\n"
                                         "  7:0  LOCAL_NODE_ID  dongle 0x05 (5)  dump 0xff (255)\n"
                                         "\n"
                                         "1 of 26 registers differ (writable fields compared, MMD access registers "
                                         "13 and 14 skipped)\n"));
        QVERIFY(run.err.isEmpty());

        run = runCli(on0({"diff", path, "--json"}));
        QCOMPARE(run.status, 1);
        const QJsonObject document = run.json();
        // The default is true, so a missing member fails the check instead of passing for false.
        QCOMPARE(document.value("equal").toBool(true), false);
        QCOMPARE(document.value("status").toInt(), 1);
        const QJsonArray differences = document.value("differences").toArray();
        QCOMPARE(differences.size(), 1);
        const QJsonObject difference = differences[0].toObject();
        QCOMPARE(difference.value("name").toString(), QStringLiteral("PLCA Control 1"));
        // "expected" is the side compared against, here the dump, and "actual" is what the dongle
        // holds now.
        QCOMPARE(difference.value("expected").toInt(), 0x08FF);
        QCOMPARE(difference.value("actual").toInt(), 0x0805);
        const QJsonObject field = difference.value("fields").toArray()[0].toObject();
        QCOMPARE(field.value("name").toString(), QStringLiteral("LOCAL_NODE_ID"));
        QCOMPARE(field.value("high").toInt(), 7);
        QCOMPARE(field.value("expected").toInt(), 0xFF);
        QCOMPARE(field.value("actual").toInt(), 5);
        // The register gets back the value that the dump was taken with.
        QCOMPARE(control(QStringLiteral("mmd-write 0 31 0xca02 0x08ff")), QStringLiteral("ok"));
    }

    // Read-only fields differ from the map's defaults (identifiers, versions) but count only with --all.
    void diffDefaults()
    {
        // Takes the differences as JSON, because the loop below uses them as its list of what has
        // to be written.
        CliRun run = runCli(on0({"diff", "--defaults", "--json"}));
        QCOMPARE(run.status, 1);
        QJsonObject document = run.json();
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
                // Builds the same form a user would type, REGISTER.FIELD=VALUE, with the value in
                // decimal as it stands in the document.
                const QString assignment =
                    QStringLiteral("%1.%2=%3")
                        .arg(difference.value("name").toString(), field.toObject().value("name").toString())
                        .arg(field.toObject().value("expected").toInt());
                // Written without --force, so this also shows that the differences hold writable
                // fields only; a read-only one would be refused with status 2.
                const CliRun write = runCli(on0({"write", assignment}));
                QVERIFY2(write.status == 0, qPrintable(write.describe()));
            }
        }
        // After the loop the plain comparison finds nothing, although the read-only fields still
        // differ, as the run with --all shows next.
        run = runCli(on0({"diff", "--defaults"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));

        run = runCli(on0({"diff", "--defaults", "--all", "--json"}));
        QCOMPARE(run.status, 1);
        // The list is used again, so the names from the first comparison have to go before those
        // from --all are collected.
        names.clear();
        for (const QJsonValue& difference : run.json().value("differences").toArray())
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
        // With an index there is no listing, so the fault meets the register access itself and the
        // message speaks of the register.
        QTest::newRow("access failed") << QStringList{"--adapter", "0", "read", "c22:1"} << "fault status 1"
                                       << "Error occured: Unable to read register due to: Access failed\n";
        // The same fault, but the name has to be looked up first, so the listing is what fails.
        // This is why registerAccessFails() needs another way to plant it.
        QTest::newRow("access failed, dongle by name")
            << QStringList{"--adapter", "Ethernet 2", "read", "c22:1"} << "fault status 1"
            << "Error occured: Unable to get device list due to: ";
        QTest::newRow("write access failed")
            << QStringList{"--adapter", "0", "write", "c45:3:0x0800", "0x1234", "--verify"} << "fault status 1"
            << "Error occured: Unable to write register due to: Access failed\n";
    }

    void deviceErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, fault);
        QFETCH(QString, error);
        if (!fault.isEmpty())
            QCOMPARE(control(fault), QStringLiteral("ok"));
        // The rows bring their own --adapter, since by index or by name decides which exchange
        // fails first; on0() would get in the way.
        const CliRun run = runCli(arguments);
        QVERIFY2(run.status == 3, qPrintable(run.describe()));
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
                              << "Error occured: Unable to read register due to: ";
        // A field write starts with reading the register, so the message speaks of reading and
        // nothing gets written.
        QTest::newRow("field write") << QStringList{"write", "DIO Config.VAL0=1"}
                                     << "Error occured: Unable to read register due to: ";
        QTest::newRow("dump") << QStringList{"dump"} << "Error occured: Unable to read register due to: ";
    }

    void registerAccessFails()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        // The adapter object is shared by the whole process and may still have a selection from
        // the row before. Deselecting makes the command select anew, which produces the log
        // message that FaultOnSelect waits for.
        Adapter::get().deselectDevice();
        Commands commands;
        int status = -1;
        {
            // The block ends the handler's life right after the run. If the check inside fails and
            // returns, the destructor still puts the old handler back.
            FaultOnSelect fault(emulator, QStringLiteral("fault status 1"));
            status = commands.run(on0(arguments + QStringList{"--json"}));
            // Shows that the fault was really planted; without it, a failure of another kind could
            // be taken for the one being tested.
            QCOMPARE(fault.reply, QStringLiteral("ok"));
        }
        QCOMPARE(status, 3);
        QVERIFY2(commands.standardError().startsWith(error), qPrintable(commands.standardError()));
        const QJsonObject document = QJsonDocument::fromJson(commands.standardOutput()).object();
        QCOMPARE(document.value("status").toInt(), 3);
        // Standard error and the document carry the same text, apart from the line break at the
        // end.
        QCOMPARE(document.value("error").toString() + QLatin1Char('\n'), commands.standardError());
        QVERIFY(!document.contains("registers"));
        QCOMPARE(control(QStringLiteral("fault clear")), QStringLiteral("ok"));
        // DIO Config is register 18 and still holds 0, so the failed field write did not get
        // through. The fault is lifted first.
        QCOMPARE(control(QStringLiteral("phy 0 18")), QStringLiteral("ok 0"));
    }

    // --output leaves the file alone when the command fails.
    void outputOnlyWhenComplete()
    {
        // The file exists beforehand with known content, so that both emptying it and replacing it
        // would be noticed.
        const QString path = writeFile(QStringLiteral("keep.json"), "old");
        QCOMPARE(control(QStringLiteral("fault status 1")), QStringLiteral("ok"));
        const CliRun run = runCli(on0({"dump", "--json", "--output", path}));
        // The command fails while reading registers, before there is a complete document to store.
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
        // Parsing stops before the command is settled, so "command" is null although the word
        // "read" was given.
        QTest::newRow("unknown option") << QStringList{"read", "--json", "--bogus"} << QJsonValue()
                                        << "Unknown option 'bogus'.";
        // Here --json stands between the command and its argument: options are accepted at any of
        // these places. The command is known, and the error concerns its argument.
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
        const QJsonObject document = run.json();
        QCOMPARE(document.value("command"), command);
        QCOMPARE(document.value("status").toInt(), 2);
        QVERIFY2(document.value("error").toString().startsWith(error), qPrintable(run.out));
        // The error goes to both places, so a caller that reads only one of them still gets the
        // reason.
        QVERIFY2(run.err.startsWith(error), qPrintable(run.err));
    }

    void helpAndVersion()
    {
        // Neither option needs an adapter, so none is given here in spite of the two dongles.
        CliRun run = runCli({"--help"});
        QCOMPARE(run.status, 0);
        QVERIFY(run.out.startsWith(QLatin1String("Usage: tarvik-cli [OPTIONS] COMMAND")));
        run = runCli({"--version"});
        QCOMPARE(run.status, 0);
        // Only the start is compared, so the test does not have to follow the version number.
        QVERIFY2(run.out.startsWith(QLatin1String("tarvik-cli ")), qPrintable(run.out));
    }

    // The executable's own macro backend: the macro file read by the loader, the run by the core runner.
    void macrosThroughTheExecutable()
    {
        // Write 3 to 31/51714 (PLCA Control 1) and verify; read it and compare to 7: fails, the node id is 3.
        const auto first = QSharedPointer<Macro>::create(
            scenarios::macro(QStringLiteral("Set node"), {scenarios::write(31, 0xCA02, 3, true)}));
        // Compares with 7, a value the first macro does not write, so the outcome depends on "Set
        // node" having run before.
        const auto second =
            QSharedPointer<Macro>::create(scenarios::macro(QStringLiteral("Check"), {scenarios::read(31, 0xCA02, 7)}));
        const QString file = dir.filePath(QStringLiteral("executable.mcr"));
        // The file is written by the same loader that the executable reads with, so the test needs
        // no knowledge of the file format.
        QVERIFY(MacroLoader::saveMacros(file, {first, second}));

        CliRun run = runCli({"macro", "list", "--macro-file", file});
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        QVERIFY2(run.out.contains(QLatin1String("Set node (1 action)")) && run.out.contains(QLatin1String("Check")),
                 qPrintable(run.out));

        run = runCli(on0({"macro", "run", "Set node", "--macro-file", file}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        // A new process reads the register, so the 3 comes from the emulated PHY and not from
        // something the macro run remembered.
        run = runCli(on0({"read", "c45:31:0xca02", "--json"}));
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        QCOMPARE(run.json().value("registers").toArray().at(0).toObject().value("value").toInt(), 3);

        run = runCli(on0({"macro", "run", "Check", "--macro-file", file}));
        // A comparison that fails inside a macro is status 1, like a difference found by "diff";
        // the access itself worked.
        QVERIFY2(run.status == 1, qPrintable(run.describe()));
        QVERIFY2(run.err.contains(QLatin1String("Macro Failed")) &&
                     run.err.contains(QLatin1String("Comparison failed, expected 7 but read 3")),
                 qPrintable(run.err));

        run = runCli(on0({"macro", "run", "Check", "--macro-file", dir.filePath(QStringLiteral("missing.mcr"))}));
        QVERIFY2(run.status == 4, qPrintable(run.describe()));
    }

    // A macro's outcome reaches the exit status through the executable's own backend and the emulated PHY: a
    // write whose read back differs is status 1, a failed access status 3.
    void macroOutcomesThroughTheExecutable_data()
    {
        // A selector of -1 marks a Clause 22 register; otherwise it is the Clause 45 device
        // number.
        QTest::addColumn<int>("selector");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // The action shows its value in hexadecimal, the comparison in decimal: 0x1234 is 4660.
        QTest::newRow("Clause 45 write that does not stick")
            << 3 << 0x0800 << 0x1234 << "" << 1
            << "Macro Failed: Failed Action: Write 0x1234 to 3.0x0800 and verify\n"
               "Read back failed, expected 4660 but read 0\n";
        // The register keeps its own content, 0x5a9f, which is 23199 in decimal;
        // readByNameAndAddress() shows the same value.
        QTest::newRow("Clause 22 write to a read-only register")
            << -1 << 2 << 0 << "" << 1
            << "Macro Failed: Failed Action: Write 0x0000 to 2 and verify\nRead back failed, expected 0 but read "
               "23199\n";
        QTest::newRow("write that fails") << -1 << 18 << 1 << "fault status 1 1" << 3
                                          << "Macro Failed: Failed Action: Write 0x0001 to 18 and verify\n"
                                             "Unable to write register due to: Access failed\n";
    }

    void macroOutcomesThroughTheExecutable()
    {
        QFETCH(int, selector);
        QFETCH(int, address);
        QFETCH(int, value);
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(QString, error);
        // Address and value go through int columns and are narrowed here; the selector stays an
        // int because of the -1. The last argument asks for the read back.
        const auto macro = QSharedPointer<Macro>::create(scenarios::macro(
            QStringLiteral("Write"), {scenarios::write(selector, quint16(address), quint16(value), true)}));
        const QString file = dir.filePath(QStringLiteral("outcome.mcr"));
        QVERIFY(MacroLoader::saveMacros(file, {macro}));
        if (!fault.isEmpty())
            QCOMPARE(control(fault), QStringLiteral("ok"));

        const CliRun run = runCli(on0({"macro", "run", "Write", "--macro-file", file}));
        // Register 18 is put back before the checks, as in writeReadBack(), so that a failing row
        // does not affect the next one.
        QCOMPARE(control(QStringLiteral("phy-write 0 18 0")), QStringLiteral("ok"));
        QVERIFY2(run.status == status, qPrintable(run.describe()));
        QCOMPARE(run.err, error);
    }

    void macroCommands()
    {
        // FakeMacros does not read this file, but it has to exist: the last command of this test
        // shows that a missing one is refused before the backend is used.
        const QString file = writeFile(QStringLiteral("macros.mcr"), "[macros]\nsize=0\n");
        FakeMacros macros;
        macros.macros = {{QStringLiteral("Enable PLCA"), {QStringLiteral("Write 32768 to 31/51713 and verify")}},
                         {QStringLiteral("Check"), {QStringLiteral("Read at 20 and compare to 5")}}};
        // The commands get a pointer to the local object, which is declared first and so is
        // destroyed last.
        Commands commands(&macros);

        QCOMPARE(commands.run({"macro", "list", "--macro-file", file}), 0);
        QCOMPARE(QString::fromUtf8(commands.standardOutput()), QStringLiteral("Enable PLCA (1 action)\n"
                                                                              "  Write 32768 to 31/51713 and verify\n"
                                                                              "Check (1 action)\n"
                                                                              "  Read at 20 and compare to 5\n"));
        QCOMPARE(macros.loadedPath, file);

        // The same Commands object is used for run after run. The output must start empty each
        // time, or the two listings together would not parse as one document.
        QCOMPARE(commands.run({"macro", "list", "--json", "--macro-file", file}), 0);
        const QJsonObject list = QJsonDocument::fromJson(commands.standardOutput()).object();
        QCOMPARE(list.value("command").toString(), QStringLiteral("macro list"));
        QCOMPARE(list.value("macros").toArray()[1].toObject().value("name").toString(), QStringLiteral("Check"));

        // A completed run on the chosen adapter.
        macros.report.stepsDone = 1;
        // 51713 is 0xca01, the form in which the output shows the address.
        macros.report.written = {{31, 51713, 0x8000}};
        // Macro names are found without regard to case, like register and adapter names; the
        // output uses the spelling from the file.
        QCOMPARE(commands.run({"--adapter", "Lab Segment", "macro", "run", "enable plca", "--macro-file", file}), 0);
        QCOMPARE(macros.ranIndex, 0);
        // "Lab Segment" is adapter 3, and it has to be selected before the backend is called,
        // since runMacro() is not told which adapter to use.
        QCOMPARE(macros.selectedWhenRun, 3);
        QCOMPARE(QString::fromUtf8(commands.standardOutput()),
                 QStringLiteral("Macro \"Enable PLCA\": 1 of 1 action done\n  wrote  c45:31:0xca01  0x8000\n"));

        // A failed comparison: status 1 and the application's failure text.
        macros.report = {};
        // The report was reset just before, so the step count and the written registers of the
        // earlier run do not carry over.
        macros.report.outcome = MacroRunReport::Outcome::Mismatch;
        macros.report.failedAction = QStringLiteral("Read at 20 and compare to 5");
        macros.report.message = QStringLiteral("Comparison failed, expected 5 but read 3");
        QCOMPARE(commands.run({"--adapter", "0", "macro", "run", "Check", "--macro-file", file}), 1);
        QCOMPARE(macros.ranIndex, 1);
        // The text is put together from the report: the failed action on the first line, the
        // message on the second.
        QCOMPARE(commands.standardError(), QStringLiteral("Macro Failed: Failed Action: Read at 20 and compare to 5\n"
                                                          "Comparison failed, expected 5 but read 3\n"));

        // A failed access: status 3; as JSON the document carries the outcome.
        macros.report.outcome = MacroRunReport::Outcome::Failed;
        macros.report.message = QStringLiteral("Unable to read register due to: Access failed");
        // The report differs from the one before in outcome and message; the outcome decides
        // between status 1 for a mismatch and 3 for a failed access.
        QCOMPARE(commands.run({"--adapter", "0", "macro", "run", "Check", "--json", "--macro-file", file}), 3);
        const QJsonObject run = QJsonDocument::fromJson(commands.standardOutput()).object();
        QCOMPARE(run.value("outcome").toString(), QStringLiteral("failed"));
        QCOMPARE(run.value("failedAction").toString(), QStringLiteral("Read at 20 and compare to 5"));
        QCOMPARE(run.value("status").toInt(), 3);

        // Unknown macro, missing file.
        macros.ranIndex = -1;
        // ranIndex was set back to -1, so the last check can show that neither of the two refused
        // commands ran a macro.
        QCOMPARE(commands.run({"--adapter", "0", "macro", "run", "Nope", "--macro-file", file}), 2);
        QVERIFY2(commands.standardError().startsWith(QLatin1String("Unknown macro \"Nope\"")),
                 qPrintable(commands.standardError()));
        // FakeMacros would load any path, so the 4 comes from the command's own look at the file.
        QCOMPARE(commands.run({"macro", "list", "--macro-file", dir.filePath(QStringLiteral("none.mcr"))}), 4);
        QCOMPARE(macros.ranIndex, -1);
    }
};

// Creates a QCoreApplication and no GUI, so the test runs without a display. The moc output is
// included below because the test class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
