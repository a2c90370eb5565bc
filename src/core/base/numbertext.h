#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

// Numbers as register engineers type and read them: decimal or 0x hexadecimal input, hexadecimal values,
// Clause 45 registers as MMD.0xADDRESS. The one place for these rules; every field and every text uses it.
namespace numbertext {

// Decimal ("51714") or 0x hexadecimal ("0xCA02", "0Xca02"), unsigned, at most 32 bits. Nothing else: no sign,
// no blanks, no other prefix.
std::optional<quint32> parseNumber(QStringView text);

// Whether `text` can still become a number parseNumber takes: empty, "0x" or "0X" alone, or a number.
bool isNumberPrefix(QStringView text);

// "0x08FF": upper-case digits, padded to at least `digits` of them.
QString hexValue(quint32 value, int digits = 4);

// Where a register access by numbers goes: "31.0xCA02" (MMD, a dot, the address in four hexadecimal digits)
// for a Clause 45 access (selector 0 or more), the decimal register number ("18") for a Clause 22 access
// (negative selector).
QString registerAddress(qint32 selector, quint32 address);

}  // namespace numbertext
