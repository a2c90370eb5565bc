#pragma once

#include "base/singleton.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

// Keeps the dongles that the driver reports, by the name of their network connection, and
// announces when that list changes.
class AdapterDiscoveryService : public QObject, public Singleton<AdapterDiscoveryService>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AdapterDiscoveryService)
    friend class Singleton<AdapterDiscoveryService>;

public:
    // Polls with refresh() every `intervalMs` milliseconds until stop().
    void start(unsigned intervalMs);
    void stop();
    // Connection name -> adapter index, ordered by name.
    QMap<QString, quint32> getAdapters() const { return adapters; }

public slots:
    // Asks the driver for the present adapters and their names; returns at once. When the
    // answer differs from the stored map, stores it and emits onAdaptersChanged().
    void refresh();

signals:
    void onAdaptersChanged();

private:
    explicit AdapterDiscoveryService(QObject* parent = nullptr);
    ~AdapterDiscoveryService() override = default;

    QMap<QString, quint32> adapters;
    QTimer timer;
};
