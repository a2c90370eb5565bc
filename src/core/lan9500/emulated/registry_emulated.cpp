#include "lan9500/registry.h"

#include "lan9500/emulated/devicefile_emulated.h"
#ifdef TARVIK_KERNEL_DONGLES
#include "lan9500/linux/kernelregistry_linux.h"
#endif

#include <QFile>
#include <QSettings>

namespace lan9500::registry {

namespace {

// The emulated registry: one INI file in the device directory, a registry path becoming the
// group path with '/' for '\'. While "registry.noadmin" exists, writes are dropped without a
// word, as Windows does for a program without administrator rights.
class EmulatedStore final : public Store
{
public:
    EmulatedStore(const QString& directory, const QString& path)
        : directory(directory)
        , settings(directory + QLatin1Char('/') + QLatin1String(device::kRegistryFileName), QSettings::IniFormat)
    {
        QString group = path;
        group.replace(QLatin1Char('\\'), QLatin1Char('/'));
        settings.beginGroup(group);
    }

    bool contains(const QString& name) override { return settings.contains(name); }
    QVariant value(const QString& name) override { return settings.value(name); }

    void setValue(const QString& name, const QVariant& value) override
    {
        if (QFile::exists(directory + QLatin1Char('/') + QLatin1String(device::kNoAdminFileName))) {
            // Windows drops the write as well and reports it as refused access.
            dropped = true;
            return;
        }
        settings.setValue(name, value);
        settings.sync();
    }

    void sync() override { settings.sync(); }

    ErrorCode writeError() override
    {
        if (dropped)
            return ErrorCode::AccessDenied;
        return errorCodeFromSettingsStatus(settings.status());
    }

private:
    QString directory;
    QSettings settings;
    bool dropped = false;
};

}  // namespace

std::unique_ptr<Store> open(const QString& path)
{
#ifdef TARVIK_KERNEL_DONGLES
    if (std::unique_ptr<Store> kernelStore = openKernelStore(path))
        return kernelStore;
#endif
    return std::make_unique<EmulatedStore>(QString::fromStdString(device::deviceDirectory()), path);
}

}  // namespace lan9500::registry
