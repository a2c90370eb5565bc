#include "network/commandinterface.h"

// Console programs here write the local 8-bit encoding; there is no OEM code page.
QString CommandInterface::decodeOutput(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QString();
    return QString::fromLocal8Bit(bytes);
}
