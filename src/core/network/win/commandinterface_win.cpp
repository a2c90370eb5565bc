#include "network/commandinterface.h"

#include <windows.h>

#include <string>

// Console programs such as netsh write in the OEM code page of the system.
QString CommandInterface::decodeOutput(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QString();
    const int size = MultiByteToWideChar(CP_OEMCP, 0, bytes.constData(), int(bytes.size()), nullptr, 0);
    if (size <= 0)
        return QString();
    std::wstring wide(size_t(size), L'\0');
    const int written = MultiByteToWideChar(CP_OEMCP, 0, bytes.constData(), int(bytes.size()), wide.data(), size);
    if (written <= 0)
        return QString();
    return QString::fromWCharArray(wide.data(), written);
}
