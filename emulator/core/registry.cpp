/*
 * Keeps an adapter's registry values in an INI file through QSettings. Three helpers turn a driver
 * key or a GUID into a group path, and the readers and writers then work inside such a group. Each
 * read or write builds its own QSettings on path_, so no values are held in this class between
 * calls, and the writers end with sync() to put the change in the file at once. installAdapter
 * fills three groups for one adapter; setDhcp and setStatic later rewrite the address values in
 * the interface group, and ipConfig reads them back.
 */
#include "core/registry.h"

#include "core/adapter.h"

#include <QFile>
#include <QHostAddress>
#include <QSettings>

namespace emu {

// QSettings separates groups with a slash, so a key such as {GUID}\0007 becomes
// kClassRoot/{GUID}/0007, two nested levels.
QString RegistryFile::driverGroup(const QString& driverKey)
{
    QString key = driverKey;
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QString::fromLatin1(kClassRoot) + QLatin1Char('/') + key;
}

// The GUID goes into the path unchanged, so writers and readers must pass the same spelling,
// braces included.
QString RegistryFile::connectionGroup(const QString& guid)
{
    return QString::fromLatin1(kNetworkRoot) + QLatin1Char('/') + guid + QStringLiteral("/Connection");
}

QString RegistryFile::interfaceGroup(const QString& guid)
{
    return QString::fromLatin1(kInterfacesRoot) + QLatin1Char('/') + guid;
}

// A file that is not there is no error, and the next write creates it again.
void RegistryFile::clear()
{
    QFile::remove(path_);
}

void RegistryFile::installAdapter(const EmulatedAdapter& adapter)
{
    const auto& v = EmulatedAdapter::kDriverVersion;
    const QString version = QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
    QSettings settings(path_, QSettings::IniFormat);
    settings.beginGroup(driverGroup(adapter.driverKey()));
    // With an empty name, remove() deletes all keys of the current group, so nothing from an
    // earlier installation under this driver key survives.
    settings.remove(QString());
    settings.setValue(QString::fromLatin1(lan9500::kDriverDescription),
                      QStringLiteral("LAN9500 USB 2.0 to 10BASE-T1S Ethernet Adapter"));
    settings.setValue(QString::fromLatin1(lan9500::kDriverVersion), version);
    settings.setValue(QStringLiteral("ProviderName"), QStringLiteral("Tarvik Emulated Devices"));
    settings.setValue(QStringLiteral("DriverDate"), QStringLiteral("6-12-2024"));
    // Keeps the names distinct: adapter 0 gets oem42.inf, adapter 1 gets oem43.inf.
    settings.setValue(QStringLiteral("InfPath"), QStringLiteral("oem%1.inf").arg(42 + adapter.index()));
    settings.setValue(QString::fromLatin1(kSelectiveSuspend), QStringLiteral("1"));
    settings.setValue(QStringLiteral("*SSIdleTimeout"), QStringLiteral("5"));
    settings.setValue(QString::fromLatin1(kSleepPhy), QStringLiteral("1"));
    // Links the driver's group to the other two, whose paths are built from this GUID.
    settings.setValue(QString::fromLatin1(lan9500::kDriverNetCfg), adapter.guid());
    settings.endGroup();

    settings.beginGroup(connectionGroup(adapter.guid()));
    settings.remove(QString());
    settings.setValue(QString::fromLatin1(lan9500::kNetworkName), adapter.name());
    settings.endGroup();

    settings.beginGroup(interfaceGroup(adapter.guid()));
    settings.remove(QString());
    if (adapter.index() % 2 == 0) {
        settings.setValue(QStringLiteral("EnableDHCP"), QStringLiteral("1"));
        settings.setValue(QStringLiteral("IPAddress"), QStringList{QStringLiteral("0.0.0.0")});
        settings.setValue(QStringLiteral("SubnetMask"), QStringList{QStringLiteral("0.0.0.0")});
    } else {
        settings.setValue(QStringLiteral("EnableDHCP"), QStringLiteral("0"));
        settings.setValue(QStringLiteral("IPAddress"),
                          QStringList{QStringLiteral("192.168.%1.5").arg(10 + adapter.index())});
        settings.setValue(QStringLiteral("SubnetMask"), QStringList{QStringLiteral("255.255.255.0")});
    }
    settings.endGroup();
    settings.sync();
}

// Changes one value and leaves the rest of the connection group alone, unlike installAdapter,
// which empties the group first.
void RegistryFile::setConnectionName(const EmulatedAdapter& adapter)
{
    setValue(connectionGroup(adapter.guid()), QStringLiteral("Name"), adapter.name());
}

// A missing value comes back as an invalid QVariant; contains() tells whether it is there.
QVariant RegistryFile::value(const QString& group, const QString& name) const
{
    QSettings settings(path_, QSettings::IniFormat);
    settings.beginGroup(group);
    return settings.value(name);
}

bool RegistryFile::contains(const QString& group, const QString& name) const
{
    QSettings settings(path_, QSettings::IniFormat);
    settings.beginGroup(group);
    return settings.contains(name);
}

void RegistryFile::setValue(const QString& group, const QString& name, const QVariant& value)
{
    QSettings settings(path_, QSettings::IniFormat);
    settings.beginGroup(group);
    settings.setValue(name, value);
    settings.endGroup();
    settings.sync();
}

// An empty name would delete the whole group, as installAdapter uses it.
void RegistryFile::remove(const QString& group, const QString& name)
{
    QSettings settings(path_, QSettings::IniFormat);
    settings.beginGroup(group);
    settings.remove(name);
    settings.endGroup();
    settings.sync();
}

RegistryFile::IpConfig RegistryFile::ipConfig(const QString& guid) const
{
    QSettings settings(path_, QSettings::IniFormat);
    settings.beginGroup(interfaceGroup(guid));
    IpConfig config;
    // A missing EnableDHCP counts as DHCP on, while a text that is not a number converts to 0 and
    // counts as off.
    config.dhcp = settings.value(QStringLiteral("EnableDHCP"), QStringLiteral("1")).toInt() != 0;
    auto firstAddress = [&settings](const QString& name) {
        for (const QString& item : settings.value(name).toStringList()) {
            const QHostAddress address(item.trimmed());
            if (!address.isNull() && address != QHostAddress(QHostAddress::AnyIPv4))
                return address.toString();
        }
        return QString();
    };
    config.address = firstAddress(QStringLiteral("IPAddress"));
    config.mask = firstAddress(QStringLiteral("SubnetMask"));
    return config;
}

// Overwrites a former static address and mask with the placeholders, so ipConfig then returns both
// as empty.
void RegistryFile::setDhcp(const QString& guid)
{
    QSettings settings(path_, QSettings::IniFormat);
    settings.beginGroup(interfaceGroup(guid));
    settings.setValue(QStringLiteral("EnableDHCP"), QStringLiteral("1"));
    settings.setValue(QStringLiteral("IPAddress"), QStringList{QStringLiteral("0.0.0.0")});
    settings.setValue(QStringLiteral("SubnetMask"), QStringList{QStringLiteral("0.0.0.0")});
    settings.endGroup();
    settings.sync();
}

// Stores the texts as given, so the caller validates them first. The one-item lists replace
// whatever longer lists were there.
void RegistryFile::setStatic(const QString& guid, const QString& address, const QString& mask)
{
    QSettings settings(path_, QSettings::IniFormat);
    settings.beginGroup(interfaceGroup(guid));
    settings.setValue(QStringLiteral("EnableDHCP"), QStringLiteral("0"));
    settings.setValue(QStringLiteral("IPAddress"), QStringList{address});
    settings.setValue(QStringLiteral("SubnetMask"), QStringList{mask});
    settings.endGroup();
    settings.sync();
}

}  // namespace emu
