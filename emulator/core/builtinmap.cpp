/*
 * Turns the register map resource into a list of registers for the emulated PHY. One forward pass
 * over the XML adds an entry at each register element, and the bit elements that follow add their
 * masks to it. An unreadable resource gives an empty list, and malformed XML ends the pass with
 * what was read so far.
 */
#include "core/builtinmap.h"

#include <QFile>
#include <QXmlStreamReader>

namespace emu {

namespace {

const QString kMapResource = QStringLiteral(":/emulator/register_map.dev");

// Bits HIGH..LOW (or the one bit of "N") as a mask; nothing for a position outside 15..0.
quint16 fieldMask(QStringView position)
{
    // "7..4" splits into "7", "" and "4", and a plain "5" is both first and last.
    const QList<QStringView> ends = position.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const uint high = ends.first().toUInt();
    const uint low = ends.last().toUInt();
    if (high > 15 || low > high)
        return 0;
    // For 7..4 this is 0xFF & ~0x0F = 0xF0.
    return quint16(((1u << (high + 1)) - 1) & ~((1u << low) - 1));
}

}  // namespace

std::vector<MapRegister> builtInMap()
{
    std::vector<MapRegister> registers;
    QFile file(kMapResource);
    if (!file.open(QIODevice::ReadOnly))
        return registers;
    QXmlStreamReader xml(&file);
    MapRegister* current = nullptr;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (xml.name() == QLatin1String("register")) {
            const bool clause45 = attributes.value(QLatin1String("access")) == QLatin1String("c45");
            registers.push_back({clause45 ? int(attributes.value(QLatin1String("selector")).toUInt()) : -1,
                                 quint16(attributes.value(QLatin1String("addr")).toUInt()),
                                 quint16(attributes.value(QLatin1String("default")).toUInt()), 0,
                                 attributes.value(QLatin1String("name")).toString()});
            // push_back may move the elements, so the pointer is taken anew after each one.
            current = &registers.back();
        } else if (xml.name() == QLatin1String("bit") && current &&
                   attributes.value(QLatin1String("access")).startsWith(QLatin1String("RW"), Qt::CaseInsensitive)) {
            current->readWrite |= fieldMask(attributes.value(QLatin1String("position")));
        }
    }
    return registers;
}

}  // namespace emu
