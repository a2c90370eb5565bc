#pragma once

// What the user is told for an errno of the kernel calls that reach a dongle: what happened and what to
// do. Header-only and free of Qt: the access service logs these texts and the program shows them.

#include <cerrno>
#include <cstring>
#include <string>

namespace kernel {

// The text for the errors a user can do something about; null for the others.
inline const char* kernelErrorText(int error)
{
    switch (error) {
    case EINVAL:
        return "the interface is down: bring it up (link on)";
    case EPERM:
    case EACCES:
        return "Tarvik's access service is not running or you are not in its group";
    case ENODEV:
    case ENXIO:
        return "the dongle was unplugged";
    case EOPNOTSUPP:
        return "this network interface gives no access to PHY registers";
    default:
        return nullptr;
    }
}

// The text for any errno: the one above, else the system's own.
inline std::string kernelErrorMessage(int error)
{
    if (const char* text = kernelErrorText(error))
        return text;
    return std::strerror(error);
}

}  // namespace kernel
