#pragma once

// Checks on the bit fields of a register, shared by the register tests and the fuzz target.

#include <QString>
#include <QStringList>

#include "registers/register.h"
#include "registers/registersegment.h"

namespace registerchecks {

// "15..8,7,6..0": the field layout of a register from the top down.
inline QString layout(const Register& reg)
{
    QStringList parts;
    for (const RegisterSegment& s : reg.getSegments()) {
        parts << (s.getLowBit() == s.getHighBit() ? QString::number(s.getLowBit())
                                                  : QStringLiteral("%1..%2").arg(s.getHighBit()).arg(s.getLowBit()));
    }
    return parts.join(QLatin1Char(','));
}

// Every bit below the width is covered exactly once, from the top down.
inline bool coversEveryBitOnce(const Register& reg)
{
    int next = reg.getWidth() - 1;
    for (const RegisterSegment& s : reg.getSegments()) {
        if (s.getHighBit() != next || s.getLowBit() > s.getHighBit())
            return false;
        next = s.getLowBit() - 1;
    }
    return next == -1;
}

}  // namespace registerchecks
