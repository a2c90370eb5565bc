#include "cli/commands.h"

#include "settings/programfolder.h"

#include "cli/dumpfile.h"
#include "cli/textformat.h"
#include "dongle/adapter.h"
#include "dongle/phyconfig.h"
#include "base/singleton.h"
#include "base/await.h"
#include "base/filesave.h"
#include "registers/registerloader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

#include <functional>

#ifndef TARVIK_VERSION
#define TARVIK_VERSION "unknown"
#endif

namespace cli {

namespace {

const QString kBuiltInMap = QStringLiteral(":/register_map.dev");
const QString kToolName = QStringLiteral("tarvik-cli");

// The titles of the application's message boxes, in front of their texts.
const QString kErrorTitle = QStringLiteral("Error occured");
const QString kMacroFailedTitle = QStringLiteral("Macro Failed");

struct Options
{
    QString command;  // "list", "read", ..., "macro list", "macro run"
    QStringList args;
    bool json = false;
    bool verify = false;
    bool force = false;
    bool defaults = false;
    bool all = false;
    QString adapter;
    QString map;
    QString output;
    QString macroFile;
};

struct AdapterInfo
{
    unsigned index = 0;
    QString name;
};

// Options each command accepts besides --json, --output, --verbose and --help.
const QMap<QString, QSet<QString>>& commandOptions()
{
    static const QMap<QString, QSet<QString>> table{
        {QStringLiteral("list"), {}},
        {QStringLiteral("read"), {QStringLiteral("adapter"), QStringLiteral("map")}},
        {QStringLiteral("write"),
         {QStringLiteral("adapter"), QStringLiteral("map"), QStringLiteral("verify"), QStringLiteral("force")}},
        {QStringLiteral("dump"), {QStringLiteral("adapter"), QStringLiteral("map")}},
        {QStringLiteral("diff"),
         {QStringLiteral("adapter"), QStringLiteral("map"), QStringLiteral("defaults"), QStringLiteral("all")}},
        {QStringLiteral("macro list"), {QStringLiteral("macro-file")}},
        {QStringLiteral("macro run"), {QStringLiteral("adapter"), QStringLiteral("macro-file")}},
    };
    return table;
}

Failure usage(const QString& message)
{
    return {kUsage, message};
}

QString actionCount(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 action") : QStringLiteral("%1 actions").arg(count);
}

bool isMmdAccessRegister(const RegisterRef& ref)
{
    return !ref.clause45 && (ref.address == Adapter::kMmdControl || ref.address == Adapter::kMmdAddressData);
}

Failure deviceFailure()
{
    return {kDevice, kErrorTitle + QStringLiteral(": ") + Singleton<PhyConfig>::get().getErrorMessage()};
}

QJsonObject adapterJson(const AdapterInfo& adapter)
{
    return QJsonObject{{QStringLiteral("index"), int(adapter.index)}, {QStringLiteral("name"), adapter.name}};
}

// One command line's run.
class Session
{
public:
    Session(MacroBackend& macros)
        : m_macros(macros)
    {}

    Failure parse(const QStringList& arguments, bool& help, bool& version, bool& verbose);
    Failure execute();

    const Options& options() const { return m_options; }
    QString text;
    QJsonObject json;

private:
    Failure loadMap();
    Failure presentAdapters(QList<AdapterInfo>& adapters);
    Failure selectAdapter();
    Failure read(const RegisterRef& ref, quint32& value);

    Failure list();
    Failure readCommand();
    Failure writeCommand();
    Failure dump();
    Failure diff();
    Failure macroList();
    Failure macroRun();
    Failure loadMacros(QString& path, QList<MacroInfo>& macros);

    MacroBackend& m_macros;
    Options m_options;
    QList<QSharedPointer<Register>> m_map;
    QString m_mapPath;
    AdapterInfo m_adapter;
};

Failure Session::parse(const QStringList& arguments, bool& help, bool& version, bool& verbose)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption versionOption(QStringLiteral("version"));
    const QCommandLineOption verboseOption(QStringList{QStringLiteral("v"), QStringLiteral("verbose")});
    const QCommandLineOption jsonOption(QStringLiteral("json"));
    const QCommandLineOption outputOption(QStringLiteral("output"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption adapterOption(QStringLiteral("adapter"), QString(), QStringLiteral("NAME|INDEX"));
    const QCommandLineOption mapOption(QStringLiteral("map"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption verifyOption(QStringLiteral("verify"));
    const QCommandLineOption forceOption(QStringLiteral("force"));
    const QCommandLineOption defaultsOption(QStringLiteral("defaults"));
    const QCommandLineOption allOption(QStringLiteral("all"));
    const QCommandLineOption macroFileOption(QStringLiteral("macro-file"), QString(), QStringLiteral("FILE"));
    parser.addOptions({helpOption, versionOption, verboseOption, jsonOption, outputOption, adapterOption, mapOption,
                       verifyOption, forceOption, defaultsOption, allOption, macroFileOption});

    if (!parser.parse(QStringList{kToolName} + arguments))
        return usage(parser.errorText());
    help = parser.isSet(helpOption);
    version = parser.isSet(versionOption);
    verbose = parser.isSet(verboseOption);
    if (help || version)
        return Failure::none();

    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usage(QStringLiteral("No command given"));
    QString command = positional.takeFirst();
    if (command == QLatin1String("help")) {
        help = true;
        return Failure::none();
    }
    if (command == QLatin1String("macro")) {
        if (positional.isEmpty())
            return usage(QStringLiteral("The macro command needs \"list\" or \"run NAME\""));
        command += QLatin1Char(' ') + positional.takeFirst();
    }
    const auto allowed = commandOptions().constFind(command);
    if (allowed == commandOptions().constEnd())
        return usage(QStringLiteral("Unknown command \"%1\"").arg(command));

    const QList<QCommandLineOption> specific{adapterOption,  mapOption, verifyOption,   forceOption,
                                             defaultsOption, allOption, macroFileOption};
    for (const QCommandLineOption& option : specific) {
        const QString name = option.names().constFirst();
        if (parser.isSet(option) && !allowed->contains(name))
            return usage(QStringLiteral("The option --%1 does not apply to \"%2\"").arg(name, command));
    }

    m_options.command = command;
    m_options.args = positional;
    m_options.json = parser.isSet(jsonOption);
    m_options.verify = parser.isSet(verifyOption);
    m_options.force = parser.isSet(forceOption);
    m_options.defaults = parser.isSet(defaultsOption);
    m_options.all = parser.isSet(allOption);
    m_options.adapter = parser.value(adapterOption);
    m_options.map = parser.value(mapOption);
    m_options.output = parser.value(outputOption);
    m_options.macroFile = parser.value(macroFileOption);
    if (parser.isSet(outputOption) && m_options.output.isEmpty())
        return usage(QStringLiteral("The option --output needs a file name"));
    return Failure::none();
}

Failure Session::execute()
{
    const QString& command = m_options.command;
    const qsizetype count = m_options.args.size();
    if (command == QLatin1String("list")) {
        if (count != 0)
            return usage(QStringLiteral("\"list\" takes no arguments"));
        return list();
    }
    if (command == QLatin1String("read")) {
        if (count == 0)
            return usage(QStringLiteral("\"read\" needs at least one register"));
        return readCommand();
    }
    if (command == QLatin1String("write")) {
        if (count != 1 && count != 2)
            return usage(QStringLiteral("\"write\" needs REG VALUE or REG.FIELD=VALUE"));
        return writeCommand();
    }
    if (command == QLatin1String("dump")) {
        if (count != 0)
            return usage(QStringLiteral("\"dump\" takes no arguments"));
        return dump();
    }
    if (command == QLatin1String("diff")) {
        if (m_options.defaults ? count != 0 : count != 1)
            return usage(QStringLiteral("\"diff\" needs either a dump file or --defaults"));
        return diff();
    }
    if (command == QLatin1String("macro list")) {
        if (count != 0)
            return usage(QStringLiteral("\"macro list\" takes no arguments"));
        return macroList();
    }
    if (count != 1)
        return usage(QStringLiteral("\"macro run\" needs the name of one macro"));
    return macroRun();
}

// The map the command works with: --map FILE or the built-in map, without internal registers, as the register
// editors load it. A file that cannot be read, is not well-formed XML or holds no register is refused: a
// command would otherwise work with part of a map.
Failure Session::loadMap()
{
    m_mapPath = m_options.map.isEmpty() ? kBuiltInMap : m_options.map;
    QList<QString> groups;
    QList<QSharedPointer<Register>> registers;
    RegisterLoader& loader = Singleton<RegisterLoader>::get();
    if (!loader.loadForEdition(m_mapPath, groups, registers) || !loader.errorString().isEmpty())
        return {kFile, loader.errorString()};
    if (registers.isEmpty())
        return {kFile, QStringLiteral("The register map %1 holds no registers").arg(m_mapPath)};
    m_map = registers;
    return Failure::none();
}

// The dongles present, by index, with the names of their connections. As in the adapter list of the
// application, a dongle whose connection name cannot be read is left out.
Failure Session::presentAdapters(QList<AdapterInfo>& adapters)
{
    Adapter& adapter = Adapter::get();
    const std::optional<QList<unsigned int>> indices = await(adapter.getDevices());
    if (!indices)
        return deviceFailure();
    for (unsigned int index : *indices) {
        const std::optional<QString> name = await(adapter.getDeviceName(int(index)));
        if (name)
            adapters.append({index, *name});
    }
    return Failure::none();
}

Failure Session::selectAdapter()
{
    QList<AdapterInfo> adapters;
    if (Failure failure = presentAdapters(adapters))
        return failure;
    if (adapters.isEmpty())
        return {kDevice, QStringLiteral("No dongle is present")};

    const QString& wanted = m_options.adapter;
    std::optional<AdapterInfo> chosen;
    if (wanted.isEmpty()) {
        if (adapters.size() > 1) {
            QStringList names;
            for (const AdapterInfo& info : adapters)
                names << QStringLiteral("%1 \"%2\"").arg(info.index).arg(info.name);
            return usage(QStringLiteral("Several dongles are present (%1); choose one with --adapter NAME|INDEX")
                             .arg(names.join(QStringLiteral(", "))));
        }
        chosen = adapters.first();
    } else {
        // The connection name, exactly, else ignoring case (as Windows compares them); else the index.
        for (const AdapterInfo& info : adapters) {
            if (info.name == wanted)
                chosen = info;
        }
        for (const AdapterInfo& info : adapters) {
            if (!chosen && info.name.compare(wanted, Qt::CaseInsensitive) == 0)
                chosen = info;
        }
        const std::optional<quint32> index = parseNumber(wanted);
        for (const AdapterInfo& info : adapters) {
            if (!chosen && index && info.index == *index)
                chosen = info;
        }
        if (!chosen)
            return {
                kDevice,
                QStringLiteral("No dongle named or numbered \"%1\" is present (see %2 list)").arg(wanted, kToolName)};
    }
    m_adapter = *chosen;
    Adapter::get().selectDevice(m_adapter.index);
    return Failure::none();
}

Failure Session::read(const RegisterRef& ref, quint32& value)
{
    PhyConfig& phy = Singleton<PhyConfig>::get();
    std::optional<unsigned int> result;
    if (ref.reg)
        result = await(phy.readMapRegister(*ref.reg));
    else if (ref.clause45)
        result = await(phy.readRegister45(ref.selector, ref.address));
    else
        result = await(phy.readRegister(ref.address));
    if (!result)
        return deviceFailure();
    value = *result & lowMask(ref.width());
    return Failure::none();
}

Failure Session::list()
{
    QList<AdapterInfo> adapters;
    if (Failure failure = presentAdapters(adapters))
        return failure;
    Adapter& adapter = Adapter::get();
    QJsonArray array;
    QList<QStringList> rows{{QStringLiteral("INDEX"), QStringLiteral("CONNECTION"), QStringLiteral("DRIVER VERSION")}};
    for (const AdapterInfo& info : adapters) {
        adapter.selectDevice(info.index);
        const std::optional<QString> version = await(adapter.getDriverVersion());
        QJsonObject entry = adapterJson(info);
        entry.insert(QStringLiteral("driverVersion"), version ? QJsonValue(*version) : QJsonValue());
        array.append(entry);
        rows << QStringList{QString::number(info.index), info.name, version ? *version : QStringLiteral("?")};
    }
    json.insert(QStringLiteral("adapters"), array);
    text = adapters.isEmpty() ? QStringLiteral("No dongle is present\n") : alignRows(rows, 0);
    return Failure::none();
}

Failure Session::readCommand()
{
    if (Failure failure = loadMap())
        return failure;
    QList<RegisterRef> refs;
    for (const QString& spec : m_options.args) {
        RegisterRef ref;
        if (Failure failure = resolveRegister(m_map, spec, ref))
            return failure;
        refs << ref;
    }
    if (Failure failure = selectAdapter())
        return failure;

    QJsonArray array;
    QStringList blocks;
    for (const RegisterRef& ref : refs) {
        quint32 value = 0;
        if (Failure failure = read(ref, value))
            return failure;
        array.append(registerJson(ref, value));
        blocks << registerText(ref, value);
    }
    json.insert(QStringLiteral("adapter"), adapterJson(m_adapter));
    json.insert(QStringLiteral("registers"), array);
    text = blocks.join(QLatin1Char('\n'));
    return Failure::none();
}

Failure Session::writeCommand()
{
    if (Failure failure = loadMap())
        return failure;

    const bool fieldWrite = m_options.args.size() == 1;
    FieldAssignment assignment;
    RegisterRef ref;
    quint32 value = 0;
    if (fieldWrite) {
        if (Failure failure = parseAssignment(m_map, m_options.args[0], assignment))
            return failure;
        ref = assignment.ref;
        if (!isWritable(assignment.field) && !m_options.force)
            return usage(QStringLiteral("Field %1 of register \"%2\" is read-only; use --force to write it anyway")
                             .arg(assignment.field.getName(), ref.label()));
    } else {
        if (m_options.force)
            return usage(QStringLiteral("The option --force applies to a field write (REG.FIELD=VALUE) only"));
        if (Failure failure = resolveRegister(m_map, m_options.args[0], ref))
            return failure;
        if (Failure failure = parseRegisterValue(ref, m_options.args[1], value))
            return failure;
    }
    if (Failure failure = selectAdapter())
        return failure;

    std::optional<quint32> previous;
    if (fieldWrite) {
        quint32 current = 0;
        if (Failure failure = read(ref, current))
            return failure;
        previous = current;
        const quint32 mask = fieldMask(assignment.field);
        value = ((current & ~mask) | (assignment.value << assignment.field.getLowBit())) & lowMask(ref.width());
    }

    PhyConfig& phy = Singleton<PhyConfig>::get();
    bool ok = false;
    if (ref.reg)
        ok = await(phy.writeMapRegister(*ref.reg, value, m_options.verify));
    else if (ref.clause45)
        ok = await(phy.writeRegister45(ref.selector, ref.address, value, m_options.verify));
    else
        ok = await(phy.writeRegister(ref.address, value, m_options.verify));
    if (!ok)
        return deviceFailure();

    json.insert(QStringLiteral("adapter"), adapterJson(m_adapter));
    json.insert(QStringLiteral("register"), registerJson(ref, value));
    json.insert(QStringLiteral("previous"), previous ? QJsonValue(qint64(*previous)) : QJsonValue());
    json.insert(QStringLiteral("verified"), m_options.verify);
    if (fieldWrite) {
        json.insert(QStringLiteral("field"), QJsonObject{{QStringLiteral("name"), assignment.field.getName()},
                                                         {QStringLiteral("high"), assignment.field.getHighBit()},
                                                         {QStringLiteral("low"), assignment.field.getLowBit()},
                                                         {QStringLiteral("value"), qint64(assignment.value)}});
    }

    QString head = QStringLiteral("Wrote %1 to %2").arg(hexText(value, ref.width()), ref.label());
    if (fieldWrite)
        head =
            QStringLiteral("Wrote %1.%2 = %3: %4 -> %5")
                .arg(ref.label(), assignment.field.getName(), hexText(assignment.value, assignment.field.getLength()),
                     hexText(*previous, ref.width()), hexText(value, ref.width()));
    if (m_options.verify)
        head += QStringLiteral(" (verified)");
    text = head + QLatin1Char('\n') + registerText(ref, value);
    return Failure::none();
}

Failure Session::dump()
{
    if (Failure failure = loadMap())
        return failure;
    if (Failure failure = selectAdapter())
        return failure;

    QJsonArray array;
    QStringList blocks;
    for (const QSharedPointer<Register>& reg : std::as_const(m_map)) {
        const RegisterRef ref = refOf(reg);
        quint32 value = 0;
        if (Failure failure = read(ref, value))
            return failure;
        array.append(registerJson(ref, value));
        blocks << registerText(ref, value);
    }
    json.insert(QStringLiteral("map"), m_mapPath);
    json.insert(QStringLiteral("adapter"), adapterJson(m_adapter));
    json.insert(QStringLiteral("registers"), array);
    text = blocks.join(QLatin1Char('\n'));
    return Failure::none();
}

Failure Session::diff()
{
    if (Failure failure = loadMap())
        return failure;

    // What to compare with, all checked before the dongle is touched.
    QList<DumpEntry> expected;
    QString source;
    if (m_options.defaults) {
        source = QStringLiteral("defaults");
        for (const QSharedPointer<Register>& reg : std::as_const(m_map)) {
            const RegisterRef ref = refOf(reg);
            expected.append({ref, reg->getName(), reg->getDefaultValue() & lowMask(ref.width())});
        }
    } else {
        source = m_options.args[0];
        if (Failure failure = readDumpFile(source, m_map, expected))
            return failure;
    }
    if (Failure failure = selectAdapter())
        return failure;

    const QString otherSide = m_options.defaults ? QStringLiteral("default") : QStringLiteral("dump");
    QJsonArray differences;
    QStringList blocks;
    qsizetype compared = 0;
    for (const DumpEntry& entry : std::as_const(expected)) {
        // The MMD access registers hold the last Clause 45 access, so every access of this tool changes them.
        if (isMmdAccessRegister(entry.ref))
            continue;
        ++compared;
        quint32 actual = 0;
        if (Failure failure = read(entry.ref, actual))
            return failure;
        const QList<FieldDifference> fields = compareRegister(entry.ref, entry.value, actual, m_options.all);
        if (fields.isEmpty())
            continue;
        differences.append(differenceJson(entry, actual, fields));
        blocks << differenceText(entry, actual, fields, otherSide);
    }

    const QString scopeName = m_options.all ? QStringLiteral("all") : QStringLiteral("writable");
    json.insert(QStringLiteral("adapter"), adapterJson(m_adapter));
    json.insert(QStringLiteral("against"),
                m_options.defaults ? QJsonValue(QStringLiteral("defaults")) : QJsonValue(QStringLiteral("file")));
    if (!m_options.defaults)
        json.insert(QStringLiteral("file"), source);
    json.insert(QStringLiteral("compared"), scopeName);
    json.insert(QStringLiteral("registers"), int(compared));
    json.insert(QStringLiteral("equal"), differences.isEmpty());
    json.insert(QStringLiteral("differences"), differences);

    const QString scope = (m_options.all ? QStringLiteral("every bit") : QStringLiteral("writable fields")) +
                          QStringLiteral(" compared, MMD access registers 13 and 14 skipped");
    if (differences.isEmpty()) {
        text = QStringLiteral("No difference in %1 registers (%2)\n").arg(compared).arg(scope);
        return Failure::none();
    }
    text = blocks.join(QLatin1Char('\n')) + QLatin1Char('\n') +
           QStringLiteral("%1 of %2 registers differ (%3)\n").arg(differences.size()).arg(compared).arg(scope);
    return {kDifferent, QString()};
}

Failure Session::loadMacros(QString& path, QList<MacroInfo>& macros)
{
    if (!m_macros.isAvailable())
        return usage(QStringLiteral("Macros are not available in this build of %1").arg(kToolName));
    path = m_options.macroFile.isEmpty() ? Commands::configuredMacroFile() : m_options.macroFile;
    if (!QFileInfo(path).isFile())
        return {kFile, QStringLiteral("The macro file %1 does not exist").arg(path)};
    QString error;
    std::optional<QList<MacroInfo>> loaded = m_macros.loadMacros(path, &error);
    if (!loaded)
        return {kFile, error.isEmpty() ? QStringLiteral("Unable to read the macro file %1").arg(path) : error};
    macros = *loaded;
    return Failure::none();
}

Failure Session::macroList()
{
    QString path;
    QList<MacroInfo> macros;
    if (Failure failure = loadMacros(path, macros))
        return failure;
    QJsonArray array;
    QStringList lines;
    for (const MacroInfo& macro : std::as_const(macros)) {
        array.append(QJsonObject{{QStringLiteral("name"), macro.name},
                                 {QStringLiteral("actions"), QJsonArray::fromStringList(macro.actions)}});
        lines << QStringLiteral("%1 (%2)").arg(macro.name, actionCount(macro.actions.size()));
        for (const QString& action : macro.actions)
            lines << QStringLiteral("  ") + action;
    }
    json.insert(QStringLiteral("file"), path);
    json.insert(QStringLiteral("macros"), array);
    text = macros.isEmpty() ? QStringLiteral("No macros in %1\n").arg(path) : lines.join(QLatin1Char('\n')) + '\n';
    return Failure::none();
}

Failure Session::macroRun()
{
    QString path;
    QList<MacroInfo> macros;
    if (Failure failure = loadMacros(path, macros))
        return failure;
    const QString& name = m_options.args[0];
    QList<int> found;
    for (int i = 0; i < macros.size(); ++i) {
        if (macros[i].name == name)
            found << i;
    }
    for (int i = 0; found.isEmpty() && i < macros.size(); ++i) {
        if (macros[i].name.compare(name, Qt::CaseInsensitive) == 0)
            found << i;
    }
    if (found.isEmpty())
        return usage(QStringLiteral("Unknown macro \"%1\" (see %2 macro list)").arg(name, kToolName));
    if (found.size() > 1)
        return usage(QStringLiteral("Ambiguous macro \"%1\": %2 macros of %3 have that name")
                         .arg(name)
                         .arg(found.size())
                         .arg(path));
    if (Failure failure = selectAdapter())
        return failure;

    const MacroInfo& macro = macros[found.first()];
    const MacroRunReport report = m_macros.runMacro(path, found.first());

    QJsonArray written;
    QList<QStringList> rows;
    for (const MacroWrite& write : report.written) {
        written.append(QJsonObject{{QStringLiteral("selector"), write.selector},
                                   {QStringLiteral("address"), qint64(write.address)},
                                   {QStringLiteral("value"), qint64(write.value)}});
        const QString where =
            write.selector >= 0
                ? QStringLiteral("c45:%1:0x%2").arg(write.selector).arg(write.address, 4, 16, QLatin1Char('0'))
                : QStringLiteral("c22:%1").arg(write.address);
        rows << QStringList{QStringLiteral("  wrote"), where, hexText(write.value, kPhyWidth)};
    }
    static const QMap<MacroRunReport::Outcome, QString> outcomes{
        {MacroRunReport::Outcome::Completed, QStringLiteral("completed")},
        {MacroRunReport::Outcome::Mismatch, QStringLiteral("mismatch")},
        {MacroRunReport::Outcome::Failed, QStringLiteral("failed")},
    };
    json.insert(QStringLiteral("adapter"), adapterJson(m_adapter));
    json.insert(QStringLiteral("file"), path);
    json.insert(QStringLiteral("macro"), macro.name);
    json.insert(QStringLiteral("outcome"), outcomes.value(report.outcome));
    json.insert(QStringLiteral("actions"), int(macro.actions.size()));
    json.insert(QStringLiteral("stepsDone"), report.stepsDone);
    json.insert(QStringLiteral("written"), written);
    if (report.outcome != MacroRunReport::Outcome::Completed) {
        json.insert(QStringLiteral("failedAction"), report.failedAction);
        json.insert(QStringLiteral("message"), report.message);
    }

    text = QStringLiteral("Macro \"%1\": %2 of %3 done\n")
               .arg(macro.name)
               .arg(report.stepsDone)
               .arg(actionCount(macro.actions.size())) +
           alignRows(rows, 0);
    if (report.outcome == MacroRunReport::Outcome::Completed)
        return Failure::none();
    // The message box of the application: title, then "Failed Action: " + action, a line break, the reason.
    const QString message = kMacroFailedTitle + QStringLiteral(": Failed Action: ") + report.failedAction +
                            QLatin1Char('\n') + report.message;
    return {report.outcome == MacroRunReport::Outcome::Mismatch ? kDifferent : kDevice, message};
}

}  // namespace

Commands::Commands(MacroBackend* macros)
    : m_macros(macros)
{
    if (!m_macros) {
        m_ownMacros = std::make_unique<UnavailableMacroBackend>();
        m_macros = m_ownMacros.get();
    }
}

Commands::~Commands() = default;

int Commands::run(const QStringList& arguments)
{
    m_out.clear();
    m_err.clear();
    Session session(*m_macros);
    bool help = false;
    bool version = false;
    Failure failure = session.parse(arguments, help, version, m_verbose);
    if (!failure && help) {
        m_out = usageText().toUtf8();
        return kSuccess;
    }
    if (!failure && version) {
        m_out = QStringLiteral("%1 %2\n").arg(kToolName, QStringLiteral(TARVIK_VERSION)).toUtf8();
        return kSuccess;
    }
    if (failure) {
        m_err = failure.message + QStringLiteral("\nTry \"%1 --help\".\n").arg(kToolName);
        // A command line that cannot be parsed still answers --json with a document.
        const qsizetype end = arguments.indexOf(QStringLiteral("--"));
        if ((end < 0 ? arguments : arguments.mid(0, end)).contains(QStringLiteral("--json"))) {
            const QJsonObject document{{QStringLiteral("tool"), kToolName},
                                       {QStringLiteral("format"), kJsonFormat},
                                       {QStringLiteral("command"), QJsonValue()},
                                       {QStringLiteral("status"), failure.status},
                                       {QStringLiteral("error"), failure.message}};
            m_out = QJsonDocument(document).toJson(QJsonDocument::Indented);
        }
        return failure.status;
    }

    failure = session.execute();
    const Options& options = session.options();
    const bool documented = !failure || failure.status == kDifferent;

    QByteArray output;
    if (options.json) {
        QJsonObject document{{QStringLiteral("tool"), kToolName},
                             {QStringLiteral("format"), kJsonFormat},
                             {QStringLiteral("command"), options.command}};
        if (documented || !session.json.isEmpty()) {
            for (auto it = session.json.constBegin(); it != session.json.constEnd(); ++it)
                document.insert(it.key(), it.value());
        }
        document.insert(QStringLiteral("status"), failure.status);
        if (failure && !failure.message.isEmpty())
            document.insert(QStringLiteral("error"), failure.message);
        output = QJsonDocument(document).toJson(QJsonDocument::Indented);
    } else if (documented || !session.text.isEmpty()) {
        output = session.text.toUtf8();
    }

    if (failure && !failure.message.isEmpty()) {
        m_err = failure.message;
        if (failure.status == kUsage)
            m_err += QStringLiteral("\nTry \"%1 --help\".").arg(kToolName);
        m_err += QLatin1Char('\n');
    }

    // A file written with --output holds the complete output of a command that did its work, or stays as it
    // was; the error document of a failed command goes to standard output.
    if (!options.output.isEmpty() && documented) {
        const filesave::Outcome written = filesave::replaceFile(options.output, output);
        if (!written.saved) {
            m_err += QStringLiteral("Unable to write %1: %2\n").arg(options.output, written.error);
            m_out = output;
            return failure ? failure.status : int(kFile);
        }
        return failure.status;
    }
    m_out = output;
    return failure.status;
}

QString Commands::configuredMacroFile()
{
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QString baseDir = QFileInfo(exeDir).isWritable() && !programfolder::isSystemFolder(exeDir)
                                ? exeDir
                                : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QSettings settings(baseDir + QStringLiteral("/config/app_config.ini"), QSettings::IniFormat);
    const QString path =
        settings.value(QStringLiteral("files/macro_file"), QStringLiteral("config/macros.mcr")).toString();
    return QDir(baseDir).absoluteFilePath(path);
}

QString Commands::usageText()
{
    return QStringLiteral(
        "Usage: tarvik-cli [OPTIONS] COMMAND [ARGUMENTS]\n"
        "\n"
        "Reads and writes the registers of the 10BASE-T1S PHY behind a LAN9500 dongle by the names of the\n"
        "register map.\n"
        "\n"
        "Commands:\n"
        "  list                        the dongles present: index, connection name, driver version\n"
        "  read REG...                 read registers; prints the value and the named fields\n"
        "  write REG VALUE [--verify]  write a whole register (--verify: read it back and compare)\n"
        "  write REG.FIELD=VALUE       read-modify-write of one field; VALUE may be an option label;\n"
        "        [--verify] [--force]  a read-only field is refused unless --force\n"
        "  dump                        every register of the map with its value and fields\n"
        "  diff FILE [--all]           compare the dongle with a file written by \"dump --json\"\n"
        "  diff --defaults [--all]     compare the dongle with the map's default values\n"
        "                              (diff compares the writable fields; --all compares every bit)\n"
        "  macro list                  the macros of the macro file\n"
        "  macro run NAME              run a macro: reads compared, writes verified as the macro says\n"
        "\n"
        "REG is a register name of the map (quote names with blanks; case and _ versus blank do not\n"
        "matter), c22:ADDR (ADDR 0 to 31) or c45:MMD:ADDR. Numbers are decimal or 0x hexadecimal.\n"
        "\n"
        "Options:\n"
        "  --adapter NAME|INDEX        the dongle, by connection name or driver index; needed when\n"
        "                              several dongles are present\n"
        "  --map FILE                  the register map (default: the built-in map)\n"
        "  --macro-file FILE           the macro file (default: the application's configured one)\n"
        "  --json                      one JSON document on standard output (schema in the README)\n"
        "  --output FILE               write the output to FILE instead (only when complete)\n"
        "  -v, --verbose               log lines to standard error\n"
        "  -h, --help                  this text\n"
        "  --version                   the version\n"
        "\n"
        "Exit status: 0 success, 1 difference found (diff, a macro's comparison or read back),\n"
        "2 usage error or bad input, 3 device or driver error, 4 file error.\n");
}

}  // namespace cli
