#pragma once

#include "cli/registerref.h"

#include <QString>
#include <QStringList>

// The command line of tarvik-cli: the command, its arguments and the options, checked against the options
// each command accepts.
namespace cli {

inline const QString kToolName = QStringLiteral("tarvik-cli");

struct Options
{
    QString command;  // "list", "read", ..., "macro list", "macro run"
    QStringList args;
    bool json = false;
    bool verify = false;
    bool force = false;
    bool defaults = false;
    bool all = false;
    bool clearOnRead = false;  // dump and diff read the registers that a read clears too
    bool valueOnly = false;    // --value: bare hexadecimal values, one a line
    QString range;             // dump --range: the registers of an address range instead of the map's
    int intervalMs = 500;      // watch --interval
    int count = 0;             // watch --count: rounds of reads; 0: until the dongle goes away
    QString adapter;
    QString map;
    QString output;
    QString macroFile;
    unsigned timeoutMs = 0;  // --timeout; 0: the application's setting
};

// A bad command line or bad input.
inline Failure usage(const QString& message)
{
    return {kUsage, message};
}

// Parses one command line (without the program name) into `options`. --help (or the command "help"),
// --version and --verbose are reported through the flags; with help or version set nothing else is checked.
Failure parseCommandLine(const QStringList& arguments, Options& options, bool& help, bool& version, bool& verbose);

}  // namespace cli
