/*
 * Builds the register maps and macro lists from nothing but a generation number, so a writer and a
 * later checker agree on the content without sharing data. map() and macros() stamp that number
 * into ids and texts through marker(). mapGeneration() and macroGeneration() load a file back and
 * try 0, then 1: the first looks for the stamps, the second rebuilds the expected list and
 * compares it. Both set their reason only when they return -1.
 */
#pragma once

// The two contents that the kill test's helper saves in turn, and the check that a file holds one of
// them whole. Generation 0 and 1 differ in every register and macro and in their counts, so that a
// file mixing both or cut short is told apart from either.

#include "macros/macro.h"
#include "macros/macroloader.h"
#include "registers/register.h"
#include "registers/registerloader.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QUuid>

namespace savecontent {

inline constexpr int kRegisters = 600;
inline constexpr int kMacros = 150;
inline constexpr int kActions = 20;

// The closing colon ends the number, so a prefix test for "generation 1:" cannot match "generation
// 10:". mapGeneration() relies on this text opening each register description and closing each
// segment description.
inline QString marker(int generation)
{
    return QStringLiteral("generation %1:").arg(generation);
}

inline QList<QSharedPointer<Register>> map(int generation)
{
    QList<QSharedPointer<Register>> registers;
    // Gives 600 or 607 registers, so the size alone already rules out one generation.
    const int count = kRegisters + 7 * generation;
    for (int i = 0; i < count; ++i) {
        auto reg = QSharedPointer<Register>::create(RegisterAccessMethod::Clause45, quint16(i), quint16(i % 32));
        // The id depends only on index and generation, so repeated calls give equal ids. Macro ids
        // put 1 in the second field, which keeps them apart from these.
        reg->setId(QUuid(uint(i), 0, 0, 0, 0, 0, 0, 0, 0, 0, uchar(generation)).toString(QUuid::WithBraces));
        reg->setName(QStringLiteral("REGISTER %1").arg(i));
        reg->setGroup(QStringLiteral("group %1").arg(i / 40));
        reg->setDescription(marker(generation) + QStringLiteral(" register %1 of a map big enough that writing it "
                                                                "takes a while, so that a kill can land inside")
                                                     .arg(i));
        for (quint8 bit = 0; bit < 16; ++bit) {
            RegisterSegment segment(bit);
            segment.setName(QStringLiteral("B%1").arg(bit));
            segment.setDescription(QStringLiteral("bit %1 of register %2, %3").arg(bit).arg(i).arg(marker(generation)));
            reg->addSegment(segment);
        }
        registers.append(reg);
    }
    return registers;
}

inline QList<QSharedPointer<Macro>> macros(int generation)
{
    QList<QSharedPointer<Macro>> list;
    const int count = kMacros + 3 * generation;
    for (int i = 0; i < count; ++i) {
        auto macro = QSharedPointer<Macro>::create(QUuid(uint(i), 1, 0, 0, 0, 0, 0, 0, 0, 0, uchar(generation)));
        macro->setName(marker(generation) + QStringLiteral(" macro %1").arg(i));
        for (int j = 0; j < kActions; ++j) {
            Macro::Data action;
            action.setType(Macro::Write);
            action.setAddress(quint16(j));
            // Together with the macro's id and name, this makes the action data differ between
            // generations too.
            action.setSelector(generation);
            action.setValue(quint16(i));
            macro->addData(action);
        }
        list.append(macro);
    }
    return list;
}

// Which generation the map file holds whole, or -1 (with a reason) when it holds neither.
inline int mapGeneration(const QString& path, QString& why)
{
    QList<QString> groups;
    QList<QSharedPointer<Register>> registers;
    RegisterLoader loader;
    if (!loader.load(path, groups, registers, true)) {
        why = QStringLiteral("the map cannot be opened");
        return -1;
    }
    for (int generation : {0, 1}) {
        if (registers.size() != kRegisters + 7 * generation)
            continue;
        bool whole = true;
        // The segment count is tested before constFirst(), which must not be called on an empty
        // list; && stops there.
        for (const auto& reg : registers)
            whole = whole && reg->getDescription().startsWith(marker(generation)) && reg->getSegments().size() == 16 &&
                    reg->getSegments().constFirst().getDescription().endsWith(marker(generation));
        if (whole)
            return generation;
    }
    why = QStringLiteral("the map holds %1 registers, neither generation whole").arg(registers.size());
    return -1;
}

// Counterpart of mapGeneration() for macro files. An empty list from the loader matches neither
// 150 nor 153, so it ends in -1 with "holds 0 macros".
inline int macroGeneration(const QString& path, QString& why)
{
    const QList<QSharedPointer<Macro>> loaded = MacroLoader::loadMacros(path);
    for (int generation : {0, 1}) {
        const QList<QSharedPointer<Macro>> expected = macros(generation);
        if (loaded.size() != expected.size())
            continue;
        bool whole = true;
        // Indexing both lists with i is valid because their sizes were found equal above; order
        // matters, as macros are compared by position.
        for (qsizetype i = 0; i < loaded.size() && whole; ++i) {
            whole = loaded[i]->getId() == expected[i]->getId() && loaded[i]->getName() == expected[i]->getName() &&
                    loaded[i]->getConstData() == expected[i]->getConstData();
        }
        if (whole)
            return generation;
    }
    why = QStringLiteral("the macro file holds %1 macros, neither generation whole").arg(loaded.size());
    return -1;
}

}  // namespace savecontent
