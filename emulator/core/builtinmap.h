#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

namespace emu {

// A register of the program's built-in register map, as far as the emulated PHY needs it: where it is
// and which of its bits the map's fields mark read-write.
struct MapRegister
{
    int mmd;  // MMD device address, or -1 for a Clause 22 register
    quint16 address;
    quint16 defaultValue;
    quint16 readWrite;
    QString name;
};

// The registers of the built-in map, in file order. The map is the program's generated file
// (src/core/registers/register_map.dev), compiled into the emulator as a resource, so a register added to
// the map is emulated without a change here. Empty when the resource cannot be read.
std::vector<MapRegister> builtInMap();

}  // namespace emu
