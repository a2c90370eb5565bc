#pragma once

#include "registers/register.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSharedPointer>
#include <QString>

class QXmlStreamReader;
class QXmlStreamWriter;

// Reads and writes register map files (XML, root element "device"). Used on the user-interface
// thread through Singleton<RegisterLoader>::get().
class RegisterLoader
{
public:
    static inline const QString TAG_DEVICE = QStringLiteral("device");
    static inline const QString TAG_GROUP = QStringLiteral("group");
    static inline const QString TAG_REGISTER = QStringLiteral("register");
    static inline const QString TAG_DESC = QStringLiteral("description");
    static inline const QString TAG_EXTENDED_DESC = QStringLiteral("extendeddescription");
    static inline const QString TAG_BITS = QStringLiteral("bits");
    static inline const QString TAG_BIT = QStringLiteral("bit");

    static inline const QString ATTR_NAME = QStringLiteral("name");
    static inline const QString ATTR_ADDR = QStringLiteral("addr");
    static inline const QString ATTR_MMD = QStringLiteral("mmd");
    static inline const QString ATTR_SELECTOR = QStringLiteral("selector");
    static inline const QString ATTR_ACCESS = QStringLiteral("access");
    static inline const QString ATTR_DESC = QStringLiteral("description");
    static inline const QString ATTR_WIDTH = QStringLiteral("width");
    static inline const QString ATTR_MAPPED = QStringLiteral("mapped");
    static inline const QString ATTR_DEFAULT = QStringLiteral("default");
    static inline const QString ATTR_UID = QStringLiteral("id");
    static inline const QString ATTR_INTERNAL = QStringLiteral("internal");
    static inline const QString ATTR_SIGNAL = QStringLiteral("signal");
    static inline const QString ATTR_POSITION = QStringLiteral("position");
    static inline const QString ATTR_PIN = QStringLiteral("pin");
    static inline const QString ATTR_LABEL = QStringLiteral("label");
    static inline const QString ATTR_OPTIONS = QStringLiteral("options");
    // Optional attributes of a bit: what an access does besides storing bits ("SC", "COR") and the names of
    // the field's values ("0=CSMA/CD;1=PLCA"). A reader that does not know them skips them.
    static inline const QString ATTR_KIND = QStringLiteral("kind");
    static inline const QString ATTR_VALUES = QStringLiteral("values");

    // Bounds of what a map file may ask of the reader. A file beyond one of them is refused with an error that
    // names the file and the line (errorString()); what was read before that line is kept, as for a file
    // that is not well-formed.
    static constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;  // bytes; such a file is not read at all
    static constexpr int kMaxDepth = 64;                      // elements nested in one another
    // Characters that the entities declared in the document's type declaration may add to the text, all
    // uses together (counted as: the longest expansion times the number of '&' in the file).
    static constexpr qint64 kMaxEntityText = 1024 * 1024;

    RegisterLoader() = default;
    RegisterLoader(const RegisterLoader&) = delete;
    RegisterLoader& operator=(const RegisterLoader&) = delete;

    // Appends the groups and registers of the file to the lists. False only when the file cannot be
    // opened (a missing file, or one that is not a regular file: a pipe would block the reader); a file
    // that is not well-formed, or goes beyond a bound above, yields what was read before the error.
    bool load(const QString& path, QList<QString>& groups, QList<QSharedPointer<Register>>& registers,
              bool keepInternal);
    // load() without the internal registers: what every view of the program shows.
    bool loadForEdition(const QString& path, QList<QString>& groups, QList<QSharedPointer<Register>>& registers);
    // load() of a map that several views show (the configured map): the file is read and parsed once, and
    // every later call for the same path gets copies of the registers read then (registers of its own, the
    // same groups and errors), as long as the file keeps its size and time of last change and save() has not
    // written it.
    bool loadShared(const QString& path, QList<QString>& groups, QList<QSharedPointer<Register>>& registers,
                    bool keepInternal);
    // Why the last load() or save() did not read or write the whole map, as a sentence that names the file
    // and, for a read error, the line ("The register map F is not well-formed XML (line 3): ..."), for a
    // failed save what became of the file ("... (the file keeps its old content)."); empty when it did.
    const QString& errorString() const { return lastError; }

    // Writes the registers grouped by group name. Characters that XML cannot carry are left out of
    // the texts. The file gets the complete new map or keeps its old content (filesave::replaceFile, which
    // writes the file in place where only the file, not its folder, is writable: see needsDirectWrite);
    // false when it could not be written, with the reason in errorString().
    bool save(const QString& path, const QList<QSharedPointer<Register>>& registers);

    // True when the folder of path takes no new file while the existing file can be written: save()
    // then writes the file in place instead of through a temporary file beside it.
    static bool needsDirectWrite(const QString& path);

    // Distinct group names of the registers, in order of first appearance.
    QList<QString> getGroups(const QList<QSharedPointer<Register>>& registers) const;
    // Drops every group that no register belongs to.
    void removeUnusedGroups(QList<QString>& groups, const QList<QSharedPointer<Register>>& registers) const;

private:
    // Why a read stopped before the end of the file.
    struct ReadError
    {
        bool failed = false;
        bool custom = false;  // one of this reader's bounds, else the XML reader's error
        QString line;
        QString message;
    };
    // What loadShared() read, by absolute path.
    struct SharedFile
    {
        qint64 size = -1;
        QDateTime modified;
        QString refusal;  // why the content is not read (a file too large), else empty
        // What the content gave when read into empty lists, internal registers included: the group names in the
        // order of their first group element (those of no register included) and the registers, which are
        // never handed out themselves (each call gets copies).
        QList<QString> groups;
        QList<QSharedPointer<Register>> registers;
        ReadError error;
    };

    // The content of a map file, or false (with the reason in lastError) when it cannot be opened. A file
    // that is opened but not to be read (too large) gives true, no content and the reason in lastError.
    bool readFile(const QString& path, QByteArray& content);
    void parse(const QByteArray& content, const QString& path, QList<QString>& groups,
               QList<QSharedPointer<Register>>& registers, bool keepInternal);
    void loadRegisters(const QByteArray& content, const QString& path, QList<QString>& groups,
                       QList<QSharedPointer<Register>>& registers);
    // loadRegisters() without dropping the unused groups and without setting lastError.
    ReadError readRegisters(const QByteArray& content, const QString& path, QList<QString>& groups,
                            QList<QSharedPointer<Register>>& registers);
    // What parse() makes of the file's content, from what loadShared() kept of it.
    void appendShared(const SharedFile& file, const QString& path, QList<QString>& groups,
                      QList<QSharedPointer<Register>>& registers, bool keepInternal);
    static QString errorText(const QString& path, const ReadError& error);
    void saveRegister(const Register& reg, QXmlStreamWriter& writer) const;

    QSet<QString> loadedIds;
    QString lastError;

    static constexpr qsizetype kSharedFiles = 4;
    QHash<QString, SharedFile> shared;
};
