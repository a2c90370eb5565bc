#include "macros/macroloader.h"

#include "base/initext.h"
#include "base/filesave.h"
#include "base/logging.h"
#include "registers/registertypes.h"

#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMap>
#include <QStringEncoder>
#include <QThread>
#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <cctype>

namespace {

const QString kSize = QStringLiteral("size");

// Indices (counted from 1) of the entries of the array `array` (a full key) that the file holds, ascending.
// The array's size bounds them, as it bounds every read of a settings array, so that entries left from an
// earlier, longer list stay unread. Only entries that are there are visited: a damaged size cannot make the
// reader walk through millions of empty entries. A file cut short has lost its sizes (they come after the
// entries in the file); its entries are then taken as they are, so that what is there still loads.
QList<int> arrayEntries(const initext::Document& file, const QString& array)
{
    const QString sizeKey = array + QLatin1Char('/') + kSize;
    const bool hasSize = file.contains(sizeKey);
    const int size = file.value(sizeKey).toInt();
    QList<int> entries;
    const QStringList groups = file.childGroups(array);
    for (const QString& group : groups) {
        bool isNumber = false;
        const int index = group.toInt(&isNumber);
        if (isNumber && index >= 1 && QString::number(index) == group && (!hasSize || index <= size))
            entries.append(index);
    }
    std::sort(entries.begin(), entries.end());
    if (!hasSize && !entries.isEmpty())
        qCWarning(lcMacros) << "Macro file: no size of" << array << "- loading the" << entries.size()
                            << "entries found";
    return entries;
}

// --- The macro file's text ---------------------------------------------------------------------------------
// The file is written as QSettings writes an INI file, and read as QSettings would read it (base/initext),
// but through neither: QSettings reports a failed write only in part and keeps what it could not write in a
// cache of its own, from which a later read answers; and its reading decodes serialised values of any size
// the file claims.

#ifdef Q_OS_WIN
const QByteArray kEol = QByteArrayLiteral("\r\n");
#else
const QByteArray kEol = QByteArrayLiteral("\n");
#endif

// A value as the INI format writes it: escapes, and double quotes where the text needs them.
QByteArray iniValue(const QString& text)
{
    const bool binary = text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant("));
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    QByteArray out;
    bool needsQuotes = false;
    bool escapeNextIfHexDigit = false;
    // Whether text has been written as UTF-8 yet: a reader decodes a value's UTF-8 with one decoder, which
    // drops a byte order mark that comes first, so a U+FEFF before any such text is written as an escape.
    // (QSettings writes it as it is, and loses it.)
    bool wroteUtf8 = false;
    for (const QChar c : text) {
        const char16_t ch = c.unicode();
        if (ch == u';' || ch == u',' || ch == u'=')
            needsQuotes = true;
        // After a \x escape a hex digit would be read as part of it.
        if (escapeNextIfHexDigit && ch < 0x80 && std::isxdigit(static_cast<unsigned char>(ch))) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfHexDigit = false;
        switch (ch) {
        case u'\0':
            out += "\\0";
            escapeNextIfHexDigit = true;
            break;
        case u'\a':
            out += "\\a";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\f':
            out += "\\f";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        case u'\v':
            out += "\\v";
            break;
        case u'"':
        case u'\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1F || (ch >= 0x7F && binary) || (ch == 0xFEFF && !wroteUtf8)) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfHexDigit = true;
            } else if (!binary) {
                out += toUtf8(QStringView(&c, 1));
                wroteUtf8 = true;
            } else {
                out += char(ch);
            }
        }
    }
    if (needsQuotes || out.startsWith(' ') || out.endsWith(' '))
        out = '"' + out + '"';
    return out;
}

QByteArray iniValue(const QByteArray& bytes)
{
    return iniValue(QStringLiteral("@ByteArray(") + QLatin1String(bytes) + QLatin1Char(')'));
}

// A value that the INI format keeps in the serialised form of a QVariant (the id, a QUuid).
QByteArray iniVariant(const QVariant& value)
{
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_4_0);
        stream << value;
    }
    return iniValue(QStringLiteral("@Variant(") + QLatin1String(bytes) + QLatin1Char(')'));
}

// A text value: one holding a NUL character goes inside "@String(...)", one that begins with "@" gets another.
QByteArray iniText(const QString& text)
{
    if (text.contains(QChar::Null))
        return iniValue(QStringLiteral("@String(") + text + QLatin1Char(')'));
    return iniValue(text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text);
}

// The section "[macros]" with every macro, and the other keys the section had (key as written, value as
// written), all in the order QSettings writes them (sorted).
QByteArray macrosSection(const QList<QSharedPointer<Macro>>& macros, const QMap<QString, QByteArray>& otherKeys)
{
    QMap<QString, QByteArray> keys = otherKeys;
    int index = 0;
    for (const QSharedPointer<Macro>& macro : macros) {
        if (!macro)
            continue;
        const QString entry = QString::number(++index) + QLatin1Char('/');
        keys.insert(entry + MacroLoader::key_id, iniVariant(QVariant::fromValue(macro->getId())));
        keys.insert(entry + MacroLoader::key_name, iniText(macro->getName()));
        const QList<Macro::Data>& actions = macro->getConstData();
        for (qsizetype j = 0; j < actions.size(); ++j) {
            keys.insert(entry + MacroLoader::key_macro + QLatin1Char('/') + QString::number(j + 1) + QLatin1Char('/') +
                            MacroLoader::key_data,
                        iniValue(actions.at(j).toBytes()));
        }
        keys.insert(entry + MacroLoader::key_macro + QStringLiteral("/size"), QByteArray::number(actions.size()));
    }
    keys.insert(QStringLiteral("size"), QByteArray::number(index));

    QByteArray section = '[' + MacroLoader::key_macros.toLatin1() + ']' + kEol;
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it) {
        QString key = it.key();
        section += key.replace(QLatin1Char('/'), QLatin1Char('\\')).toLatin1() + '=' + it.value() + kEol;
    }
    return section;
}

// Whether an INI line of the section `section` holds a key of the macro array (which the new text
// replaces), counting a [General] key such as "macros\\size" too.
bool isMacroArrayLine(const QByteArray& section, const QByteArray& line)
{
    const qsizetype equals = line.indexOf('=');
    if (equals <= 0)
        return false;
    QByteArray key = line.left(equals).trimmed().replace('\\', '/');
    if (section != "General")
        key = section + '/' + key;
    const QByteArray prefix = MacroLoader::key_macros.toLatin1() + '/';
    if (!key.startsWith(prefix))
        return false;
    const QByteArray rest = key.mid(prefix.size());
    if (rest == "size")
        return true;
    const qsizetype slash = rest.indexOf('/');
    bool number = false;
    rest.left(slash).toInt(&number);
    return slash > 0 && number;
}

// The new text of the macro file: its other lines as they were, and the section of the macros written anew,
// with the other keys it had, in the place of the first one the file had (else at the end).
QByteArray macroFileText(const QByteArray& old, const QList<QSharedPointer<Macro>>& macros)
{
    const QByteArray macrosName = MacroLoader::key_macros.toLatin1();
    QByteArray before;  // the lines before the section of the macros
    QByteArray after;   // the lines after it
    bool placed = false;
    QMap<QString, QByteArray> otherKeys;  // of [macros] sections
    QByteArray section = "General";
    const QList<QByteArray> lines = old.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& raw = lines.at(i);
        if (i == lines.size() - 1 && raw.isEmpty())
            break;  // after the last line end
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            section = line.mid(1, close > 0 ? close - 1 : -1);
            if (section == macrosName) {
                placed = true;
                continue;
            }
        } else if (isMacroArrayLine(section, line)) {
            continue;
        } else if (section == macrosName) {
            // Comments and lines that are not keys are dropped, as QSettings drops them.
            const qsizetype equals = line.indexOf('=');
            if (equals > 0 && !line.startsWith(';') && !line.startsWith('#')) {
                otherKeys.insert(QString::fromUtf8(line.left(equals).trimmed().replace('\\', '/')),
                                 line.mid(equals + 1).trimmed());
            }
            continue;
        }
        (placed ? after : before) += raw + '\n';
    }

    // One blank line on each side of the section, as QSettings separates sections.
    const auto isBlankLine = [](const QByteArray& l) { return l.trimmed().isEmpty(); };
    QList<QByteArray> head = before.split('\n');
    head.removeLast();
    while (!head.isEmpty() && isBlankLine(head.constLast()))
        head.removeLast();
    QList<QByteArray> tail = after.split('\n');
    tail.removeLast();
    while (!tail.isEmpty() && isBlankLine(tail.constFirst()))
        tail.removeFirst();

    QByteArray text;
    for (const QByteArray& l : std::as_const(head))
        text += l + '\n';
    if (!text.isEmpty())
        text += kEol;
    text += macrosSection(macros, otherKeys);
    if (!tail.isEmpty())
        text += kEol;
    for (const QByteArray& l : std::as_const(tail))
        text += l + '\n';
    return text;
}

constexpr int kLockWaitMs = 10000;

// A save guards its write with the lock file "<path>.lock" (as QSettings does), and the removal of a lock
// file whose owner is gone with "<path>.lock.rmlock"; it passes over such files when their owner is gone. One
// left empty, by a program killed between creating the file and filling it (which a live owner does
// at once), would hold every later save back for half a minute: once it is a moment old, it is removed.
void removeEmptyLeftLock(const QString& lockPath)
{
    constexpr qint64 kSettleMs = 100;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QFileInfo lock(lockPath);
        if (!lock.exists() || lock.size() != 0)
            return;
        const qint64 age = qAbs(lock.lastModified().msecsTo(QDateTime::currentDateTime()));
        if (age >= kSettleMs) {
            qCWarning(lcMacros) << "Removing the empty lock file left by an earlier save of the macro file:"
                                << lockPath;
            QFile::remove(lockPath);
            return;
        }
        QThread::msleep(static_cast<unsigned long>(kSettleMs - age));
    }
}

}  // namespace

QList<QSharedPointer<Macro>> MacroLoader::loadMacros(const QString& path)
{
    QList<QSharedPointer<Macro>> macros;
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly)) {
        if (input.exists())
            qCWarning(lcMacros) << "Unable to read macro file" << path << "-" << input.errorString();
        return macros;
    }
    const initext::Document file = initext::parse(input.readAll());
    input.close();
    if (!file.wellFormed)
        qCWarning(lcMacros) << "Macro file" << path << "is not a well-formed INI file; loading what can be read";
    if (file.skippedVariants > 0)
        qCWarning(lcMacros) << "Macro file" << path << "holds" << file.skippedVariants
                            << "serialised values that are not ids; they are not read";

    for (const int entry : arrayEntries(file, key_macros)) {
        const QString entryKey = key_macros + QLatin1Char('/') + QString::number(entry) + QLatin1Char('/');
        // A missing or unreadable id gives a new one.
        QUuid id = file.value(entryKey + key_id).toUuid();
        if (id.isNull())
            id = QUuid::createUuid();
        auto macro = QSharedPointer<Macro>::create(id);
        const QVariant name = file.value(entryKey + key_name);
        const QStringList nameParts = name.toStringList();
        macro->setName(name.typeId() == QMetaType::QStringList ? (nameParts.size() == 1 ? nameParts.first() : QString())
                                                               : name.toString());

        const QString actionsKey = entryKey + key_macro;
        for (const int action : arrayEntries(file, actionsKey)) {
            const QVariant value =
                file.value(actionsKey + QLatin1Char('/') + QString::number(action) + QLatin1Char('/') + key_data);
            const QByteArray bytes = value.typeId() == QMetaType::QStringList ? QByteArray() : value.toByteArray();
            if (bytes.size() != Macro::Data::kSize ||
                !Macro::isValidOperation(qFromLittleEndian<qint32>(bytes.constData()))) {
                qCWarning(lcMacros) << "Skipping invalid action" << action - 1 << "of macro" << macro->getName();
                continue;
            }
            const Macro::Data data = Macro::Data::fromBytes(bytes.constData());
            // An MMD that does not fit would reach another register (0x401F selects the data
            // function of MMD 31, which turns a read into a write).
            const QString outOfRange =
                data.type() == Macro::Delay ? QString() : phyAccessRangeError(data.selector(), data.address());
            if (!outOfRange.isEmpty()) {
                qCWarning(lcMacros).noquote()
                    << QStringLiteral("Skipping action %1 of macro \"%2\" in \"%3\": %4")
                           .arg(QString::number(action - 1), macro->getName(), path, outOfRange);
                continue;
            }
            macro->addData(data);
        }
        macros.append(macro);
    }
    return macros;
}

bool MacroLoader::saveMacros(const QString& path, const QList<QSharedPointer<Macro>>& macros)
{
    // Saves of the file by two programs at once follow one another, as QSettings orders them: through the lock
    // file beside it, taken before the file is read. A folder that takes no new files takes no lock file
    // either; the file is then written in place, unguarded.
    const bool inPlace = filesave::needsInPlaceWrite(path);
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!inPlace) {
        removeEmptyLeftLock(path + QStringLiteral(".lock.rmlock"));
        removeEmptyLeftLock(path + QStringLiteral(".lock"));
        if (!lock.tryLock(kLockWaitMs)) {
            qCWarning(lcMacros) << "Unable to write macro file" << path
                                << (lock.error() == QLockFile::LockFailedError ? "- another program is saving it"
                                                                               : "- its lock file cannot be created");
            return false;
        }
    }

    // The other keys of the file are kept: a file that is there but cannot be read is not replaced.
    const bool existed = QFileInfo::exists(path);
    QByteArray old;
    if (existed) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcMacros) << "Unable to write macro file" << path << "- it cannot be read:" << file.errorString();
            return false;
        }
        old = file.readAll();
    }
    const QByteArray text = macroFileText(old, macros);

    const filesave::Outcome outcome = filesave::replaceFile(path, text);
    if (outcome.inPlace)
        qCWarning(lcMacros) << "Macro file folder is not writable, rewriting the macro file in place:" << path;
    if (!outcome.saved) {
        qCWarning(lcMacros).noquote() << QStringLiteral("Unable to write macro file \"%1\": %2%3")
                                             .arg(path, outcome.error,
                                                  outcome.damaged
                                                      ? QString()
                                                      : QStringLiteral(" (the file keeps its old content)"));
        return false;
    }
    return true;
}
