#pragma once

#include "lan9500/protocol.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace emu {

class EmulatedAdapter;

// The emulated registry: an INI file in the device directory. A registry path becomes the INI group path
// with every backslash replaced by a slash; values are texts, multi-string values text lists. The app
// touches the same file, so every access opens it anew and every write is synced at once.
class RegistryFile
{
public:
    static constexpr char kClassRoot[] = "HKLM/SYSTEM/CurrentControlSet/Control/Class";
    static constexpr char kNetworkRoot[] =
        "HKLM/SYSTEM/CurrentControlSet/Control/Network/{4D36E972-E325-11CE-BFC1-08002BE10318}";
    static constexpr char kInterfacesRoot[] = "HKLM/SYSTEM/CurrentControlSet/Services/Tcpip/Parameters/Interfaces";

    // The driver's value names, as the program reads them.
    static constexpr const char* kSleepPhy = lan9500::kDriverSleepPhy;
    static constexpr const char* kSelectiveSuspend = lan9500::kDriverSuspend;

    explicit RegistryFile(const QString& path)
        : path_(path)
    {}
    const QString& path() const { return path_; }

    static QString driverGroup(const QString& driverKey);
    static QString connectionGroup(const QString& guid);
    static QString interfaceGroup(const QString& guid);

    // Removes the file and starts empty.
    void clear();
    // Writes every value of a freshly installed adapter (power saving on); keeps nothing of before.
    void installAdapter(const EmulatedAdapter& adapter);
    void setConnectionName(const EmulatedAdapter& adapter);

    QVariant value(const QString& group, const QString& name) const;
    bool contains(const QString& group, const QString& name) const;
    void setValue(const QString& group, const QString& name, const QVariant& value);
    void remove(const QString& group, const QString& name);

    // IPv4 configuration of an interface.
    struct IpConfig
    {
        bool dhcp = true;
        QString address;  // first usable address of IPAddress, empty when none
        QString mask;
    };
    IpConfig ipConfig(const QString& guid) const;
    void setDhcp(const QString& guid);
    void setStatic(const QString& guid, const QString& address, const QString& mask);

private:
    QString path_;
};

}  // namespace emu
