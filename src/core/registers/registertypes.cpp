/*
 * Holds the lookup tables for access methods and access types, and checks the numbers of a PHY
 * access before it is sent. The selector question is answered from the method table, so a new
 * method needs its entry there.
 */
#include "registers/registertypes.h"

const QMap<RegisterAccessMethod, RegisterAccessMethodData>& getAccessMethods()
{
    // Built once and kept until the program ends, so callers may hold on to the returned
    // reference.
    static const QMap<RegisterAccessMethod, RegisterAccessMethodData> methods{
        {RegisterAccessMethod::Clause22,
         {RegisterAccessMethod::Clause22, QStringLiteral("Clause 22"), QStringLiteral("c22"), false}},
        {RegisterAccessMethod::Clause45,
         {RegisterAccessMethod::Clause45, QStringLiteral("Clause 45"), QStringLiteral("c45"), true}},
    };
    return methods;
}

const QMap<RegisterAccessType, RegisterAccessTypeData>& getAccessTypes()
{
    static const QMap<RegisterAccessType, RegisterAccessTypeData> types{
        {RegisterAccessType::RO, {RegisterAccessType::RO, QStringLiteral("Read Only"), QStringLiteral("RO"), false}},
        {RegisterAccessType::RW, {RegisterAccessType::RW, QStringLiteral("Read Write"), QStringLiteral("RW"), true}},
    };
    return types;
}

bool accessMethodUsesSelector(RegisterAccessMethod method)
{
    const auto& methods = getAccessMethods();
    const auto found = methods.constFind(method);
    return found != methods.constEnd() && found->usesSelector;
}

QString phyAccessRangeError(qint64 selector, quint64 address, std::optional<quint64> value)
{
    if (selector > qint64(kMaxMmd))
        return QStringLiteral("MMD %1 is out of range (0 to %2)").arg(selector).arg(kMaxMmd);
    // Must come before the general address test: register 40 is refused with selector -1 but
    // passes with selector 1.
    if (selector < 0 && address > kMaxClause22Register)
        return QStringLiteral("Clause 22 register %1 is out of range (0 to %2)").arg(address).arg(kMaxClause22Register);
    if (address > kMaxRegisterAddress)
        return QStringLiteral("register address %1 is out of range (0 to %2)").arg(address).arg(kMaxRegisterAddress);
    // An absent value skips this test, while a given 0 is checked like any other number.
    if (value && *value > kMaxRegisterValue)
        return QStringLiteral("value %1 is out of range (0 to %2)").arg(*value).arg(kMaxRegisterValue);
    return {};
}
