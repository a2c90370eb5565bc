#pragma once

// Platform seam of the driver's registry settings: a settings store at a registry path below
// HKEY_LOCAL_MACHINE. On Windows it is the registry itself; elsewhere the emulated registry
// file in the device directory.

#include "base/errorcode.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

namespace lan9500::registry {

class Store
{
public:
    virtual ~Store() = default;
    virtual bool contains(const QString& name) = 0;
    virtual QVariant value(const QString& name) = 0;
    virtual void setValue(const QString& name, const QVariant& value) = 0;
    // Writes pending changes and picks up changes made by others.
    virtual void sync() = 0;
    // Kind of the failure of the last write or sync; None when the system reported none.
    virtual ErrorCode writeError() = 0;
};

// The error kind of a settings store's status after a write.
inline ErrorCode errorCodeFromSettingsStatus(QSettings::Status status)
{
    switch (status) {
    case QSettings::NoError:
        return ErrorCode::None;
    case QSettings::AccessError:
        return ErrorCode::AccessDenied;
    case QSettings::FormatError:
        break;
    }
    return ErrorCode::Other;
}

// Opens the store at a path such as "HKLM\SYSTEM\CurrentControlSet\Control\Class\<key>".
std::unique_ptr<Store> open(const QString& path);

}  // namespace lan9500::registry
