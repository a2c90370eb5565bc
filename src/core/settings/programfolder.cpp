/*
 * Resolves a folder to its real path and compares it with a fixed list of Unix program roots.
 */
#include "settings/programfolder.h"

#include <QDir>
#include <QFileInfo>

namespace programfolder {

bool isSystemFolder(const QString& dir)
{
#ifdef Q_OS_WIN
    Q_UNUSED(dir);
    return false;
#else
    const QFileInfo info(dir);
    QString path = info.canonicalFilePath();
    if (path.isEmpty())
        path = QDir::cleanPath(info.absoluteFilePath());
    for (const char* prefix : {"/usr", "/bin", "/sbin", "/lib", "/lib64"}) {
        const QString root = QString::fromLatin1(prefix);
        // The added slash keeps /usrdata from matching /usr.
        if (path == root || path.startsWith(root + QLatin1Char('/')))
            return true;
    }
    return false;
#endif
}

}  // namespace programfolder
