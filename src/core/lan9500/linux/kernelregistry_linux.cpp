#include "lan9500/linux/kernelregistry_linux.h"

#include "lan9500/linux/kerneldevice_linux.h"
#include "lan9500/protocol.h"

#include "kernel/kernelport.h"

#include <QMap>
#include <QRegularExpression>

namespace lan9500::registry {

namespace {

const QString kKeyPrefix = QStringLiteral("Linux\\");

// The values come from the kernel. The one that can be changed, *SelectiveSuspend (USB autosuspend), is read
// and set through the access service, which alone may write the dongle's USB power/control file; every
// other write is dropped as Windows drops a write without administrator rights.
class KernelStore final : public Store
{
public:
    KernelStore(QMap<QString, QVariant> values, QString interface = QString())
        : values(std::move(values))
        , interface(std::move(interface))
    {}

    bool contains(const QString& name) override
    {
        askSuspend(name);
        return values.contains(name);
    }
    QVariant value(const QString& name) override
    {
        askSuspend(name);
        return values.value(name);
    }
    void setValue(const QString& name, const QVariant& value) override
    {
        const QString suspend = QString::fromLatin1(kDriverSuspend);
        if (interface.isEmpty() || name != suspend) {
            dropped = true;
            return;
        }
        const bool wanted = value.toString() == QLatin1String("1");
        bool autosuspend = false;
        if (device::kernelAutosuspend(interface.toStdString(), &wanted, autosuspend) != 0) {
            dropped = true;
            values.remove(suspend);  // not known any more
            return;
        }
        values.insert(suspend, autosuspend ? QStringLiteral("1") : QStringLiteral("0"));
        suspendAsked = true;
    }
    void sync() override {}
    ErrorCode writeError() override { return dropped ? ErrorCode::AccessDenied : ErrorCode::None; }

private:
    // USB autosuspend is asked of the service when it is first wanted; not there when the service cannot tell.
    void askSuspend(const QString& name)
    {
        const QString suspend = QString::fromLatin1(kDriverSuspend);
        if (suspendAsked || interface.isEmpty() || name != suspend)
            return;
        suspendAsked = true;
        bool autosuspend = false;
        if (device::kernelAutosuspend(interface.toStdString(), nullptr, autosuspend) == 0)
            values.insert(suspend, autosuspend ? QStringLiteral("1") : QStringLiteral("0"));
    }

    QMap<QString, QVariant> values;
    QString interface;  // of a driver key; empty for a connection's key
    bool suspendAsked = false;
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

}  // namespace

std::unique_ptr<Store> openKernelStore(const QString& path)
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
        // USB autosuspend, the nearest thing to the driver's selective suspend, is asked when it is wanted.
        return std::make_unique<KernelStore>(values, interface);
    }
    interface = interfaceOf(path, networkPath);
    if (!interface.isEmpty() && path.endsWith(QLatin1String("\\Connection"))) {
        values.insert(QString::fromLatin1(kNetworkName), interface);
        return std::make_unique<KernelStore>(values);
    }
    return nullptr;
}

}  // namespace lan9500::registry
