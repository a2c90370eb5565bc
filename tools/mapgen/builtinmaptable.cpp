/*
 * Turns the text table into register objects in a single pass, one line at a time. A register line
 * opens a register, and the field, values, pin and description lines after it add to that register
 * or to its latest field. Nothing reaches the caller's list until the next register line or the
 * end of the table closes the register and its fields prove to cover all 16 bits. The first error
 * ends the pass, and registers closed before it stay in the list.
 */
#include "builtinmaptable.h"

#include <QFile>
#include <QTextStream>
#include <QUuid>

namespace {

// Ids are derived from this namespace and the register's group and name, so changing it changes
// every id in the generated map.
const QUuid kIdNamespace(QStringLiteral("{6c1f3a52-8d0e-4b7a-9f21-3e5d7c90a4b8}"));

// Hexadecimal needs a lower-case 0x prefix. Other text is read as decimal even with leading zeros,
// so 010 is ten, and empty text fails.
bool parseNumber(const QString& text, quint32& value)
{
    bool ok = false;
    value = text.startsWith(QLatin1String("0x")) ? text.mid(2).toUInt(&ok, 16) : text.toUInt(&ok, 10);
    return ok;
}

}  // namespace

bool buildBuiltInMap(const QString& tablePath, QList<QSharedPointer<Register>>& registers, QString& error)
{
    QFile file(tablePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("cannot open %1").arg(tablePath);
        return false;
    }
    QTextStream in(&file);
    QSharedPointer<Register> reg;
    QList<RegisterSegment> fields;
    QStringList description;
    enum class Target { None, Register, Field } target = Target::None;
    int lineNumber = 0;

    // Must run while target still names the item the gathered lines belong to, so before a new
    // register or field takes over. Values and pin lines do not flush, so description lines on
    // both sides of them join into one text.
    auto flushDescription = [&] {
        const QString text = description.join(QLatin1Char('\n'));
        if (target == Target::Register)
            reg->setDescription(text);
        else if (target == Target::Field)
            fields.last().setDescription(text);
        description.clear();
    };
    auto finishRegister = [&]() -> bool {
        // The last field needs its description before the fields are handed to the register.
        flushDescription();
        // True at the first register line, which has no predecessor to close.
        if (!reg)
            return true;
        reg->setSegments(fields);
        // Walks down from bit 15, and each field must start right below the one before: 15..8 and
        // 7..0 take next from 15 to 7 to -1. A gap or an overlap breaks the chain. The size
        // comparison also refuses a register whose segments differ in number from the table's, so
        // one without fields fails.
        int next = 15;
        for (const RegisterSegment& s : reg->getSegments()) {
            if (s.getHighBit() != next) {
                error = QStringLiteral("%1: fields do not cover every bit once").arg(reg->getName());
                return false;
            }
            next = s.getLowBit() - 1;
        }
        if (next != -1 || reg->getSegments().size() != fields.size()) {
            error = QStringLiteral("%1: fields do not cover every bit once").arg(reg->getName());
            return false;
        }
        registers.append(reg);
        reg.reset();
        fields.clear();
        return true;
    };
    auto fail = [&](const QString& what) {
        error = QStringLiteral("%1:%2: %3").arg(tablePath).arg(lineNumber).arg(what);
        return false;
    };

    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNumber;
        // Tested before blank and '#' lines, so an indented '#' is description text and an
        // indented blank line becomes an empty description line.
        if (line.startsWith(QLatin1String("  "))) {
            if (target == Target::None)
                return fail(QStringLiteral("description without register or field"));
            description << line.trimmed();
            continue;
        }
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;

        const qsizetype space = line.indexOf(QLatin1Char(' '));
        const QString keyword = line.left(space);
        QStringList parts = line.mid(space + 1).split(QLatin1Char('|'));
        for (QString& part : parts)
            part = part.trimmed();

        if (keyword == QLatin1String("register")) {
            // An error from here concerns the previous register, which is why it carries that
            // register's name instead of a line number.
            if (!finishRegister())
                return false;
            // The last column may be empty, but its bar must be present to make seven.
            if (parts.size() != 7)
                return fail(QStringLiteral("register needs 7 columns"));
            quint32 selector = 0;
            quint32 address = 0;
            quint32 defaultValue = 0;
            // A selector of '-' skips parsing and stays 0.
            if ((parts[3] != QLatin1String("-") && !parseNumber(parts[3], selector)) ||
                !parseNumber(parts[4], address) || !parseNumber(parts[5], defaultValue))
                return fail(QStringLiteral("bad number"));
            RegisterAccessMethod method;
            if (parts[2] == QLatin1String("c22"))
                method = RegisterAccessMethod::Clause22;
            else if (parts[2] == QLatin1String("c45"))
                method = RegisterAccessMethod::Clause45;
            else
                return fail(QStringLiteral("bad access method"));
            reg =
                QSharedPointer<Register>::create(method, static_cast<quint16>(address), static_cast<quint16>(selector));
            reg->setGroup(parts[0]);
            reg->setName(parts[1]);
            reg->setDefaultValue(defaultValue);
            reg->setInternal(parts[6] == QLatin1String("internal"));
            // Renaming a register or moving it to another group gives it a new id.
            reg->setId(
                QUuid::createUuidV5(kIdNamespace, parts[0] + QLatin1Char('/') + parts[1]).toString(QUuid::WithBraces));
            target = Target::Register;
        } else if (keyword == QLatin1String("field")) {
            // Has to come before the append below, while fields.last() is still the field
            // described.
            flushDescription();
            if (!reg || parts.size() != 3)
                return fail(QStringLiteral("field needs a register and 3 columns"));
            // 7..0 gives high bit 7 and low bit 0; a lone 5 is both first and last, a field of one
            // bit.
            const QStringList bits = parts[0].split(QStringLiteral(".."));
            RegisterSegment segment(static_cast<quint8>(bits.first().toUInt()),
                                    static_cast<quint8>(bits.last().toUInt()));
            segment.setName(parts[1]);
            const QStringList access = parts[2].split(QLatin1Char('/'));
            if (access[0] == QLatin1String("RW"))
                segment.setAccessType(RegisterAccessType::RW);
            else if (access[0] != QLatin1String("RO"))
                return fail(QStringLiteral("bad field access"));
            if (access.size() > 2)
                return fail(QStringLiteral("bad field access"));
            if (access.size() == 2) {
                // Writing the parsed effect back must give the same text, so an unknown or
                // differently spelled one is refused.
                segment.setEffect(fieldvalues::parseEffect(access[1]));
                if (segment.getEffect() == FieldEffect::None ||
                    fieldvalues::effectText(segment.getEffect()) != access[1])
                    return fail(QStringLiteral("bad field kind"));
            }
            fields.append(segment);
            target = Target::Field;
        } else if (keyword == QLatin1String("values")) {
            const QString text = line.mid(space + 1).trimmed();
            if (target != Target::Field)
                return fail(QStringLiteral("values need a field"));
            const QList<NamedValue> values = fieldvalues::parseNamedValues(text, fields.last().getLength());
            // The same round trip holds the list to the exact form namedValuesText writes.
            if (values.isEmpty() || fieldvalues::namedValuesText(values) != text)
                return fail(QStringLiteral("malformed values"));
            fields.last().setNamedValues(values);
        } else if (keyword == QLatin1String("pin")) {
            if (target != Target::Field || parts.size() != 3)
                return fail(QStringLiteral("pin needs a field and 3 columns"));
            fields.last().setPinGroup(parts[0]);
            fields.last().setPinLabel(parts[1]);
            QList<QString> options;
            // Splitting empty text would give one empty option instead of none.
            if (!parts[2].isEmpty())
                options = parts[2].split(QLatin1Char(','));
            fields.last().setPinOptions(options);
        } else {
            return fail(QStringLiteral("unknown keyword ") + keyword);
        }
    }
    // No register line follows the last register, so it is closed and checked here.
    return finishRegister();
}
