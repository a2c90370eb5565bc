#include "dongle/adapterdiscoveryservice.h"

#include "base/await.h"
#include "base/logging.h"
#include "dongle/adapter.h"

#include <QDebug>

AdapterDiscoveryService::AdapterDiscoveryService(QObject* parent)
    : QObject(parent)
{
    timer.setSingleShot(false);
    connect(&timer, &QTimer::timeout, this, &AdapterDiscoveryService::poll);
}

void AdapterDiscoveryService::start(unsigned intervalMs)
{
    timer.start(static_cast<int>(intervalMs));
}

void AdapterDiscoveryService::stop()
{
    timer.stop();
}

void AdapterDiscoveryService::poll()
{
    // A driver that does not answer would otherwise collect one queued query per tick.
    if (running == 0)
        query(true);
}

void AdapterDiscoveryService::refresh()
{
    query(false);
}

void AdapterDiscoveryService::query(bool polled)
{
    const quint64 ticket = ++started;
    ++running;
    // The continuation runs on the user-interface thread, where the worker completes the list.
    Adapter::get().getDevices().then([this, ticket, polled](const std::optional<QList<unsigned int>>& indices) {
        // A poll that meets a passing failure of the driver keeps what is known: only a list the
        // driver gave tells that a dongle was unplugged.
        if (polled && !indices) {
            --running;
            return;
        }
        QMap<QString, quint32> found;
        if (indices) {
            for (unsigned int index : *indices) {
                const std::optional<QString> name = await(Adapter::get().getDeviceName(static_cast<int>(index)));
                if (name)
                    found.insert(*name, index);
                else if (polled && !adapters.key(index).isEmpty())
                    found.insert(adapters.key(index), index);
            }
        }
        --running;
        // The name queries wait in nested event loops, where a later refresh may have finished and
        // stored a newer list: an older answer must not replace it (a dongle being plugged in
        // again would vanish from the list after it was seen back).
        if (ticket < stored) {
            qCDebug(lcAdapter) << "Adapter list of an older query dropped, a newer one was stored already";
            return;
        }
        stored = ticket;
        const bool changed = found != adapters;
        adapters = found;
        if (changed) {
            qCInfo(lcAdapter).noquote() << "Adapters found:"
                                        << (found.isEmpty() ? QStringLiteral("none")
                                                            : QStringList(found.keys()).join(QStringLiteral(", ")));
            emit onAdaptersChanged();
        }
    });
}
