#pragma once

#include "registers/register.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// Register addresses and values as the register editors show them and read them back.

// The largest value a register of `width` bits holds (0 for no bits, all ones from 32 bits on).
quint32 registerMaxValue(int width);

// "0x08FF": upper-case digits, as many as `width` bits need (at least one).
QString valueHexText(quint32 value, int width);

// "0000 1000 1111 1111": `width` binary digits (at least one), a blank between groups of four from the right.
QString valueBinaryText(quint32 value, int width);

// The address as a register form shows it beside the decimal: "31.0xCA02" (MMD.address) for a register reached
// with a selector, "0x10" for a Clause 22 register.
QString registerAddressText(const Register& reg);

// A number typed in a field of `base`: the digits of that base, or "0x" and hexadecimal digits in any field.
// Blanks and "_" between the digits are ignored. Empty when the text holds no number (or one beyond 64 bits);
// whether it fits a register is the caller's to check.
std::optional<quint64> parseValueText(const QString& text, int base);
