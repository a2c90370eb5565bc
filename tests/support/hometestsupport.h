#pragma once

// Helpers of the home screen tests: the netsh stand-in on PATH, the emulated registry, the emulator's trace.

#include "core/registry.h"
#include "emulatorprocess.h"

#include <QFile>
#include <QStringList>

namespace hometest {

// Puts the emulator's netsh stand-in first on PATH while the object lives.
class NetshOnPath
{
public:
    explicit NetshOnPath(const testsupport::EmulatorProcess& emulator)
        : m_oldPath(qgetenv("PATH"))
    {
        qputenv("PATH", QFile::encodeName(emulator.netshDir()) + ':' + m_oldPath);
    }
    ~NetshOnPath() { qputenv("PATH", m_oldPath); }
    NetshOnPath(const NetshOnPath&) = delete;
    NetshOnPath& operator=(const NetshOnPath&) = delete;

private:
    QByteArray m_oldPath;
};

// The emulated registry of one adapter.
inline QString driverGroup(int adapter)
{
    return emu::RegistryFile::driverGroup(
        QStringLiteral("{4d36e972-e325-11ce-bfc1-08002be10318}\\%1").arg(adapter + 10, 4, 10, QLatin1Char('0')));
}

inline emu::RegistryFile::IpConfig ipConfig(const testsupport::EmulatorProcess& emulator, int adapter)
{
    emu::RegistryFile registry(emulator.deviceDir() + QStringLiteral("/registry.ini"));
    const QString guid = registry.value(driverGroup(adapter), QStringLiteral("NetCfgInstanceId")).toString();
    return registry.ipConfig(guid);
}

// Turns both power-saving options of an adapter off in the driver's settings.
inline bool powerSavingOff(testsupport::EmulatorProcess& emulator, int adapter)
{
    const QString ok = QStringLiteral("ok");
    return emulator.control(QStringLiteral("registry %1 SleepPhyOnLinkDown 0").arg(adapter)) == ok &&
           emulator.control(QStringLiteral("registry %1 *SelectiveSuspend 0").arg(adapter)) == ok;
}

// Counts the trace entries of the emulator equal to `entry`.
inline int traceCount(testsupport::EmulatorProcess& emulator, const QString& entry)
{
    QString reply = emulator.control(QStringLiteral("trace"));
    if (!reply.startsWith(QLatin1String("ok")))
        return -1;
    return int(reply.mid(2).split(QLatin1Char(' '), Qt::SkipEmptyParts).count(entry));
}

}  // namespace hometest
