#pragma once

#include "registers/register.h"

#include <QList>
#include <QSet>
#include <QSharedPointer>
#include <QString>

class QIODevice;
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

    RegisterLoader() = default;
    RegisterLoader(const RegisterLoader&) = delete;
    RegisterLoader& operator=(const RegisterLoader&) = delete;

    // Appends the groups and registers of the file to the lists. False only when the file cannot be
    // opened; a file that is not well-formed yields what was read before the error.
    bool load(const QString& path, QList<QString>& groups, QList<QSharedPointer<Register>>& registers,
              bool keepInternal);
    // load() without the internal registers: what every view of the program shows.
    bool loadForEdition(const QString& path, QList<QString>& groups, QList<QSharedPointer<Register>>& registers);
    // Writes the registers grouped by group name. Characters that XML cannot carry are left out of
    // the texts. The file is replaced only when it was written completely (except where only the
    // file, not its folder, is writable: see needsDirectWrite); false when it could not be written.
    bool save(const QString& path, const QList<QSharedPointer<Register>>& registers);

    // True when the folder of path takes no new file while the existing file can be written: save()
    // then writes the file in place instead of through a temporary file beside it.
    static bool needsDirectWrite(const QString& path);

    // Distinct group names of the registers, in order of first appearance.
    QList<QString> getGroups(const QList<QSharedPointer<Register>>& registers) const;
    // Drops every group that no register belongs to.
    void removeUnusedGroups(QList<QString>& groups, const QList<QSharedPointer<Register>>& registers) const;

private:
    void loadRegisters(QIODevice& device, const QString& path, QList<QString>& groups,
                       QList<QSharedPointer<Register>>& registers);
    void saveRegister(const Register& reg, QXmlStreamWriter& writer) const;

    QSet<QString> loadedIds;
};
