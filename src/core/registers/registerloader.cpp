#include "registers/registerloader.h"
#include "base/logging.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>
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

// Whether QSaveFile can put its temporary file next to the target, tried by creating a file
// there: access rights such as those of NTFS are not reflected in the permission bits.
bool folderTakesNewFiles(const QString& folder)
{
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".write-test-XXXXXX")));
    return probe.open();
}

// Whether the existing file can be written, tried by opening it for appending (which changes
// nothing).
bool fileIsWritable(const QString& path)
{
    QFile file(path);
    return file.exists() && file.open(QIODevice::WriteOnly | QIODevice::Append);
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

RegisterSegment readSegment(QXmlStreamReader& xml)
{
    const QXmlStreamAttributes attributes = xml.attributes();
    RegisterSegment segment;

    const QList<QStringView> position =
        attributes.value(RegisterLoader::ATTR_POSITION).split(QLatin1Char('.'), Qt::KeepEmptyParts);
    segment.setRange(toBitNumber(position.first()), toBitNumber(position.last()));

    if (attributes.hasAttribute(RegisterLoader::ATTR_SIGNAL))
        segment.setName(attributes.value(RegisterLoader::ATTR_SIGNAL).toString());

    static const QRegularExpression readOnly(QStringLiteral("^ro.*$"));
    static const QRegularExpression readWrite(QStringLiteral("^rw.*$"));
    const QString access = attributes.value(RegisterLoader::ATTR_ACCESS).toString().toLower();
    if (readOnly.match(access).hasMatch())
        segment.setAccessType(RegisterAccessType::RO);
    else if (readWrite.match(access).hasMatch())
        segment.setAccessType(RegisterAccessType::RW);
    else
        segment.setAccessType(RegisterAccessType::RO);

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

}  // namespace

bool RegisterLoader::load(const QString& path, QList<QString>& groups, QList<QSharedPointer<Register>>& registers,
                          bool keepInternal)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCDebug(lcRegisters).noquote() << QStringLiteral("Unable to open file \"%1\"").arg(path);
        return false;
    }
    qCDebug(lcRegisters).noquote() << QStringLiteral("Loading register file \"%1\"").arg(path);
    loadRegisters(file, path, groups, registers);
    file.close();

    if (!keepInternal) {
        registers.removeIf([](const QSharedPointer<Register>& reg) { return reg && reg->isInternal(); });
        removeUnusedGroups(groups, registers);
    }
    return true;
}

bool RegisterLoader::loadForEdition(const QString& path, QList<QString>& groups,
                                    QList<QSharedPointer<Register>>& registers)
{
    return load(path, groups, registers, false);
}

void RegisterLoader::loadRegisters(QIODevice& device, const QString& path, QList<QString>& groups,
                                   QList<QSharedPointer<Register>>& registers)
{
    QXmlStreamReader xml(&device);
    QString currentGroup;
    QSet<QString> groupsSeen;
    std::unique_ptr<Register> pending;

    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QString tag = xml.name().toString().toLower();
            if (tag == TAG_GROUP) {
                currentGroup = xml.attributes().value(ATTR_NAME).toString();
                if (!currentGroup.isEmpty() && !groupsSeen.contains(currentGroup)) {
                    groupsSeen.insert(currentGroup);
                    if (!groups.contains(currentGroup))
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
                    // Markup inside a description (text copied from documentation) is dropped,
                    // its text kept.
                    const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
                    if (!xml.hasError())
                        pending->appendDescription(text);
                }
            } else if (tag == TAG_BIT) {
                if (pending) {
                    const RegisterSegment segment = readSegment(xml);
                    if (!xml.hasError())
                        pending->addSegment(segment);
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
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

    if (xml.hasError()) {
        // One arg() for all three: a "%" in the file name must not be taken for a place holder.
        qCDebug(lcRegisters).noquote() << QStringLiteral("An error occured while reading file : %1 %2\n\t %3")
                                              .arg(path, QString::number(xml.lineNumber()), xml.errorString());
    } else {
        qCDebug(lcRegisters).noquote() << QStringLiteral("Loaded %1 regs").arg(registers.size());
    }

    removeUnusedGroups(groups, registers);
    loadedIds.clear();
}

bool RegisterLoader::save(const QString& path, const QList<QSharedPointer<Register>>& registers)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failure
    // midway leaves the previous file as it was.
    QSaveFile file(path);
    // A file the user may change in a folder where he may not create files: written in place,
    // without the safety of the temporary file.
    if (RegisterLoader::needsDirectWrite(path)) {
        file.setDirectWriteFallback(true);
        qCWarning(lcRegisters).noquote()
            << QStringLiteral("The folder of \"%1\" is not writable, the file is written directly").arg(path);
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        qCDebug(lcRegisters).noquote() << QStringLiteral("Unable to write file :%1").arg(path);
        return false;
    }

    QXmlStreamWriter writer(&file);
    writer.setAutoFormatting(true);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(TAG_DEVICE);
    for (const QString& group : getGroups(registers)) {
        writer.writeStartElement(TAG_GROUP);
        writer.writeAttribute(ATTR_NAME, xmlText(group));
        for (const QSharedPointer<Register>& reg : registers) {
            if (reg && reg->getGroup() == group)
                saveRegister(*reg, writer);
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();

    if (writer.hasError() || !file.commit()) {
        qCDebug(lcRegisters).noquote() << QStringLiteral("Unable to write file :%1").arg(path);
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
    const QFileInfo info(path);
    return !folderTakesNewFiles(info.absolutePath()) && fileIsWritable(path);
}

QList<QString> RegisterLoader::getGroups(const QList<QSharedPointer<Register>>& registers) const
{
    QList<QString> groups;
    for (const QSharedPointer<Register>& reg : registers) {
        if (reg && !groups.contains(reg->getGroup()))
            groups.append(reg->getGroup());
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
