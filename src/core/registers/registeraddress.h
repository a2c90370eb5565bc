#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

// PHY registers by their numbers, as an engineer types them without a map entry:
//   c22:ADDR             a Clause 22 register, ADDR 0 to 31            ("c22:20", "c22:0x14")
//   c45:MMD:ADDR         a Clause 45 register of an MMD, MMD 0 to 31,  ("c45:31:0xCA10", "c45:0x1f:51728")
//                        ADDR 0 to 0xFFFF
//   c22:FIRST-LAST       a range, both ends included, FIRST <= LAST    ("c22:0-31")
//   c45:MMD:FIRST-LAST                                                 ("c45:31:0xCA00-0xCA05")
//   ADDRESS=VALUE[/MASK] a masked write: the bits of MASK get those of VALUE ("c22:20=0x0040/0x00C0")
// Numbers are decimal or 0x hexadecimal; the prefixes ignore case. One parser for the command-line tool and
// the register views.
struct RegisterAddress
{
    bool clause45 = false;
    quint16 mmd = 0;  // Clause 45 only
    quint16 address = 0;

    // The selector of the access layer: the MMD, -1 for Clause 22.
    int selector() const { return clause45 ? int(mmd) : -1; }
    // "c22:20", "c45:31:0xca10".
    QString text() const;

    bool operator==(const RegisterAddress& other) const = default;
};

struct RegisterAddressRange
{
    RegisterAddress first;
    quint16 last = 0;  // the address of the last register

    qsizetype count() const { return qsizetype(last) - first.address + 1; }
    QList<RegisterAddress> addresses() const;
};

struct MaskedWrite
{
    RegisterAddress target;
    quint16 value = 0;
    quint16 mask = 0xFFFF;  // the bits written; the others keep the register's value
};

namespace registeraddress {

// Whether the text is meant as an address ("c22:" or "c45:" in front, any case), right or wrong.
bool isAddressText(QStringView text);

// An error text names the input: 'Malformed register "c45:32:1": the MMD must be a number from 0 to 31'.
std::optional<RegisterAddress> parse(QStringView text, QString* error = nullptr);
// One address or a range of them.
std::optional<RegisterAddressRange> parseRange(QStringView text, QString* error = nullptr);
// ADDRESS=VALUE[/MASK]; VALUE and MASK at most 0xFFFF, VALUE within MASK.
std::optional<MaskedWrite> parseMaskedWrite(QStringView text, QString* error = nullptr);

}  // namespace registeraddress
