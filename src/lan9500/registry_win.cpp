/*
 * Backs the registry store with QSettings in its native format, which on Windows is the system
 * registry.
 */
#include "lan9500/registry.h"

#include <QSettings>

namespace lan9500::registry {

namespace {

class NativeStore final : public Store
{
public:
    explicit NativeStore(const QString& path)
        : settings(path, QSettings::NativeFormat)
    {}

    bool contains(const QString& name) override { return settings.contains(name); }
    QVariant value(const QString& name) override { return settings.value(name); }
    void setValue(const QString& name, const QVariant& value) override { settings.setValue(name, value); }
    void sync() override { settings.sync(); }

    // setValue() returns nothing, so a refused write shows only here, as the status of the whole
    // store and not of one value. Call sync() first, since QSettings may delay work.
    ErrorCode writeError() override
    {
        switch (settings.status()) {
        case QSettings::NoError:
            return ErrorCode::None;
        case QSettings::AccessError:
            return ErrorCode::AccessDenied;
        // Leaves the switch, so it ends as Other.
        case QSettings::FormatError:
            break;
        }
        return ErrorCode::Other;
    }

private:
    QSettings settings;
};

}  // namespace

std::unique_ptr<Store> open(const QString& path)
{
    return std::make_unique<NativeStore>(path);
}

}  // namespace lan9500::registry
