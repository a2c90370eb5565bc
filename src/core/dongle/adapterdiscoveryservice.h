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
    // Polls every `intervalMs` milliseconds until stop(); a tick is skipped while a refresh is
    // still waiting for the driver. Unlike refresh(), a poll whose list query fails changes
    // nothing, and a listed dongle whose name cannot be read keeps the name it had.
    void start(unsigned intervalMs);
    void stop();
    // Connection name -> adapter index, ordered by name.
    QMap<QString, quint32> getAdapters() const { return adapters; }
    // Refreshes are numbered as they start. The number of the last one started, and of the one
    // whose answer the map holds: a map that answers a refresh started after the moment `n =
    // lastStarted()` has lastStored() > n.
    quint64 lastStarted() const { return started; }
    quint64 lastStored() const { return stored; }

public slots:
    // Asks the driver for the present adapters and their names; returns at once. When the
    // answer differs from the stored map, stores it and emits onAdaptersChanged(). Of refreshes
    // that overlap, the one started last decides: an older answer arriving after it is dropped.
    void refresh();

signals:
    void onAdaptersChanged();

private:
    void poll();
    void query(bool polled);

    explicit AdapterDiscoveryService(QObject* parent = nullptr);
    ~AdapterDiscoveryService() override = default;

    QMap<QString, quint32> adapters;
    QTimer timer;
    quint64 started = 0;  // refreshes started so far; each one's number is its ticket
    quint64 stored = 0;   // ticket of the refresh whose answer is stored
    int running = 0;      // refreshes waiting for the driver
};
