// Finding the dongle a command works with, and the command "list".
#include "cli/session.h"

#include "base/await.h"
#include "cli/textformat.h"
#include "dongle/adapter.h"

#include <QJsonArray>

#include <optional>

namespace cli {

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

}  // namespace cli
