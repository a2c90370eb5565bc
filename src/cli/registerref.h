#pragma once

#include "base/numbertext.h"
#include "registers/register.h"
#include "registers/registersegment.h"

#include <QList>
#include <QSharedPointer>
#include <QString>

#include <optional>

// Register and field references of the command-line tool: "c22:ADDR", "c45:MMD:ADDR", a register name
// of the map, "REG.FIELD=VALUE". Everything here is checked against the map before the device is
// touched, so bad input never reaches the PHY.
namespace cli {

// Exit statuses of tarvik-cli.
enum ExitStatus : int {
    kSuccess = 0,
    kDifferent = 1,  // diff found a difference, a macro's comparison failed
    kUsage = 2,      // bad command line or bad input (unknown register, value too wide, ...)
    kDevice = 3,     // the driver or the dongle failed
    kFile = 4,       // a file could not be read or is malformed
};

// An error as a value: an exit status and the text for standard error.
struct Failure
{
    int status = kSuccess;
    QString message;

    static Failure none() { return {}; }
    explicit operator bool() const { return status != kSuccess; }
};

// PHY registers carry 16 bits.
constexpr int kPhyWidth = 16;

// Decimal or 0x hexadecimal, unsigned, at most 32 bits. Nothing else (no sign, no spaces inside).
using numbertext::parseNumber;

// Mask of `length` bits from bit 0.
quint32 lowMask(int length);

// A register on the PHY, with the map register describing it when the map has one.
struct RegisterRef
{
    QSharedPointer<Register> reg;  // null for an address the map does not describe
    bool clause45 = false;
    quint16 selector = 0;  // MMD device address of a Clause 45 register
    quint16 address = 0;

    // Bits the PHY register carries: the map's width, at most 16.
    int width() const;
    // The map name, or the address form ("c22:16", "c45:31:0xca02").
    QString label() const;
    // The address form: "c22:16" or "c45:31:0xca02".
    QString location() const;
    // Selector as the macro and access layer write it: -1 for Clause 22.
    int accessSelector() const { return clause45 ? int(selector) : -1; }
};

// The reference of a map register, by its access method (a method missing from the table is Clause 22).
RegisterRef refOf(const QSharedPointer<Register>& reg);

// The map register an access by numbers hits, or null.
QSharedPointer<Register> findMapRegister(const QList<QSharedPointer<Register>>& map, bool clause45, quint16 selector,
                                         quint16 address);

// Resolves a register spec: "c22:ADDR" (0 to 31), "c45:MMD:ADDR" (MMD 0 to 31, ADDR 0 to 0xffff), or a
// register name of the map (exact, else ignoring case and treating runs of blanks and underscores alike).
Failure resolveRegister(const QList<QSharedPointer<Register>>& map, const QString& spec, RegisterRef& out);
// resolveRegister(), and also a range of addresses ("c22:0-31", "c45:31:0xca00-0xca05"): appends the registers
// to `out` in ascending order.
Failure resolveRegisters(const QList<QSharedPointer<Register>>& map, const QString& spec, QList<RegisterRef>& out);

// A named field of the register (exact, else ignoring case); reserved fields ("-") and fields without a name
// cannot be named.
Failure resolveField(const Register& reg, const QString& name, RegisterSegment& out);

// A field value: a number that fits the field, or one of the names of its values (ignoring case).
Failure parseFieldValue(const RegisterSegment& field, const QString& text, quint32& out);

// A value for the whole register: a number that fits its width.
Failure parseRegisterValue(const RegisterRef& ref, const QString& text, quint32& out);

// "REG.FIELD=VALUE" (the register name may itself contain dots).
struct FieldAssignment
{
    RegisterRef ref;
    RegisterSegment field;
    quint32 value = 0;
};
Failure parseAssignment(const QList<QSharedPointer<Register>>& map, const QString& spec, FieldAssignment& out);

// Decoding of a register value.
quint32 fieldValue(const RegisterSegment& field, quint32 registerValue);
quint32 fieldMask(const RegisterSegment& field);
// The name of a field value (its named value or option label), empty when the field has none for it.
QString optionLabel(const RegisterSegment& field, quint32 value);
bool isNamed(const RegisterSegment& field);
bool isWritable(const RegisterSegment& field);
QString bitsText(const RegisterSegment& field);  // "15" or "15:8"
QString hexText(quint32 value, int bits);        // "0x08ff": as many digits as the bits need

}  // namespace cli
