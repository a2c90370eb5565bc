#include "cli/driverhint.h"

#include "lan9500/emulated/devicefolder.h"
#include "lan9500/lan9500driver_p.h"
#include "lan9500/protocol.h"

namespace cli {

// Here the driver is the dongle emulator, found by its socket in the device folder.
QString driverHint(const QString& error)
{
    if (!error.contains(lan9500::detail::openErrorText(lan9500::syserr::kFileNotFound)))
        return QString();
    const QString folder = QString::fromStdString(lan9500::device::deviceDirectory());
    return QStringLiteral("\nLooked for the device socket %1 in %2 (the folder is set by TARVIK_DEVICE_DIR). Start "
                          "the dongle emulator there with \"tarvik-emulator --dir %2\", or run the command with "
                          "an emulator of its own: \"tarvik-emulated tarvik-cli ...\".")
        .arg(QString::fromLatin1(lan9500::device::kDeviceSocketName), folder);
}

}  // namespace cli
