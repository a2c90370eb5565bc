#include "dongle/adapterdiscoveryservice.h"

#include "dongle/adapter.h"
#include "base/await.h"

AdapterDiscoveryService::AdapterDiscoveryService(QObject* parent)
    : QObject(parent)
{
    timer.setSingleShot(false);
    connect(&timer, &QTimer::timeout, this, &AdapterDiscoveryService::refresh);
}

void AdapterDiscoveryService::start(unsigned intervalMs)
{
    timer.start(static_cast<int>(intervalMs));
}

void AdapterDiscoveryService::stop()
{
    timer.stop();
}

void AdapterDiscoveryService::refresh()
{
    // The continuation runs on the user-interface thread, where the worker completes the list.
    Adapter::get().getDevices().then([this](const std::optional<QList<unsigned int>>& indices) {
        QMap<QString, quint32> found;
        if (indices) {
            for (unsigned int index : *indices) {
                const std::optional<QString> name = await(Adapter::get().getDeviceName(static_cast<int>(index)));
                if (name)
                    found.insert(*name, index);
            }
        }
        const bool changed = found != adapters;
        adapters = found;
        if (changed)
            emit onAdaptersChanged();
    });
}
