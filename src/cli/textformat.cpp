/*
 * Turns register values and comparison results into aligned text and JSON objects. A value is
 * split into the fields that the register map gives for its register; compareRegister treats a
 * register without a map entry as one unnamed field. The differences it returns are what
 * differenceText and differenceJson render, while the text builders lay out their columns through
 * alignRows. No function keeps state between calls: registers, values and differences are all
 * passed in.
 */
#include "cli/textformat.h"

#include "registers/fieldvalues.h"
#include "registers/registerdump.h"
#include "registers/registertypes.h"

#include <QJsonArray>

namespace cli {

namespace {

// An access type that is not in the table gives "?", so the cell is still filled and the columns
// after it keep their meaning.
QString accessText(const RegisterSegment& field)
{
    const auto type = getAccessTypes().constFind(field.getAccessType());
    return type != getAccessTypes().constEnd() ? type->shortName : QStringLiteral("?");
}

QString valueText(quint32 value, int bits)
{
    return QStringLiteral("%1 (%2)").arg(hexText(value, bits)).arg(value);
}

// The field of a register that the map does not describe: all its bits, writable.
RegisterSegment wholeRegister(const RegisterRef& ref)
{
    // The segment runs from the top bit down to bit 0: a width of 16 gives bits 15 to 0.
    RegisterSegment field(quint8(ref.width() - 1), 0);
    field.setName(QString());
    // RW lets the field pass the isWritable filter in compareRegister. With a read-only type, a
    // register without a map entry would be skipped unless allBits is set.
    field.setAccessType(RegisterAccessType::RW);
    return field;
}

// The dash is needed because compareRegister also returns fields without a name, whereas
// registerText leaves those out.
QString fieldLabel(const RegisterSegment& field)
{
    return isNamed(field) ? field.getName() : QStringLiteral("-");
}

}  // namespace

QString alignRows(const QList<QStringList>& rows, int indent)
{
    QList<qsizetype> widths;
    for (const QStringList& row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            // Rows may differ in length. The index is at most one past the known columns here, so
            // a single append is enough.
            if (widths.size() <= i)
                widths.append(0);
            widths[i] = qMax(widths[i], row[i].size());
        }
    }
    QString text;
    for (const QStringList& row : rows) {
        QString line(indent, QLatin1Char(' '));
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0)
                line += QStringLiteral("  ");
            // The last cell of a row is not padded, so lines carry no trailing blanks. With indent
            // 2, the rows (a, bb) and (ccc, d) have a first column of width 3, and both second
            // cells start at the same position.
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i]) : row[i];
        }
        text += line + QLatin1Char('\n');
    }
    return text;
}

QString registerText(const RegisterRef& ref, quint32 value)
{
    QStringList head{ref.location(), hexText(value, ref.width())};
    if (ref.reg)
        head.prepend(ref.reg->getName());
    // The head line is aligned on its own, so a long register name does not widen the field
    // columns below it.
    QString text = alignRows({head}, 0);
    QList<QStringList> rows;
    if (ref.reg) {
        for (const RegisterSegment& field : ref.reg->getSegments()) {
            if (!isNamed(field))
                continue;
            const quint32 v = fieldValue(field, value);
            QStringList row{bitsText(field), field.getName(), accessText(field), hexText(v, field.getLength()),
                            QString::number(v)};
            const QString option = optionLabel(field, v);
            // The option cell is left off when there is no label, so rows have five or six cells;
            // alignRows accepts both.
            if (!option.isEmpty())
                row << option;
            rows << row;
        }
    }
    // Without a map entry the row list is empty and alignRows adds nothing, which leaves the head
    // line alone.
    return text + alignRows(rows, 2);
}

QJsonObject registerJson(const RegisterRef& ref, quint32 value)
{
    return registerdump::registerObject(
        ref.reg, RegisterAddress{ref.clause45, ref.clause45 ? ref.selector : quint16(0), ref.address}, value);
}

QList<FieldDifference> compareRegister(const RegisterRef& ref, quint32 expected, quint32 actual, bool allBits)
{
    const QList<RegisterSegment> fields = ref.reg ? ref.reg->getSegments() : QList<RegisterSegment>{wholeRegister(ref)};
    QList<FieldDifference> differences;
    for (const RegisterSegment& field : fields) {
        // A field that starts at or above the register's width is skipped, but one that starts
        // inside it is compared even if it reaches further. Read-only fields count only with
        // allBits.
        if (field.getLowBit() >= ref.width() || (!allBits && !isWritable(field)))
            continue;
        // Comparing field by field means that differing raw values can still give an empty list.
        // If bit 0 is a read-only field, 0x0041 against 0x0040 yields no difference unless allBits
        // is set.
        const quint32 want = fieldValue(field, expected);
        const quint32 have = fieldValue(field, actual);
        if (want != have)
            differences.append({field, want, have});
    }
    return differences;
}

QJsonObject differenceJson(const DumpEntry& entry, quint32 actual, const QList<FieldDifference>& differences)
{
    QJsonObject object;
    object.insert(QStringLiteral("name"), entry.name);
    object.insert(QStringLiteral("access"), entry.ref.clause45 ? QStringLiteral("c45") : QStringLiteral("c22"));
    if (entry.ref.clause45)
        object.insert(QStringLiteral("selector"), entry.ref.selector);
    object.insert(QStringLiteral("address"), entry.ref.address);
    // The cast to qint64 holds the full quint32 range and picks one QJsonValue constructor; there
    // is none for unsigned integers.
    object.insert(QStringLiteral("expected"), qint64(entry.value));
    object.insert(QStringLiteral("actual"), qint64(actual));
    QJsonArray fields;
    for (const FieldDifference& difference : differences) {
        fields.append(QJsonObject{{QStringLiteral("name"), fieldLabel(difference.field)},
                                  {QStringLiteral("high"), difference.field.getHighBit()},
                                  {QStringLiteral("low"), difference.field.getLowBit()},
                                  {QStringLiteral("expected"), qint64(difference.expected)},
                                  {QStringLiteral("actual"), qint64(difference.actual)}});
    }
    object.insert(QStringLiteral("fields"), fields);
    return object;
}

// The entry's value belongs to otherSide and the actual value to the dongle. The dongle comes
// first in both the head line and the field rows.
QString differenceText(const DumpEntry& entry, quint32 actual, const QList<FieldDifference>& differences,
                       const QString& otherSide)
{
    const int width = entry.ref.width();
    QString text = alignRows({{entry.name, entry.ref.location(), QStringLiteral("dongle ") + hexText(actual, width),
                               otherSide + QLatin1Char(' ') + hexText(entry.value, width)}},
                             0);
    QList<QStringList> rows;
    for (const FieldDifference& difference : differences) {
        const int bits = difference.field.getLength();
        rows << QStringList{bitsText(difference.field), fieldLabel(difference.field),
                            QStringLiteral("dongle ") + valueText(difference.actual, bits),
                            otherSide + QLatin1Char(' ') + valueText(difference.expected, bits)};
    }
    return text + alignRows(rows, 2);
}

}  // namespace cli
