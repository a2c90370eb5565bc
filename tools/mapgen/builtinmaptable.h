#pragma once

#include "registers/register.h"

#include <QList>
#include <QSharedPointer>
#include <QString>

// Builds the registers of the built-in map from its source table (builtin_map.txt).
//
// Format: "register GROUP | NAME | c22|c45 | SELECTOR or - | ADDRESS | DEFAULT | [internal]",
// "field POSITION | SIGNAL | RO|RW[/SC|/COR]", "values N=NAME;N=NAME" (the field's named values, ascending),
// "pin GROUP | LABEL | OPTION,OPTION"; lines indented by two
// spaces are description lines of the register or field above; '#' starts a comment line.
// Register ids are name-based UUIDs, so the generated file is the same on every run.
// Returns false with a message in `error` when the table is malformed.
bool buildBuiltInMap(const QString& tablePath, QList<QSharedPointer<Register>>& registers, QString& error);
