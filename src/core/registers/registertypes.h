#pragma once

#include <QMap>
#include <QString>
#include <QtGlobal>

#include <optional>

// How a register is reached on the PHY.
enum class RegisterAccessMethod : quint8 {
    Clause22 = 1,  // direct access by register number
    Clause45 = 2,  // indirect access to an MMD register through registers 13 and 14
};

// What the user may do with a bit field.
enum class RegisterAccessType : quint8 {
    RO = 1,
    RW = 2,
};

struct RegisterAccessMethodData
{
    RegisterAccessMethod method;
    QString name;       // shown in combo boxes
    QString shortName;  // written to register map files
    bool usesSelector;  // true: the selector is the MMD device address of a Clause 45 access
};

struct RegisterAccessTypeData
{
    RegisterAccessType type;
    QString name;       // shown in combo boxes
    QString shortName;  // written to register map files
    bool writable;      // the bit editors let the user change the field
};

// The two fixed tables, built on first use; iteration runs in ascending enumeration value.
const QMap<RegisterAccessMethod, RegisterAccessMethodData>& getAccessMethods();
const QMap<RegisterAccessType, RegisterAccessTypeData>& getAccessTypes();

// Whether an access by this method carries a selector (the MMD device address of a Clause 45 access).
// An unknown method carries none.
bool accessMethodUsesSelector(RegisterAccessMethod method);

// What a PHY access can carry: an MMD device address fits the five device-address bits 4:0 of the
// MMD access control register (a larger number would spill into its function bits 15:14 and turn
// the access into another one), a register address and a value the sixteen bits of the driver's
// request and of a PHY register.
inline constexpr quint32 kMaxMmd = 31;
// A Clause 22 register number fits the five register bits of an MDIO frame; the controller's MII access
// register puts the PHY address right above them, so a larger number would reach another PHY.
inline constexpr quint32 kMaxClause22Register = 31;
inline constexpr quint32 kMaxRegisterAddress = 0xFFFF;
inline constexpr quint32 kMaxRegisterValue = 0xFFFF;

// Why an access described by these numbers must not be sent, naming the number that does not fit;
// empty when all fit. A negative selector marks a Clause 22 access, which carries none and whose
// register number is limited to 0 to 31; a value is
// only given for a write.
QString phyAccessRangeError(qint64 selector, quint64 address, std::optional<quint64> value = std::nullopt);
