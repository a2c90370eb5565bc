#include "registers/registerloader.h"
#include "base/filesave.h"
#include "base/logging.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// Decimal number of a map file; anything that is not a valid unsigned 32-bit number counts as 0.
quint32 toNumber(QStringView text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    return ok ? value : 0;
}

// A decimal number of a map file as written, for the check that it fits where it goes: a number
// too large for any integer type is taken as the largest one; anything else that is not a number
// counts as 0, as for toNumber.
quint64 wideNumber(QStringView text)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 10);
    if (ok)
        return value;
    const QStringView digits = text.trimmed();
    const bool tooLarge =
        !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    return tooLarge ? std::numeric_limits<quint64>::max() : 0;
}

// Bit number of a position attribute. Numbers beyond 255 become 255, which lies outside every
// register, so such a field is dropped instead of landing on a wrapped-around bit.
quint8 toBitNumber(QStringView text)
{
    return static_cast<quint8>(std::min<quint32>(toNumber(text), 255));
}

// XML 1.0 cannot carry control characters other than tab, line feed and carriage return, unpaired
// surrogates or U+FFFE and U+FFFF, not even as character references, and the stream writer gives up
// on the whole document when it meets one. Such characters (typically pasted into a description
// along with text from elsewhere) are left out, so that the rest of the map can still be saved.
QString xmlText(const QString& text)
{
    const auto allowed = [](char16_t c) {
        return (c >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r') && c != 0xFFFE && c != 0xFFFF;
    };
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(c);
            out.append(text.at(++i));
        } else if (!c.isSurrogate() && allowed(c.unicode())) {
            out.append(c);
        }
    }
    return out;
}

QString positionText(const RegisterSegment& segment)
{
    if (segment.getLowBit() == segment.getHighBit())
        return QString::number(segment.getLowBit());
    return QStringLiteral("%1..%2").arg(segment.getHighBit()).arg(segment.getLowBit());
}

const RegisterAccessMethodData* findMethodByShortName(const QString& shortName)
{
    for (const RegisterAccessMethodData& data : getAccessMethods()) {
        if (data.shortName == shortName)
            return &data;
    }
    return nullptr;
}

// Whether the text matches ^PREFIX.*$ (no multi-line mode): it starts with the prefix and the rest runs to the
// end of the text on one line, which may end in one line break. Text without line breaks of any kind (and
// without surrogates, which the expression checks) needs no regular expression.
bool startsLine(const QString& text, QStringView prefix)
{
    const auto plain = [](QChar c) {
        return !(c >= u'\n' && c <= u'\r') && c != u'\x85' && c != u'\u2028' && c != u'\u2029' && !c.isSurrogate();
    };
    if (std::all_of(text.cbegin(), text.cend(), plain))
        return text.startsWith(prefix);
    const QRegularExpression line(QStringLiteral("^") + QRegularExpression::escape(prefix.toString()) +
                                  QStringLiteral(".*$"));
    return line.match(text).hasMatch();
}

RegisterSegment readSegment(QXmlStreamReader& xml)
{
    const QXmlStreamAttributes attributes = xml.attributes();
    RegisterSegment segment;

    const QList<QStringView> position =
        attributes.value(RegisterLoader::ATTR_POSITION).split(QLatin1Char('.'), Qt::KeepEmptyParts);
    segment.setRange(toBitNumber(position.first()), toBitNumber(position.last()));

    if (attributes.hasAttribute(RegisterLoader::ATTR_SIGNAL))
        segment.setName(attributes.value(RegisterLoader::ATTR_SIGNAL).toString());

    const QString access = attributes.value(RegisterLoader::ATTR_ACCESS).toString().toLower();
    segment.setAccessType(startsLine(access, u"rw") ? RegisterAccessType::RW : RegisterAccessType::RO);

    segment.setPinGroup(attributes.value(RegisterLoader::ATTR_PIN).toString());
    segment.setPinLabel(attributes.value(RegisterLoader::ATTR_LABEL).toString());
    QList<QString> options;
    const QList<QStringView> parts =
        attributes.value(RegisterLoader::ATTR_OPTIONS).split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (QStringView part : parts) {
        const QStringView option = part.trimmed();
        if (!option.isEmpty())
            options.append(option.toString());
    }
    segment.setPinOptions(options);
    segment.setEffect(fieldvalues::parseEffect(attributes.value(RegisterLoader::ATTR_KIND)));
    segment.setNamedValues(
        fieldvalues::parseNamedValues(attributes.value(RegisterLoader::ATTR_VALUES), segment.getLength()));

    // Reads up to the end of the element; a child element is a read error.
    segment.setDescription(xml.readElementText().trimmed());
    return segment;
}

// Applies the attributes of a register element in file order. Returns false when an attribute
// drops the register; the attributes after that one are not looked at. `outOfRange` receives why
// the register cannot be accessed as the file describes it (an address or, for a register reached
// through its selector, an MMD that does not fit), checked on the numbers as written, before they
// are cut to 16 bits: such a register would reach another one.
bool applyRegisterAttributes(const QXmlStreamAttributes& attributes, Register& reg, QString& outOfRange)
{
    quint64 address = reg.getAddress();
    quint64 selector = reg.getSelector();
    for (const QXmlStreamAttribute& attribute : attributes) {
        const QString name = attribute.name().toString().toLower();
        const QStringView value = attribute.value();
        if (name == RegisterLoader::ATTR_ACCESS) {
            const RegisterAccessMethodData* method = findMethodByShortName(value.toString());
            if (!method) {
                qCDebug(lcRegisters).noquote() << QStringLiteral("Unexpected access method \"%1\"").arg(value);
                return false;
            }
            reg.setAccesssMethod(method->method);
        } else if (name == RegisterLoader::ATTR_ADDR) {
            address = wideNumber(value);
            reg.setAddress(static_cast<quint16>(toNumber(value)));
        } else if (name == RegisterLoader::ATTR_UID) {
            reg.setId(value.toString());
        } else if (name == RegisterLoader::ATTR_SELECTOR) {
            selector = wideNumber(value);
            reg.setSelector(static_cast<quint16>(toNumber(value)));
        } else if (name == RegisterLoader::ATTR_NAME) {
            reg.setName(value.trimmed().toString());
        } else if (name == RegisterLoader::ATTR_WIDTH) {
            reg.setWidth(static_cast<quint16>(toNumber(value)));
        } else if (name == RegisterLoader::ATTR_DEFAULT) {
            reg.setDefaultValue(toNumber(value));
        } else if (name == RegisterLoader::ATTR_INTERNAL) {
            reg.setInternal(value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
        } else if (name == RegisterLoader::ATTR_MMD) {
            selector = wideNumber(value);
            reg.setSelector(static_cast<quint16>(toNumber(value)));
            reg.setAccesssMethod(RegisterAccessMethod::Clause45);
        } else if (name == RegisterLoader::ATTR_DESC) {
            reg.setDescription(value.trimmed().toString());
        } else if (name == RegisterLoader::ATTR_MAPPED) {
            return false;
        } else {
            qCDebug(lcRegisters).noquote()
                << QStringLiteral("Unexpected attribute \"%1\" of register :%2").arg(name, reg.getId());
        }
    }
    const qint64 mmd = accessMethodUsesSelector(reg.getAccesssMethod())
                           ? qint64(std::min<quint64>(selector, std::numeric_limits<qint64>::max()))
                           : -1;
    outOfRange = phyAccessRangeError(mmd, address);
    return true;
}

// Length of the text an entity expands to, its references to other entities of the declaration expanded
// too, at most `cap` (also for a declaration that refers to itself, which the reader refuses on use).
qint64 expandedLength(const QString& name, const QHash<QString, QString>& values, QHash<QString, qint64>& known,
                      qint64 cap)
{
    static const QRegularExpression reference(QStringLiteral("&([^&;\\s]+);"));
    if (const auto it = known.constFind(name); it != known.constEnd())
        return *it;
    known.insert(name, cap);  // while it is being measured: a cycle counts as too long
    const QString value = values.value(name);
    qint64 length = value.size();
    for (auto it = reference.globalMatch(value); it.hasNext() && length < cap;) {
        const QRegularExpressionMatch match = it.next();
        const QString inner = match.captured(1);
        if (values.contains(inner))
            length += expandedLength(inner, values, known, cap) - match.capturedLength();
    }
    length = std::min(length, cap);
    known.insert(name, length);
    return length;
}

// Whether the entities of the document's type declaration can expand to more than kMaxEntityText
// characters: the longest of them used at every '&' of the file. The reader expands an entity where it is
// used, before its text is handed out, so the text has to be bounded before the first use.
bool entitiesTooLong(const QXmlStreamEntityDeclarations& declarations, qint64 ampersands)
{
    if (declarations.isEmpty())
        return false;
    QHash<QString, QString> values;
    for (const QXmlStreamEntityDeclaration& declaration : declarations)
        values.insert(declaration.name().toString(), declaration.value().toString());
    QHash<QString, qint64> known;
    const qint64 cap = RegisterLoader::kMaxEntityText + 1;
    qint64 longest = 0;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        longest = std::max(longest, expandedLength(it.key(), values, known, cap));
    return longest > 0 && ampersands > RegisterLoader::kMaxEntityText / longest;
}

// The text of the element just started, up to its end, with the text of child elements (markup copied
// into a description from documentation) but without their tags. One level at a time, not by recursion:
// `depth` is the nesting depth of the element and grows up to kMaxDepth.
QString elementTextWithChildren(QXmlStreamReader& xml, int depth)
{
    QString text;
    const int start = depth;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            text += xml.text();
            break;
        case QXmlStreamReader::StartElement:
            if (++depth > RegisterLoader::kMaxDepth) {
                xml.raiseError(
                    QStringLiteral("Elements are nested more than %1 levels deep").arg(RegisterLoader::kMaxDepth));
                return text;
            }
            break;
        case QXmlStreamReader::EndElement:
            if (--depth < start)
                return text;
            break;
        default:
            break;
        }
    }
    return text;
}

}  // namespace

bool RegisterLoader::load(const QString& path, QList<QString>& groups, QList<QSharedPointer<Register>>& registers,
                          bool keepInternal)
{
    QByteArray content;
    if (!readFile(path, content))
        return false;
    if (lastError.isEmpty())
        parse(content, path, groups, registers, keepInternal);
    return true;
}

bool RegisterLoader::loadForEdition(const QString& path, QList<QString>& groups,
                                    QList<QSharedPointer<Register>>& registers)
{
    return load(path, groups, registers, false);
}

bool RegisterLoader::loadShared(const QString& path, QList<QString>& groups, QList<QSharedPointer<Register>>& registers,
                                bool keepInternal)
{
    const QFileInfo info(path);
    const QString absolute = info.absoluteFilePath();
    auto kept = shared.constFind(absolute);
    const bool unchanged = kept != shared.constEnd() && info.isFile() && info.size() == kept->size &&
                           info.lastModified() == kept->modified;
    if (unchanged) {
        lastError = kept->refusal;
    } else {
        shared.remove(absolute);
        QByteArray content;
        if (!readFile(path, content))
            return false;
        SharedFile file{info.size(), info.lastModified(), lastError, {}, {}, {}};
        if (file.refusal.isEmpty())
            file.error = readRegisters(content, path, file.groups, file.registers);
        // A few files at most: the configured map and the built-in one it may fall back to.
        if (shared.size() >= kSharedFiles)
            shared.clear();
        kept = shared.insert(absolute, file);
    }
    if (lastError.isEmpty())
        appendShared(*kept, path, groups, registers, keepInternal);
    return true;
}

void RegisterLoader::appendShared(const SharedFile& file, const QString& path, QList<QString>& groups,
                                  QList<QSharedPointer<Register>>& registers, bool keepInternal)
{
    // As loadRegisters() appends them: the groups not in the list yet, then a register of its own for each.
    QSet<QString> groupsKnown(groups.cbegin(), groups.cend());
    for (const QString& group : file.groups) {
        if (!groupsKnown.contains(group)) {
            groupsKnown.insert(group);
            groups.append(group);
        }
    }
    registers.reserve(registers.size() + file.registers.size());
    for (const QSharedPointer<Register>& reg : file.registers)
        registers.append(QSharedPointer<Register>(reg->copy().release()));
    if (file.error.failed)
        lastError = errorText(path, file.error);
    removeUnusedGroups(groups, registers);

    if (!keepInternal) {
        registers.removeIf([](const QSharedPointer<Register>& reg) { return reg && reg->isInternal(); });
        removeUnusedGroups(groups, registers);
    }
}

bool RegisterLoader::readFile(const QString& path, QByteArray& content)
{
    lastError.clear();
    QFile file(path);
    const QFileInfo info(path);
    // Only a regular file: opening a pipe waits for a writer, a device may never end.
    if (info.exists() && !info.isFile())
        lastError = QStringLiteral("The register map %1 is not a regular file").arg(path);
    else if (!file.open(QIODevice::ReadOnly))
        lastError = QStringLiteral("Unable to open the register map %1: %2").arg(path, file.errorString());
    if (!lastError.isEmpty()) {
        qCDebug(lcRegisters).noquote() << QStringLiteral("Unable to open file \"%1\"").arg(path);
        return false;
    }
    qCDebug(lcRegisters).noquote() << QStringLiteral("Loading register file \"%1\"").arg(path);
    // As much as the file holds (one byte more tells a file that grew beyond the bound): a buffer of the
    // bound's size would stay allocated with the content kept for the views.
    const qint64 size = file.size();
    content = file.read((size > 0 ? std::min(size, kMaxFileSize) : kMaxFileSize) + 1);
    content.squeeze();
    if (content.size() > kMaxFileSize) {
        content.clear();
        lastError = QStringLiteral("The register map %1 is larger than %2 bytes").arg(path).arg(kMaxFileSize);
        qCDebug(lcRegisters).noquote() << lastError;
    }
    return true;
}

void RegisterLoader::parse(const QByteArray& content, const QString& path, QList<QString>& groups,
                           QList<QSharedPointer<Register>>& registers, bool keepInternal)
{
    loadRegisters(content, path, groups, registers);

    if (!keepInternal) {
        registers.removeIf([](const QSharedPointer<Register>& reg) { return reg && reg->isInternal(); });
        removeUnusedGroups(groups, registers);
    }
}

void RegisterLoader::loadRegisters(const QByteArray& content, const QString& path, QList<QString>& groups,
                                   QList<QSharedPointer<Register>>& registers)
{
    const ReadError error = readRegisters(content, path, groups, registers);
    if (error.failed)
        lastError = errorText(path, error);
    removeUnusedGroups(groups, registers);
}

QString RegisterLoader::errorText(const QString& path, const ReadError& error)
{
    // One arg() for all three: a "%" in the file name must not be taken for a place holder.
    return (error.custom ? QStringLiteral("The register map %1 cannot be read (line %2): %3")
                         : QStringLiteral("The register map %1 is not well-formed XML (line %2): %3"))
        .arg(path, error.line, error.message);
}

RegisterLoader::ReadError RegisterLoader::readRegisters(const QByteArray& content, const QString& path,
                                                        QList<QString>& groups,
                                                        QList<QSharedPointer<Register>>& registers)
{
    QXmlStreamReader xml(content);
    QString currentGroup;
    QSet<QString> groupsKnown(groups.cbegin(), groups.cend());
    std::unique_ptr<Register> pending;
    int depth = 0;

    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD) {
            if (entitiesTooLong(xml.entityDeclarations(), content.count('&'))) {
                xml.raiseError(QStringLiteral("The entities declared in the document expand to more than %1 "
                                              "characters")
                                   .arg(kMaxEntityText));
            }
        } else if (token == QXmlStreamReader::StartElement) {
            if (++depth > kMaxDepth) {
                xml.raiseError(QStringLiteral("Elements are nested more than %1 levels deep").arg(kMaxDepth));
                break;
            }
            const QString tag = xml.name().toString().toLower();
            if (tag == TAG_GROUP) {
                currentGroup = xml.attributes().value(ATTR_NAME).toString();
                if (!currentGroup.isEmpty() && !groupsKnown.contains(currentGroup)) {
                    groupsKnown.insert(currentGroup);
                    groups.append(currentGroup);
                }
            } else if (tag == TAG_REGISTER) {
                pending = std::make_unique<Register>();
                pending->setGroup(currentGroup);
                QString outOfRange;
                if (!applyRegisterAttributes(xml.attributes(), *pending, outOfRange)) {
                    pending.reset();
                } else if (!outOfRange.isEmpty()) {
                    qCWarning(lcRegisters).noquote() << QStringLiteral("Register \"%1\" of \"%2\" left out: %3")
                                                            .arg(pending->getName(), path, outOfRange);
                    pending.reset();
                }
            } else if (tag == TAG_DESC || tag == TAG_EXTENDED_DESC) {
                if (pending) {
                    // Markup inside a description (text copied from documentation) is dropped, its text
                    // kept.
                    const QString text = elementTextWithChildren(xml, depth).trimmed();
                    --depth;
                    if (!xml.hasError())
                        pending->appendDescription(text);
                }
            } else if (tag == TAG_BIT) {
                if (pending) {
                    const RegisterSegment segment = readSegment(xml);
                    --depth;
                    if (!xml.hasError())
                        pending->addSegment(segment);
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (pending && xml.name().toString().toLower() == TAG_REGISTER) {
                const QString id = pending->getId();
                if (loadedIds.contains(id)) {
                    qCDebug(lcRegisters).noquote() << QStringLiteral("Duplicate register ID is ignored :%1").arg(id);
                    pending.reset();
                } else {
                    loadedIds.insert(id);
                    registers.append(QSharedPointer<Register>(pending.release()));
                }
            }
        }
    }
    pending.reset();
    loadedIds.clear();

    ReadError error;
    if (xml.hasError()) {
        error.failed = true;
        // The bounds of this reader are its own errors; every other one is the XML reader's.
        error.custom = xml.error() == QXmlStreamReader::CustomError;
        error.line = QString::number(xml.lineNumber());
        error.message = xml.errorString();
        // One arg() for all three: a "%" in the file name must not be taken for a place holder.
        qCDebug(lcRegisters).noquote() << QStringLiteral("An error occured while reading file : %1 %2\n\t %3")
                                              .arg(path, error.line, error.message);
    } else {
        qCDebug(lcRegisters).noquote() << QStringLiteral("Loaded %1 regs").arg(registers.size());
    }
    return error;
}

bool RegisterLoader::save(const QString& path, const QList<QSharedPointer<Register>>& registers)
{
    lastError.clear();
    QByteArray content;
    QBuffer buffer(&content);
    buffer.open(QIODevice::WriteOnly | QIODevice::Text);
    QXmlStreamWriter writer(&buffer);
    writer.setAutoFormatting(true);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(TAG_DEVICE);
    // The registers of each group, in list order, the groups in the order of their first register.
    QList<QString> order;
    QHash<QString, QList<const Register*>> byGroup;
    for (const QSharedPointer<Register>& reg : registers) {
        if (!reg)
            continue;
        auto it = byGroup.find(reg->getGroup());
        if (it == byGroup.end()) {
            order.append(reg->getGroup());
            it = byGroup.insert(reg->getGroup(), {});
        }
        it->append(reg.get());
    }
    for (const QString& group : std::as_const(order)) {
        writer.writeStartElement(TAG_GROUP);
        writer.writeAttribute(ATTR_NAME, xmlText(group));
        for (const Register* reg : byGroup.value(group))
            saveRegister(*reg, writer);
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();

    filesave::Outcome outcome;
    if (writer.hasError())
        outcome.error = QStringLiteral("The map could not be put into XML");
    else
        outcome = filesave::replaceFile(path, content);
    // A file the user may change in a folder where he may not create files: written in place.
    if (outcome.inPlace) {
        qCWarning(lcRegisters).noquote()
            << QStringLiteral("The folder of \"%1\" is not writable, the file is written directly").arg(path);
    }
    shared.remove(QFileInfo(path).absoluteFilePath());
    if (!outcome.saved) {
        qCDebug(lcRegisters).noquote() << QStringLiteral("Unable to write file :%1").arg(path);
        const QString fate = outcome.damaged ? QStringLiteral("the file may be damaged")
                                             : QStringLiteral("the file keeps its old content");
        lastError = QStringLiteral("Unable to write the register map %1: %2 (%3).").arg(path, outcome.error, fate);
        qCDebug(lcRegisters).noquote() << QStringLiteral("Reason: %1 (%2)").arg(outcome.error, fate);
        return false;
    }
    qCDebug(lcRegisters).noquote() << QStringLiteral("Saved registers to file \"%1\"").arg(path);
    return true;
}

void RegisterLoader::saveRegister(const Register& reg, QXmlStreamWriter& writer) const
{
    const auto method = getAccessMethods().constFind(reg.getAccesssMethod());
    const bool usesSelector = accessMethodUsesSelector(reg.getAccesssMethod());

    writer.writeStartElement(TAG_REGISTER);
    writer.writeAttribute(ATTR_ACCESS, method != getAccessMethods().constEnd() ? method->shortName : QString());
    writer.writeAttribute(ATTR_ADDR, QString::number(reg.getAddress()));
    writer.writeAttribute(ATTR_UID, xmlText(reg.getId()));
    if (usesSelector)
        writer.writeAttribute(ATTR_SELECTOR, QString::number(reg.getSelector()));
    writer.writeAttribute(ATTR_NAME, xmlText(reg.getName()));
    writer.writeAttribute(ATTR_WIDTH, QString::number(reg.getWidth()));
    writer.writeAttribute(ATTR_DEFAULT, QString::number(reg.getDefaultValue()));
    if (reg.isInternal())
        writer.writeAttribute(ATTR_INTERNAL, QStringLiteral("true"));

    writer.writeTextElement(TAG_DESC, xmlText(reg.getDescription()));

    writer.writeStartElement(TAG_BITS);
    for (const RegisterSegment& segment : reg.getSegments()) {
        writer.writeStartElement(TAG_BIT);
        writer.writeAttribute(ATTR_POSITION, positionText(segment));
        writer.writeAttribute(ATTR_SIGNAL, xmlText(segment.getName()));
        const auto type = getAccessTypes().constFind(segment.getAccessType());
        writer.writeAttribute(ATTR_ACCESS, type != getAccessTypes().constEnd() ? type->shortName : QString());
        if (segment.getEffect() != FieldEffect::None)
            writer.writeAttribute(ATTR_KIND, fieldvalues::effectText(segment.getEffect()));
        if (!segment.getNamedValues().isEmpty())
            writer.writeAttribute(ATTR_VALUES, xmlText(fieldvalues::namedValuesText(segment.getNamedValues())));
        if (segment.isPinned()) {
            writer.writeAttribute(ATTR_PIN, xmlText(segment.getPinGroup()));
            if (!segment.getPinLabel().isEmpty())
                writer.writeAttribute(ATTR_LABEL, xmlText(segment.getPinLabel()));
            if (!segment.getPinOptions().isEmpty())
                writer.writeAttribute(ATTR_OPTIONS, xmlText(segment.getPinOptions().join(QLatin1Char(','))));
        }
        writer.writeCharacters(xmlText(segment.getDescription()));
        writer.writeEndElement();
    }
    writer.writeEndElement();

    writer.writeEndElement();
}

bool RegisterLoader::needsDirectWrite(const QString& path)
{
    return filesave::needsInPlaceWrite(path);
}

QList<QString> RegisterLoader::getGroups(const QList<QSharedPointer<Register>>& registers) const
{
    QList<QString> groups;
    QSet<QString> seen;
    for (const QSharedPointer<Register>& reg : registers) {
        if (reg && !seen.contains(reg->getGroup())) {
            seen.insert(reg->getGroup());
            groups.append(reg->getGroup());
        }
    }
    return groups;
}

void RegisterLoader::removeUnusedGroups(QList<QString>& groups, const QList<QSharedPointer<Register>>& registers) const
{
    QSet<QString> used;
    for (const QSharedPointer<Register>& reg : registers) {
        if (reg)
            used.insert(reg->getGroup());
    }
    groups.removeIf([&used](const QString& group) { return !used.contains(group); });
}
