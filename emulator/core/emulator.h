#pragma once

#include "core/driver.h"
#include "core/registry.h"

#include <QObject>
#include <QString>

namespace emu {

// State of one running emulator besides its sockets: the driver with its adapters, the emulated
// registry, the netsh behaviour and the handling of control lines.
class Emulator : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Emulator)
public:
    struct AdapterSetup
    {
        int index;
        QString name;
    };

    // How long an adapter stays away after netsh enabled it again.
    static constexpr int kReplugDelayMs = 800;

    Emulator(const QString& deviceDir, PhyModel::Clock clock = {}, QObject* parent = nullptr);

    // Writes the registry afresh and adds the adapters.
    void setUp(const QList<AdapterSetup>& adapters);

    Driver& driver() { return driver_; }
    RegistryFile& registry() { return registry_; }
    const QString& deviceDir() const { return deviceDir_; }

    // One control line; returns the answer line ("ok[ VALUE]" or "error TEXT"). Sets quitRequested on quit.
    QString handleControl(const QString& line);
    bool quitRequested() const { return quitRequested_; }

    // Unplug and plug in again as netsh admin=disabled / admin=enabled do.
    void disableAdapter(EmulatedAdapter& adapter);
    void enableAdapter(EmulatedAdapter& adapter);

    // Driver options as the running driver applied them at its last start.
    QString effectiveOption(int index, const QString& name) const;

signals:
    void quitRequestedChanged();

private:
    QString addAdapter(int index, const QString& name);
    void replugged(int index);
    void applyOptions(const EmulatedAdapter& adapter);
    QString netshState() const;

    QString deviceDir_;
    PhyModel::Clock clock_;
    Driver driver_;
    RegistryFile registry_;
    bool quitRequested_ = false;
    bool powersaveReset_ = false;
    bool netshGerman_ = false;
    bool netshHang_ = false;
    QMap<int, QMap<QString, QString>> effective_;
    QMap<int, int> pendingReplug_;  // index -> generation of the pending re-plug
    int replugGeneration_ = 0;
};

}  // namespace emu
