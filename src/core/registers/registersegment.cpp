/*
 * Orders the two bounds given for a bit field, so the low bit is at most the high bit whichever
 * way round they come.
 */
#include "registers/registersegment.h"

#include <algorithm>

RegisterSegment::RegisterSegment() = default;

RegisterSegment::RegisterSegment(quint8 bit)
    : lowBit(bit)
    , highBit(bit)
{}

RegisterSegment::RegisterSegment(quint8 a, quint8 b)
    : lowBit(std::min(a, b))
    , highBit(std::max(a, b))
{}

void RegisterSegment::setRange(quint8 a, quint8 b)
{
    lowBit = std::min(a, b);
    highBit = std::max(a, b);
}

void RegisterSegment::setBit(quint8 b)
{
    lowBit = b;
    highBit = b;
}

quint8 RegisterSegment::getLength() const
{
    // Bits 3..5 give 5 + 1 - 3 = 3, because both ends count.
    return static_cast<quint8>(highBit + 1 - lowBit);
}

quint16 RegisterSegment::getRange() const
{
    return static_cast<quint16>((quint16(highBit) << 8) | lowBit);
}
