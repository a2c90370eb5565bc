#include "base/initext.h"

#include <QSet>
#include <QStringDecoder>
#include <QUuid>

namespace initext {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The next logical line from `pos`: a line ends at a line break outside double quotes that no backslash
// escapes, or at a ';' outside quotes (the rest of that line is a comment). Leading blanks, blank lines
// and comment lines are passed over. `equals` is the position of the first '=' outside quotes, or -1.
bool nextLine(const QByteArray& data, qsizetype& pos, qsizetype& start, qsizetype& length, qsizetype& equals)
{
    const qsizetype size = data.size();
    bool inQuotes = false;
    equals = -1;
    start = pos;
    while (start < size && isSpace(data.at(start)))
        ++start;
    qsizetype i = start;
    while (i < size) {
        const char ch = data.at(i++);
        if (ch == '=') {
            if (!inQuotes && equals == -1)
                equals = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (ch == '\\') {
            if (i < size) {
                const char escaped = data.at(i++);
                if (i < size) {
                    const char next = data.at(i);
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (ch == ';') {
            if (i == start + 1) {
                // A comment line: passed over with the blanks after it.
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < size && isSpace(data.at(i)))
                    ++i;
                start = i;
                equals = -1;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    // What follows a ';' that ends a line is a comment up to the line break.
    qsizetype end = i;
    if (i < size && data.at(i) == ';') {
        while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
            ++i;
    }
    pos = i;
    length = end - start;
    return length > 0;
}

// A key or section name: "\" separates groups, "%XX" and "%UXXXX" are characters, the rest is UTF-8.
QString unescapedKey(const QByteArray& key)
{
    QString result;
    QByteArray plain;
    // Each run of plain bytes is decoded on its own; a byte order mark is dropped at the start of the key only.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const auto flush = [&] {
        result += decoder(plain);
        plain.clear();
    };
    const qsizetype begin = key.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    for (qsizetype i = begin; i < key.size();) {
        const char ch = key.at(i);
        if (ch == '\\') {
            flush();
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == key.size() - 1) {
            plain += ch;
            ++i;
            continue;
        }
        qsizetype first = i + 1;
        int digits = 2;
        if (key.at(first) == 'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        const uint code = first + digits <= key.size() ? key.mid(first, digits).toUInt(&ok, 16) : 0;
        if (!ok) {
            plain += '%';
            ++i;
            continue;
        }
        flush();
        result += QChar(char16_t(code));
        i = first + digits;
    }
    flush();
    return result;
}

// A key as QSettings keeps it: no empty groups, no slash at either end.
QString normalizedKey(const QString& key)
{
    QString result;
    for (const QString& part : key.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!result.isEmpty())
            result += QLatin1Char('/');
        result += part;
    }
    return result;
}

void chopTrailingSpaces(QString& text, qsizetype limit)
{
    qsizetype n = text.size();
    while (n > limit && (text.at(n - 1) == QLatin1Char(' ') || text.at(n - 1) == QLatin1Char('\t')))
        --n;
    text.truncate(n);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A value's text: escapes (\n, \x41, \101, ...), double-quoted parts, and commas outside quotes, which make
// the value a list. True when it is a list (then in `list`), else the text is `text`.
bool unescapedValue(const QByteArray& str, QString& text, QStringList& list)
{
    // One decoder for the whole value: a character's bytes may be split by an escape or a comma, and a byte
    // order mark is dropped at the start only.
    QStringDecoder decoder(QStringDecoder::Utf8);
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    qsizetype i = 0;
    qsizetype chopLimit = 0;
    const auto skipSpaces = [&] {
        while (i < str.size() && (str.at(i) == ' ' || str.at(i) == '\t'))
            ++i;
        chopLimit = text.size();
    };
    skipSpaces();
    while (i < str.size()) {
        const char ch = str.at(i);
        if (ch == '\\') {
            ++i;
            if (i >= str.size()) {
                // A backslash at the very end: the text stays as it is, spaces included.
                chopLimit = text.size();
                break;
            }
            const char code = str.at(i++);
            static constexpr char kCodes[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                                 {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                                 {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
            bool simple = false;
            for (const auto& c : kCodes) {
                if (code == c[0]) {
                    text += QLatin1Char(c[1]);
                    chopLimit = text.size();  // an escaped blank is kept
                    simple = true;
                    break;
                }
            }
            if (simple)
                continue;
            if (code == 'x' || (code >= '0' && code <= '7')) {
                const bool hex = code == 'x';
                if (hex && (i >= str.size() || hexDigit(str.at(i)) < 0)) {
                    chopLimit = text.size();
                    continue;  // "\x" without a digit is dropped
                }
                char16_t value = hex ? 0 : char16_t(code - '0');
                while (i < str.size()) {
                    const int digit =
                        hex ? hexDigit(str.at(i)) : (str.at(i) >= '0' && str.at(i) <= '7' ? str.at(i) - '0' : -1);
                    if (digit < 0)
                        break;
                    value = char16_t((value << (hex ? 4 : 3)) + digit);
                    ++i;
                }
                text += QChar(value);
                chopLimit = text.size();
                continue;
            }
            if (code == '\n' || code == '\r') {
                if (i < str.size() && (str.at(i) == '\n' || str.at(i) == '\r') && str.at(i) != code)
                    ++i;
            }
            // Any other escaped character is dropped.
            chopLimit = text.size();
            continue;
        }
        if (ch == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipSpaces();
            continue;
        }
        if (ch == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingSpaces(text, chopLimit);
            isList = true;
            list.append(text);
            text.clear();
            quoted = false;
            ++i;
            skipSpaces();
            continue;
        }
        // A run of plain text; a comma within quotes starts a run of its own, as it does where QSettings reads
        // a value, and the decoder's handling of a character cut before it is the same.
        qsizetype j = i + 1;
        while (j < str.size() && str.at(j) != '\\' && str.at(j) != '"' && str.at(j) != ',')
            ++j;
        text += decoder(QByteArrayView(str.constData() + i, j - i));
        i = j;
    }
    if (!quoted)
        chopTrailingSpaces(text, chopLimit);
    if (isList) {
        list.append(text);
        text.clear();
    }
    return isList;
}

// A QUuid as QSettings serialises it: the type as the data stream of this format names a type it does not
// number (0x7F and the type's name with its terminating zero), then the id's 16 bytes in their RFC 4122 order.
constexpr char kUuidHead[] = "\0\0\0\x7f\0\0\0\x06QUuid";
constexpr qsizetype kUuidHeadSize = sizeof(kUuidHead);  // with the name's terminating zero
constexpr qsizetype kUuidBytes = 16;

QVariant textToVariant(const QString& s, int& skippedVariants)
{
    if (s.startsWith(QLatin1Char('@'))) {
        if (s.endsWith(QLatin1Char(')'))) {
            if (s.startsWith(QLatin1String("@ByteArray(")))
                return QVariant(QStringView(s).sliced(11).chopped(1).toLatin1());
            if (s.startsWith(QLatin1String("@String(")))
                return QVariant(QStringView(s).sliced(8).chopped(1).toString());
            if (s.startsWith(QLatin1String("@Variant("))) {
                const QByteArray bytes = QStringView(s).sliced(9).chopped(1).toLatin1();
                if (bytes.size() == kUuidHeadSize + kUuidBytes &&
                    bytes.startsWith(QByteArrayView(kUuidHead, kUuidHeadSize)))
                    return QVariant(QUuid::fromRfc4122(QByteArrayView(bytes).sliced(kUuidHeadSize)));
                ++skippedVariants;
                return QVariant();
            }
            if (s == QLatin1String("@Invalid()"))
                return QVariant();
        }
        if (s.startsWith(QLatin1String("@@")))
            return QVariant(s.sliced(1));
    }
    return QVariant(s);
}

// A list value: a QStringList, unless an element starts with a single '@'; then a QVariantList of the
// elements' values. "@@" at the start of an element stands for "@".
QVariant listToVariant(const QStringList& list, int& skippedVariants)
{
    QStringList texts = list;
    for (QString& element : texts) {
        if (!element.startsWith(QLatin1Char('@')))
            continue;
        if (element.size() < 2 || element.at(1) != QLatin1Char('@')) {
            QVariantList values;
            values.reserve(list.size());
            for (const QString& text : list)
                values.append(textToVariant(text, skippedVariants));
            return values;
        }
        element.remove(0, 1);
    }
    return texts;
}

}  // namespace

// An empty key is refused; one of slashes only is the empty key (a line "=value" in [General]).
bool Document::contains(const QString& key) const
{
    return !key.isEmpty() && values.contains(normalizedKey(key));
}

QVariant Document::value(const QString& key) const
{
    return key.isEmpty() ? QVariant() : values.value(normalizedKey(key));
}

QStringList Document::childGroups(const QString& group) const
{
    const QString prefix = group.isEmpty() ? QString() : group + QLatin1Char('/');
    QSet<QString> seen;
    QStringList groups;
    for (auto it = values.lowerBound(prefix); it != values.cend() && it.key().startsWith(prefix); ++it) {
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'), prefix.size());
        if (slash < 0)
            continue;
        const QString child = it.key().mid(prefix.size(), slash - prefix.size());
        if (!seen.contains(child)) {
            seen.insert(child);
            groups.append(child);
        }
    }
    return groups;
}

Document parse(const QByteArray& text)
{
    Document doc;
    // The keys' prefix: empty in [General], else the section's name and a slash.
    QString section;
    qsizetype pos = 0;
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype equals = -1;
    while (nextLine(text, pos, start, length, equals)) {
        QByteArray line = text.mid(start, length);
        // A byte order mark at the start of the file, and blanks after it, do not hide a section; before a key
        // the mark is dropped with the key's own (see unescapedKey).
        if (start == 0 && line.startsWith("\xEF\xBB\xBF")) {
            qsizetype first = 3;
            while (first < line.size() && isSpace(line.at(first)))
                ++first;
            if (first < line.size() && line.at(first) == '[')
                line = line.sliced(first);
        }
        if (line.startsWith('[')) {
            // A section without its closing bracket runs to the end of the line.
            const qsizetype close = line.indexOf(']');
            if (close < 0)
                doc.wellFormed = false;
            const QByteArray name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                section.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QString::fromLatin1(name.mid(1)) + QLatin1Char('/');
            else
                section = unescapedKey(name) + QLatin1Char('/');
            continue;
        }
        if (equals < 0) {
            doc.wellFormed = false;
            continue;
        }
        const QString key = unescapedKey(line.left(equals - start).trimmed());
        // Kept as the file has it, as QSettings keeps it: a key with an empty group ("a//b", "/a") cannot be
        // asked for, since a question's key is normalised first.
        const QString full = section + key;
        QString value;
        QStringList list;
        if (unescapedValue(line.mid(equals - start + 1), value, list))
            doc.values.insert(full, listToVariant(list, doc.skippedVariants));
        else
            doc.values.insert(full, textToVariant(value, doc.skippedVariants));
    }
    return doc;
}

}  // namespace initext
