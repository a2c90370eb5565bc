/*
 * Runs one command line after it has been parsed. execute() sets the driver timeout, checks the
 * number of arguments and hands over to the method for the command. The command methods share the
 * steps defined here: loadMap() fills m_map, read() fetches one register from the dongle, and
 * readRegisters() turns a list of them into the json and text results. The map has to be loaded
 * before its registers can be turned into references, and a failed step is passed up as a Failure.
 */
#include "cli/session.h"

#include "base/await.h"
#include "cli/commands.h"
#include "cli/driverhint.h"
#include "cli/textformat.h"
#include "dongle/adapter.h"
#include "base/singleton.h"
#include "dongle/phyconfig.h"
#include "registers/registeraddress.h"
#include "registers/registerloader.h"

#include <QJsonArray>

namespace cli {

namespace {

// The ":/" prefix is a Qt resource path, so this map is built into the program and needs no file
// on disk.
const QString kBuiltInMap = QStringLiteral(":/register_map.dev");

}  // namespace

QJsonObject adapterJson(const AdapterInfo& adapter)
{
    // The cast picks the int constructor, as QJsonValue has none for unsigned. A default
    // QJsonValue is JSON null.
    return QJsonObject{{QStringLiteral("index"), int(adapter.index)},
                       {QStringLiteral("name"), adapter.name.isEmpty() ? QJsonValue() : QJsonValue(adapter.name)}};
}

// Call this right after the failed access: the text is whatever PhyConfig holds at that moment,
// and the driver hint is derived from the same text.
Failure deviceFailure()
{
    const QString error = Singleton<PhyConfig>::get().getErrorMessage();
    return {kDevice, kErrorTitle + QStringLiteral(": ") + error + driverHint(error)};
}

Failure Session::execute()
{
    // Set before any command runs, so that it covers all their driver calls. A timeout of 0 or
    // less in the options selects the configured one.
    Adapter::get().setCallTimeout(m_options.timeoutMs > 0 ? m_options.timeoutMs : Commands::configuredCallTimeout());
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
            return usage(QStringLiteral("\"write\" needs REG VALUE, REG.FIELD=VALUE or ADDRESS=VALUE[/MASK]"));
        // ADDRESS=VALUE[/MASK]: an address never holds a dot, which REG.FIELD=VALUE needs.
        if (count == 1 && registeraddress::isAddressText(m_options.args[0]) &&
            m_options.args[0].contains(QLatin1Char('=')) &&
            !m_options.args[0].left(m_options.args[0].indexOf(QLatin1Char('='))).contains(QLatin1Char('.')))
            return maskedWrite();
        // What remains is REG VALUE, REG.FIELD=VALUE, or a single argument that does not fit the
        // masked form. "c22:0.Name=1" belongs here because of the dot before its equals sign.
        return writeCommand();
    }
    if (command == QLatin1String("dump")) {
        if (count != 0)
            return usage(QStringLiteral("\"dump\" takes no arguments"));
        return m_options.range.isEmpty() ? dump() : dumpRange();
    }
    if (command == QLatin1String("diff")) {
        // With --defaults there must be no file argument, without it exactly one.
        if (m_options.defaults ? count != 0 : count != 1)
            return usage(QStringLiteral("\"diff\" needs either a dump file or --defaults"));
        return diff();
    }
    if (command == QLatin1String("stats")) {
        if (count != 0)
            return usage(QStringLiteral("\"stats\" takes no arguments"));
        return statsCommand();
    }
    if (command == QLatin1String("watch")) {
        if (count == 0)
            return usage(QStringLiteral("\"watch\" needs at least one register, field or stats.COUNTER"));
        return watchCommand();
    }
    if (command == QLatin1String("link")) {
        if (count != 1 || (m_options.args[0] != QLatin1String("up") && m_options.args[0] != QLatin1String("down")))
            return usage(QStringLiteral("\"link\" needs \"up\" or \"down\""));
        return linkCommand();
    }
    if (command == QLatin1String("macro list")) {
        if (count != 0)
            return usage(QStringLiteral("\"macro list\" takes no arguments"));
        return macroList();
    }
    // Any command not matched above is treated as "macro run", so a new command needs its test
    // before this point.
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
    // Either sign is enough to refuse the map: a false result, or an error text left behind by a
    // load that returned true.
    if (!loader.loadForEdition(m_mapPath, groups, registers) || !loader.errorString().isEmpty())
        return {kFile, loader.errorString()};
    if (registers.isEmpty())
        return {kFile, QStringLiteral("The register map %1 holds no registers").arg(m_mapPath)};
    // Assigned only after the checks, so a refused map never reaches m_map.
    m_map = registers;
    return Failure::none();
}

Failure Session::read(const RegisterRef& ref, quint32& value)
{
    PhyConfig& phy = Singleton<PhyConfig>::get();
    std::optional<unsigned int> result;
    // A register known to the map is read through its description; otherwise the numbers in the
    // reference choose between Clause 45 and Clause 22 access.
    if (ref.reg)
        result = await(phy.readMapRegister(*ref.reg));
    else if (ref.clause45)
        result = await(phy.readRegister45(ref.selector, ref.address));
    else
        result = await(phy.readRegister(ref.address));
    if (!result)
        return accessFailure(deviceFailure());
    // Drops bits above the register's width: for a 12-bit register, 0xF123 becomes 0x0123.
    // Comparisons can rely on this.
    value = *result & lowMask(ref.width());
    return Failure::none();
}

Failure Session::readRegisters(const QList<RegisterRef>& refs)
{
    QJsonArray registers;
    QStringList blocks;
    QList<quint32> values;
    // The values are collected in the order of `refs`, so that valueLines() can pair the two
    // lists. A failed read returns before json and text are set, and nothing partial is shown.
    for (const RegisterRef& ref : refs) {
        quint32 value = 0;
        if (Failure failure = read(ref, value))
            return failure;
        registers.append(registerJson(ref, value));
        blocks << registerText(ref, value);
        values << value;
    }
    json.insert(QStringLiteral("adapter"), adapterJson(m_adapter));
    json.insert(QStringLiteral("registers"), registers);
    text = m_options.valueOnly ? valueLines(refs, values) : blocks.join(QLatin1Char('\n'));
    return Failure::none();
}

}  // namespace cli
