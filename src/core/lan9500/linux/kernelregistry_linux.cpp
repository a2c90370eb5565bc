#include "lan9500/linux/kernelregistry_linux.h"

#include "lan9500/protocol.h"

#include "kernel/kernelport.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>

namespace lan9500::registry {

namespace {

const QString kKeyPrefix = QStringLiteral("Linux\\");

// Nothing is written: the values come from the kernel, and the one that could be changed (USB
// autosuspend) belongs to root.
class KernelStore final : public Store
{
public:
    explicit KernelStore(QMap<QString, QVariant> values)
        : values(std::move(values))
    {}

    bool contains(const QString& name) override { return values.contains(name); }
    QVariant value(const QString& name) override { return values.value(name); }
    void setValue(const QString&, const QVariant&) override { dropped = true; }
    void sync() override {}
    ErrorCode writeError() override { return dropped ? ErrorCode::AccessDenied : ErrorCode::None; }

private:
    QMap<QString, QVariant> values;
    bool dropped = false;
};

// The interface named by the path's "Linux\<interface>" part; empty when there is none.
QString interfaceOf(const QString& path, const QString& after)
{
    if (!path.startsWith(after, Qt::CaseInsensitive))
        return QString();
    const QString rest = path.mid(after.size());
    static const QRegularExpression key(QStringLiteral("^Linux\\\\([A-Za-z0-9_.:-]{1,15})(\\\\Connection)?$"));
    const QRegularExpressionMatch match = key.match(rest);
    const QString name = match.captured(1);
    if (!match.hasMatch() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return name;
}

QString firstLine(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(in.readLine()).trimmed();
}

}  // namespace

std::unique_ptr<Store> openKernelStore(const QString& path, const QString& sysfs)
{
    const QString driverPath = QString::fromLatin1(kRegistryDriver).arg(QString());
    const QString networkPath = QString::fromLatin1(kRegistryNetwork).section(QStringLiteral("%1"), 0, 0);
    QMap<QString, QVariant> values;

    QString interface = interfaceOf(path, driverPath);
    if (!interface.isEmpty() && !path.endsWith(QLatin1String("\\Connection"))) {
        kernel::SystemKernel port;
        kernel::DriverInfo info;
        const bool known = port.driverInfo(interface.toStdString(), info) == 0;
        values.insert(QString::fromLatin1(kDriverDescription),
                      known ? QStringLiteral("%1 (Linux kernel driver)").arg(QString::fromStdString(info.driver))
                            : QStringLiteral("Linux kernel driver"));
        if (known)
            values.insert(QString::fromLatin1(kDriverVersion), QString::fromStdString(info.version));
        values.insert(QStringLiteral("ProviderName"), QStringLiteral("Linux kernel"));
        values.insert(QString::fromLatin1(kDriverNetCfg), kKeyPrefix + interface);
        // USB autosuspend is the nearest thing to the driver's selective suspend.
        const QString control =
            firstLine(sysfs + QStringLiteral("/class/net/") + interface + QStringLiteral("/device/../power/control"));
        if (control == QLatin1String("auto") || control == QLatin1String("on"))
            values.insert(QString::fromLatin1(kDriverSuspend),
                          control == QLatin1String("auto") ? QStringLiteral("1") : QStringLiteral("0"));
        return std::make_unique<KernelStore>(values);
    }
    interface = interfaceOf(path, networkPath);
    if (!interface.isEmpty() && path.endsWith(QLatin1String("\\Connection"))) {
        values.insert(QString::fromLatin1(kNetworkName), interface);
        return std::make_unique<KernelStore>(values);
    }
    return nullptr;
}

}  // namespace lan9500::registry
