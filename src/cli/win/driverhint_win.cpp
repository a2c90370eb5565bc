#include "cli/driverhint.h"

namespace cli {

// The driver's own text already says what to check (installed driver, dongle plugged in).
QString driverHint(const QString&)
{
    return QString();
}

}  // namespace cli
