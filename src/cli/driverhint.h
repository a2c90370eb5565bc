#pragma once

#include <QString>

namespace cli {

// What to add to a driver error for the user of this platform: where the program looked for the driver and how
// to start it, when the error says that the driver is not there; else nothing. Starts with a line break.
QString driverHint(const QString& error);

}  // namespace cli
