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

// Everything a register describes, fields included, as one text: two registers that describe the same give the
// same text. Without the id when told so (a register without one in its file gets a random one).
inline QString describe(const Register& reg, bool withId = true)
{
    QStringList parts{withId ? reg.getId() : QString(),
                      reg.getName(),
                      reg.getGroup(),
                      reg.getDescription(),
                      QString::number(reg.getWidth()),
                      QString::number(int(reg.getAccesssMethod())),
                      QString::number(reg.getAddress()),
                      QString::number(reg.getSelector()),
                      QString::number(reg.getDefaultValue()),
                      reg.isInternal() ? QStringLiteral("internal") : QStringLiteral("shown")};
    for (const RegisterSegment& s : reg.getSegments()) {
        QStringList values;
        for (const NamedValue& value : s.getNamedValues())
            values << QStringLiteral("%1=%2").arg(value.value).arg(value.name);
        parts << QStringLiteral("[%1..%2 %3 %4 %5 %6 %7 %8 %9]")
                     .arg(s.getHighBit())
                     .arg(s.getLowBit())
                     .arg(int(s.getAccessType()))
                     .arg(int(s.getEffect()))
                     .arg(s.getName(), s.getPinGroup(), s.getPinLabel(), s.getPinOptions().join(QLatin1Char(',')),
                          values.join(QLatin1Char(';')))
              << s.getDescription();
    }
    return parts.join(QLatin1Char('|'));
}

}  // namespace registerchecks
