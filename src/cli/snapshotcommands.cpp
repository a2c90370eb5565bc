// The commands "dump" and "diff": every register of the map, and a comparison with a dump or the defaults.
#include "cli/session.h"

#include "cli/dumpfile.h"
#include "cli/textformat.h"
#include "dongle/adapter.h"
#include "registers/fieldvalues.h"

#include <QFileInfo>
#include <QJsonArray>

namespace cli {

namespace {

// The clause must be tested as well, since a Clause 45 register may have the same address number
// without being one of these two.
bool isMmdAccessRegister(const RegisterRef& ref)
{
    return !ref.clause45 && (ref.address == Adapter::kMmdControl || ref.address == Adapter::kMmdAddressData);
}

// The names of the registers a whole-map read leaves out because reading them clears them.
QJsonArray skippedJson(const QStringList& names)
{
    QJsonArray array;
    for (const QString& name : names)
        array.append(name);
    return array;
}

// The text starts with "; " so that it can follow other words inside the parentheses of diff().
// dump() cuts those two characters off, so the two must change together. A count of 0 gives no
// text at all.
QString skippedText(qsizetype count)
{
    if (count == 0)
        return QString();
    return QStringLiteral("; %1 %2 that a read clears not read (--clear-on-read reads %3)")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("register") : QStringLiteral("registers"),
             count == 1 ? QStringLiteral("it") : QStringLiteral("them"));
}

}  // namespace

// Loads the map before choosing the dongle, so a bad map is refused first. Then it splits the
// registers into those to read and those a read would clear, and lets readRegisters() produce the
// main output.
Failure Session::dump()
{
    if (Failure failure = loadMap())
        return failure;
    if (Failure failure = selectAdapter())
        return failure;

    QStringList skipped;
    QList<RegisterRef> refs;
    // std::as_const keeps the loop from detaching the shared list, which would copy it.
    for (const QSharedPointer<Register>& reg : std::as_const(m_map)) {
        if (!m_options.clearOnRead && readClearsRegister(*reg))
            skipped << reg->getName();
        else
            refs << refOf(reg);
    }
    if (Failure failure = readRegisters(refs))
        return failure;
    // These keys join the ones readRegisters() has already put into the document. "skipped" is
    // present even when it is empty.
    json.insert(QStringLiteral("map"), m_mapPath);
    json.insert(QStringLiteral("skipped"), skippedJson(skipped));
    // This has to follow readRegisters(), which assigns `text` and would overwrite the note.
    // mid(2) drops the leading "; ". With --value the note is left out, so that the output stays
    // bare values, but the JSON still names the registers.
    if (!m_options.valueOnly && !skipped.isEmpty())
        text += QLatin1Char('\n') + skippedText(skipped.size()).mid(2) + QStringLiteral(": ") +
                skipped.join(QStringLiteral(", ")) + QLatin1Char('\n');
    return Failure::none();
}

// Builds the list of expected values from the map defaults or from a dump file, then reads each
// register in it that is not skipped and collects the differences. The result is kSuccess when
// nothing differs and kDifferent otherwise.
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
            // The default is masked to the same width as read() masks the actual value; otherwise
            // a default with higher bits set would differ on each run.
            expected.append({ref, reg->getName(), reg->getDefaultValue() & lowMask(ref.width())});
        }
    } else {
        source = m_options.args[0];
        // Its own output would replace the dump it compares with; any spelling of the path, or a link to it.
        const QString baseline = QFileInfo(source).canonicalFilePath();
        // canonicalFilePath() is empty for a file that does not exist. A missing dump therefore
        // skips this test and is left to readDumpFile(), and an output file still to be created
        // cannot equal the dump's path.
        if (!m_options.output.isEmpty() && !baseline.isEmpty() &&
            baseline == QFileInfo(m_options.output).canonicalFilePath())
            return usage(QStringLiteral("The option --output names the dump file %1 that \"diff\" compares with; "
                                        "choose another file")
                             .arg(source));
        if (Failure failure = readDumpFile(source, m_map, expected))
            return failure;
    }
    if (Failure failure = selectAdapter())
        return failure;

    const QString otherSide = m_options.defaults ? QStringLiteral("default") : QStringLiteral("dump");
    QJsonArray differences;
    QStringList blocks;
    QStringList skipped;
    qsizetype compared = 0;
    for (const DumpEntry& entry : std::as_const(expected)) {
        // The MMD access registers hold the last Clause 45 access, so every access of this tool changes them.
        if (isMmdAccessRegister(entry.ref))
            continue;
        // A read would clear latched events and counters: compared only when asked.
        if (!m_options.clearOnRead && entry.ref.reg && readClearsRegister(*entry.ref.reg)) {
            skipped << entry.name;
            continue;
        }
        // Counted after both skips and before the comparison, so the total includes registers that
        // turn out equal but none that were left out.
        ++compared;
        quint32 actual = 0;
        if (Failure failure = read(entry.ref, actual))
            return failure;
        // The --all option decides whether differences outside the writable fields count. An empty
        // list means the register is equal within that scope.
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
    // This key holds the scope, "all" or "writable"; the number of registers compared is under
    // "registers".
    json.insert(QStringLiteral("compared"), scopeName);
    json.insert(QStringLiteral("registers"), int(compared));
    json.insert(QStringLiteral("equal"), differences.isEmpty());
    json.insert(QStringLiteral("differences"), differences);
    json.insert(QStringLiteral("skipped"), skippedJson(skipped));

    const QString scope = (m_options.all ? QStringLiteral("every bit") : QStringLiteral("writable fields")) +
                          QStringLiteral(" compared, MMD access registers 13 and 14 skipped") +
                          skippedText(skipped.size());
    if (differences.isEmpty()) {
        text = QStringLiteral("No difference in %1 registers (%2)\n").arg(compared).arg(scope);
        return Failure::none();
    }
    // `differences` has one entry per register, however many of its fields differ, so both numbers
    // count registers.
    text = blocks.join(QLatin1Char('\n')) + QLatin1Char('\n') +
           QStringLiteral("%1 of %2 registers differ (%3)\n").arg(differences.size()).arg(compared).arg(scope);
    // Not an error, but a status other than kSuccess, so this Failure tests true although text and
    // json are complete. The message is empty because the result is already in them.
    return {kDifferent, QString()};
}

}  // namespace cli
