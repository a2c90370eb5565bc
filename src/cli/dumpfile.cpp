#include "cli/dumpfile.h"

#include "cli/commands.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

namespace cli {

namespace {

// An integral JSON number from 0 to max.
std::optional<quint32> integer(const QJsonValue& value, quint32 max)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < 0 || number > double(max) || std::floor(number) != number)
        return std::nullopt;
    return quint32(number);
}

}  // namespace

Failure readDumpFile(const QString& path, const QList<QSharedPointer<Register>>& map, QList<DumpEntry>& entries)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {kFile, QStringLiteral("Unable to open the dump file %1: %2").arg(path, file.errorString())};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return {kFile, QStringLiteral("The dump file %1 is not valid JSON (at offset %2): %3")
                           .arg(path)
                           .arg(parseError.offset)
                           .arg(parseError.errorString())};

    const QJsonObject root = document.object();
    if (!document.isObject() || root.value(QStringLiteral("tool")).toString() != QLatin1String("tarvik-cli") ||
        root.value(QStringLiteral("command")).toString() != QLatin1String("dump"))
        return {kFile, QStringLiteral("The file %1 is not a dump written by \"tarvik-cli dump --json\"").arg(path)};
    if (root.value(QStringLiteral("format")).toInt(-1) != kJsonFormat)
        return {kFile, QStringLiteral("The dump file %1 has format %2; this tool reads format %3")
                           .arg(path, root.value(QStringLiteral("format")).toVariant().toString())
                           .arg(kJsonFormat)};
    if (root.value(QStringLiteral("status")).toInt(0) != kSuccess)
        return {kFile, QStringLiteral("The dump file %1 records a failed dump: %2")
                           .arg(path, root.value(QStringLiteral("error")).toString())};
    const QJsonValue registers = root.value(QStringLiteral("registers"));
    if (!registers.isArray() || registers.toArray().isEmpty())
        return {kFile, QStringLiteral("The dump file %1 holds no registers").arg(path)};

    QList<DumpEntry> result;
    const QJsonArray array = registers.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonObject object = array.at(i).toObject();
        const QString name = object.value(QStringLiteral("name")).toString();
        const auto malformed = [&](const QString& what) {
            const QString which = name.isEmpty() ? QStringLiteral("register %1").arg(i + 1)
                                                 : QStringLiteral("register %1 (\"%2\")").arg(i + 1).arg(name);
            return Failure{kFile, QStringLiteral("The dump file %1 is malformed: %2 %3").arg(path, which, what)};
        };
        if (!array.at(i).isObject())
            return malformed(QStringLiteral("is not an object"));

        const QString access = object.value(QStringLiteral("access")).toString();
        if (access != QLatin1String("c22") && access != QLatin1String("c45"))
            return malformed(QStringLiteral("has no access \"c22\" or \"c45\""));
        RegisterRef ref;
        ref.clause45 = access == QLatin1String("c45");
        const std::optional<quint32> address =
            integer(object.value(QStringLiteral("address")), ref.clause45 ? 0xFFFF : 31);
        if (!address)
            return malformed(QStringLiteral("has no valid address"));
        ref.address = quint16(*address);
        if (ref.clause45) {
            const std::optional<quint32> selector = integer(object.value(QStringLiteral("selector")), 31);
            if (!selector)
                return malformed(QStringLiteral("has no valid selector (MMD 0 to 31)"));
            ref.selector = quint16(*selector);
        }
        ref.reg = findMapRegister(map, ref.clause45, ref.selector, ref.address);
        const std::optional<quint32> value = integer(object.value(QStringLiteral("value")), 0xFFFFFFFFu);
        if (!value)
            return malformed(QStringLiteral("has no valid value"));
        if (*value > lowMask(ref.width()))
            return malformed(QStringLiteral("has a value wider than the register (%1 bits)").arg(ref.width()));
        result.append({ref, name.isEmpty() ? ref.label() : name, *value});
    }
    entries = result;
    return Failure::none();
}

}  // namespace cli
