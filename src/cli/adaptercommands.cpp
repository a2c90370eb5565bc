// Finding the dongle a command works with, and the command "list".
#include "cli/session.h"

#include "base/await.h"
#include "cli/textformat.h"
#include "dongle/adapter.h"
#include "lan9500/protocol.h"

#include <QJsonArray>

#include <optional>

namespace cli {

namespace {

// 0 "Ethernet 2", 3 "Lab Segment"
QString adapterNames(const QList<AdapterInfo>& adapters)
{
    QStringList names;
    for (const AdapterInfo& info : adapters)
        names << QStringLiteral("%1 \"%2\"").arg(info.index).arg(info.name);
    return names.join(QStringLiteral(", "));
}

Failure noAdapterCalled(const QString& wanted, const QList<AdapterInfo>& present)
{
    if (present.isEmpty())
        return {kDevice, QStringLiteral("No dongle is present")};
    return usage(QStringLiteral("No dongle named or numbered \"%1\" is present; the dongles present: %2")
                     .arg(wanted, adapterNames(present)));
}

}  // namespace

// The dongles present, by index, with the names of their connections. As in the adapter list of the
// application, a dongle whose connection name cannot be read is left out.
Failure Session::presentAdapters(QList<AdapterInfo>& adapters, QList<unsigned>* indices)
{
    Adapter& adapter = Adapter::get();
    const std::optional<QList<unsigned int>> found = await(adapter.getDevices());
    if (!found)
        return deviceFailure();
    if (indices)
        *indices = *found;
    for (unsigned int index : *found) {
        const std::optional<QString> name = await(adapter.getDeviceName(int(index)));
        if (name)
            adapters.append({index, *name});
    }
    return Failure::none();
}

// A number that can be a driver index addresses that dongle at once: looking the dongles up costs exchanges of
// their own (the list, then the name of each). The driver refuses an index that no dongle has as it refuses any
// failed access, so such an index is told apart only when an access failed (accessFailure()). Anything else is
// a connection name, exactly, else ignoring case (as Windows compares them).
Failure Session::selectAdapter()
{
    const QString& wanted = m_options.adapter;
    const std::optional<quint32> index = parseNumber(wanted);
    if (index && *index < quint32(lan9500::protocol::kMaxAdapters)) {
        m_adapter = {*index, QString()};
        m_adapterUnchecked = true;
        Adapter::get().selectDevice(*index, m_verbose);
        return Failure::none();
    }

    QList<AdapterInfo> adapters;
    if (Failure failure = presentAdapters(adapters))
        return failure;
    if (adapters.isEmpty())
        return {kDevice, QStringLiteral("No dongle is present")};

    std::optional<AdapterInfo> chosen;
    if (wanted.isEmpty()) {
        if (adapters.size() > 1)
            return usage(QStringLiteral("Several dongles are present (%1); choose one with --adapter NAME|INDEX")
                             .arg(adapterNames(adapters)));
        chosen = adapters.first();
    } else {
        for (const AdapterInfo& info : adapters) {
            if (info.name == wanted)
                chosen = info;
        }
        for (const AdapterInfo& info : adapters) {
            if (!chosen && info.name.compare(wanted, Qt::CaseInsensitive) == 0)
                chosen = info;
        }
        if (!chosen)
            return noAdapterCalled(wanted, adapters);
    }
    m_adapter = *chosen;
    Adapter::get().selectDevice(m_adapter.index, m_verbose);
    return Failure::none();
}

Failure Session::accessFailure(const Failure& failure)
{
    if (!m_adapterUnchecked)
        return failure;
    m_adapterUnchecked = false;
    QList<AdapterInfo> adapters;
    QList<unsigned> indices;
    // When the dongles cannot be listed either, the access's own reason stands.
    if (presentAdapters(adapters, &indices) || indices.contains(m_adapter.index))
        return failure;
    return noAdapterCalled(m_options.adapter, adapters);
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
        adapter.selectDevice(info.index, m_verbose);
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
