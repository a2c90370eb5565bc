/*
 * Turns register values into a JSON dump document and reads such a document back into entries. On
 * the way out, registerObject() describes one register with its fields and document() wraps the
 * collected objects with the data that identifies the dump. On the way in, readFile() checks that
 * identifying data first, then each register in array order, and pairs it with the map through
 * findRegister(). Both directions take the width from registerWidth(), so the bound a value is
 * checked against is the width the writer states for the same map. No state is kept between calls.
 */
#include "registers/registerdump.h"

#include "dongle/phyconfig.h"
#include "registers/fieldvalues.h"
#include "registers/registertypes.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace registerdump {

namespace {

// Shifting a 32-bit number by 32 is undefined, so full width has its own case. A length of 5 gives
// (1 << 5) - 1 = 0x1F.
quint32 lowMask(int length)
{
    return length <= 0 ? 0 : length >= 32 ? 0xFFFFFFFFu : (quint32(1) << length) - 1;
}

// One hex digit per started group of four bits, at least one: 16 bits give 4 digits, 5 bits give
// 2. The width only pads with zeros; a larger value is not cut.
QString hexText(quint32 value, int bits)
{
    return QStringLiteral("0x%1").arg(value, std::max(1, (bits + 3) / 4), 16, QLatin1Char('0'));
}

QString accessText(const RegisterSegment& field)
{
    const auto type = getAccessTypes().constFind(field.getAccessType());
    return type != getAccessTypes().constEnd() ? type->shortName : QStringLiteral("?");
}

// An integral JSON number from 0 to max.
std::optional<quint32> integer(const QJsonValue& value, quint32 max)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is checked before the cast, as converting a double that does not fit an unsigned
    // integer is undefined. A fraction such as 20.5 differs from its floor and is refused.
    if (!std::isfinite(number) || number < 0 || number > double(max) || std::floor(number) != number)
        return std::nullopt;
    return quint32(number);
}

// T appears in no parameter, so callers have to name it. Returning the empty optional from here
// lets a failed check set the message and leave in one statement; a null error pointer just drops
// the message.
template <typename T>
std::optional<T> refuse(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return std::nullopt;
}

}  // namespace

int registerWidth(const QSharedPointer<Register>& reg)
{
    return reg ? std::min<int>(reg->getWidth(), 16) : 16;
}

QJsonObject registerObject(const QSharedPointer<Register>& reg, const RegisterAddress& address, quint32 value)
{
    const int width = registerWidth(reg);
    QJsonObject object;
    // Without a map register the key stays, with a JSON null, while "group" is left out
    // altogether.
    object.insert(QStringLiteral("name"), reg ? QJsonValue(reg->getName()) : QJsonValue());
    if (reg)
        object.insert(QStringLiteral("group"), reg->getGroup());
    object.insert(QStringLiteral("access"), address.clause45 ? QStringLiteral("c45") : QStringLiteral("c22"));
    if (address.clause45)
        object.insert(QStringLiteral("selector"), address.mmd);
    object.insert(QStringLiteral("address"), address.address);
    object.insert(QStringLiteral("width"), width);
    // QJsonValue has no constructor for quint32, and int could not hold values from 0x80000000 on.
    object.insert(QStringLiteral("value"), qint64(value));
    object.insert(QStringLiteral("hex"), hexText(value, width));
    QJsonArray fields;
    if (reg) {
        for (const RegisterSegment& field : reg->getSegments()) {
            // A shift by 32 or more is undefined, so a field starting there reads as 0. For a
            // field of length 2 at low bit 6, the value 0x0080 gives (0x80 >> 6) & 3 = 2.
            const quint32 v = field.getLowBit() >= 32 ? 0 : (value >> field.getLowBit()) & lowMask(field.getLength());
            QJsonObject entry{{QStringLiteral("name"), field.getName()},
                              {QStringLiteral("high"), field.getHighBit()},
                              {QStringLiteral("low"), field.getLowBit()},
                              {QStringLiteral("access"), accessText(field)},
                              {QStringLiteral("value"), qint64(v)}};
            const QString option = valueName(field, v);
            if (!option.isEmpty())
                entry.insert(QStringLiteral("option"), option);
            if (field.getEffect() != FieldEffect::None)
                entry.insert(QStringLiteral("kind"), fieldvalues::effectText(field.getEffect()));
            fields.append(entry);
        }
    }
    // Inserted even without a map register, then as an empty array.
    object.insert(QStringLiteral("fields"), fields);
    if (reg && readClearsRegister(*reg))
        object.insert(QStringLiteral("clearOnRead"), true);
    return object;
}

QJsonObject document(const QString& mapPath, int adapterIndex, const QString& adapterName, const QJsonArray& registers,
                     const QStringList& skipped)
{
    QJsonArray skippedNames;
    for (const QString& name : skipped)
        skippedNames.append(name);
    return QJsonObject{
        {QStringLiteral("tool"), kTool},
        {QStringLiteral("format"), kFormat},
        {QStringLiteral("command"), QStringLiteral("dump")},
        {QStringLiteral("status"), 0},
        {QStringLiteral("map"), mapPath},
        {QStringLiteral("adapter"),
         QJsonObject{{QStringLiteral("index"), adapterIndex},
                     {QStringLiteral("name"), adapterName.isEmpty() ? QJsonValue() : QJsonValue(adapterName)}}},
        {QStringLiteral("registers"), registers},
        {QStringLiteral("skipped"), skippedNames},
    };
}

// Linear search in map order: the first match wins when several registers share an address.
// readFile() runs it once per entry.
QSharedPointer<Register> findRegister(const QList<QSharedPointer<Register>>& map, const RegisterAddress& address)
{
    for (const QSharedPointer<Register>& reg : map) {
        if (reg && PhyConfig::isMapRegister(*reg, address.selector(), address.address))
            return reg;
    }
    return {};
}

// All or nothing: the first bad register discards the entries read so far. Entries keep the order
// of the file, and an address listed twice yields two of them. The error text is written only on
// refusal.
std::optional<QList<Entry>> readFile(const QString& path, const QList<QSharedPointer<Register>>& map, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse<QList<Entry>>(
            error, QStringLiteral("Unable to open the dump file %1: %2").arg(path, file.errorString()));
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return refuse<QList<Entry>>(error, QStringLiteral("The dump file %1 is not valid JSON (at offset %2): %3")
                                               .arg(path)
                                               .arg(parseError.offset)
                                               .arg(parseError.errorString()));

    // object() is empty when the top level is an array, hence the isObject() check beside the key
    // checks.
    const QJsonObject root = json.object();
    if (!json.isObject() || root.value(QStringLiteral("tool")).toString() != kTool ||
        root.value(QStringLiteral("command")).toString() != QLatin1String("dump"))
        return refuse<QList<Entry>>(
            error, QStringLiteral("The file %1 is not a dump written by \"tarvik-cli dump --json\"").arg(path));
    // The default -1 makes a missing or non-numeric format fail the comparison too.
    if (root.value(QStringLiteral("format")).toInt(-1) != kFormat)
        return refuse<QList<Entry>>(error, QStringLiteral("The dump file %1 has format %2; this tool reads format %3")
                                               .arg(path, root.value(QStringLiteral("format")).toVariant().toString())
                                               .arg(kFormat));
    // A missing status counts as 0 and passes.
    if (root.value(QStringLiteral("status")).toInt(0) != 0)
        return refuse<QList<Entry>>(error, QStringLiteral("The dump file %1 records a failed dump: %2")
                                               .arg(path, root.value(QStringLiteral("error")).toString()));
    const QJsonValue registers = root.value(QStringLiteral("registers"));
    if (!registers.isArray() || registers.toArray().isEmpty())
        return refuse<QList<Entry>>(error, QStringLiteral("The dump file %1 holds no registers").arg(path));

    QList<Entry> result;
    const QJsonArray array = registers.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        // Something other than an object becomes an empty one here, so the name is empty and the
        // refusal below can still identify the entry by its position.
        const QJsonObject object = array.at(i).toObject();
        const QString name = object.value(QStringLiteral("name")).toString();
        const auto malformed = [&](const QString& what) {
            // Positions count from 1. The name is filled in last, so a "%" in it is not taken for
            // a place holder.
            const QString which = name.isEmpty() ? QStringLiteral("register %1").arg(i + 1)
                                                 : QStringLiteral("register %1 (\"%2\")").arg(i + 1).arg(name);
            return refuse<QList<Entry>>(error,
                                        QStringLiteral("The dump file %1 is malformed: %2 %3").arg(path, which, what));
        };
        if (!array.at(i).isObject())
            return malformed(QStringLiteral("is not an object"));

        const QString access = object.value(QStringLiteral("access")).toString();
        if (access != QLatin1String("c22") && access != QLatin1String("c45"))
            return malformed(QStringLiteral("has no access \"c22\" or \"c45\""));
        Entry entry;
        entry.address.clause45 = access == QLatin1String("c45");
        // The access kind has to be known first, as it sets the limit: 31 for Clause 22, 0xFFFF
        // for Clause 45.
        const std::optional<quint32> address =
            integer(object.value(QStringLiteral("address")), entry.address.clause45 ? 0xFFFF : 31);
        if (!address)
            return malformed(QStringLiteral("has no valid address"));
        entry.address.address = quint16(*address);
        if (entry.address.clause45) {
            const std::optional<quint32> selector = integer(object.value(QStringLiteral("selector")), 31);
            if (!selector)
                return malformed(QStringLiteral("has no valid selector (MMD 0 to 31)"));
            entry.address.mmd = quint16(*selector);
        }
        // Needs the complete address including the MMD, and comes before the value check because
        // the register found decides the permitted width.
        entry.reg = findRegister(map, entry.address);
        // Read with the full 32-bit limit, so that a value too wide for its register gets the more
        // precise message below.
        const std::optional<quint32> value = integer(object.value(QStringLiteral("value")), 0xFFFFFFFFu);
        if (!value)
            return malformed(QStringLiteral("has no valid value"));
        const int width = registerWidth(entry.reg);
        // For a register 8 bits wide the mask is 0xFF: 255 passes, 256 is refused.
        if (*value > lowMask(width))
            return malformed(QStringLiteral("has a value wider than the register (%1 bits)").arg(width));
        entry.value = *value;
        entry.name = !name.isEmpty() ? name : entry.reg ? entry.reg->getName() : entry.address.text();
        result.append(entry);
    }
    return result;
}

}  // namespace registerdump
