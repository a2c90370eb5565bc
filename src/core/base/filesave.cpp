#include "base/filesave.h"
#include "base/filesave_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

namespace filesave {

namespace {

Outcome failure(QString error, bool inPlace = false)
{
    Outcome outcome;
    outcome.inPlace = inPlace;
    outcome.error = std::move(error);
    return outcome;
}

// Whether a new file can be created in the folder, tried by creating one.
bool folderTakesNewFiles(const QString& folder)
{
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".write-test-XXXXXX")));
    return probe.open();
}

// Only a regular file is written in place: the old content of anything else (a pipe, a terminal) cannot be
// read back, or waits for a writer.
bool fileIsWritable(const QString& path)
{
    QFile file(path);
    return QFileInfo(path).isFile() && file.open(QIODevice::WriteOnly | QIODevice::Append);
}

// The first error of a device that was written, or a generic text when the device reported none.
QString writeError(const QFileDevice& file, const QString& fallback)
{
    return file.error() != QFileDevice::NoError ? file.errorString() : fallback;
}

// Writes all of `bytes` at the start of the open file and cuts the file to their length. Stops at the first
// failure and says why.
bool writeWhole(QFile& file, const QByteArray& bytes, QString& error)
{
    if (!file.seek(0) || file.write(bytes) != bytes.size() || !file.flush()) {
        error = writeError(file, QStringLiteral("The file could not be written"));
        return false;
    }
    if (file.size() != bytes.size() && !file.resize(bytes.size())) {
        error = writeError(file, QStringLiteral("The file could not be cut to its new length"));
        return false;
    }
    return platform::syncToDisk(file, error);
}

bool holds(QFile& file, const QByteArray& bytes)
{
    return file.seek(0) && file.size() == bytes.size() && file.read(bytes.size() + 1) == bytes;
}

// The file is written over. Its old content is kept in memory; the room for the new one is reserved
// before anything is written, so that a full disk leaves the file untouched; a write that fails all the
// same, or a read back that differs, puts the old content back.
Outcome replaceInPlace(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly))
        return failure(file.errorString(), true);
    const qint64 oldSize = file.size();
    const QByteArray old = file.readAll();
    if (file.error() != QFileDevice::NoError || old.size() != oldSize)
        return failure(QStringLiteral("The old content could not be read: %1").arg(file.errorString()), true);

    QString error;
    if (content.size() > old.size() && !platform::reserveSize(file, content.size(), error)) {
        // Nothing was written; a length the reservation may have added is taken back.
        if (file.size() != old.size())
            file.resize(old.size());
        return failure(QStringLiteral("There is no room for the new content: %1").arg(error), true);
    }

    if (writeWhole(file, content, error) && holds(file, content)) {
        Outcome outcome;
        outcome.saved = true;
        outcome.inPlace = true;
        return outcome;
    }
    if (error.isEmpty())
        error = QStringLiteral("The file read back differs from what was written");

    QString restoreError;
    Outcome outcome = failure(error, true);
    outcome.damaged = !writeWhole(file, old, restoreError) || !holds(file, old);
    if (outcome.damaged)
        outcome.error += QStringLiteral("; the old content could not be put back either");
    return outcome;
}

}  // namespace

Outcome replaceFile(const QString& path, const QByteArray& content)
{
    // A device, a pipe or a folder in the file's place is never replaced by a file of ours (as root, the
    // new file would take the place of a device node).
    const QFileInfo target(path);
    if (target.exists() && !target.isFile())
        return failure(QStringLiteral("%1 is not a regular file").arg(path));
    if (needsInPlaceWrite(path))
        return replaceInPlace(path, content);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(file.errorString());
    // The write goes through the device's buffer; the buffered part is written by flush(), whose failure
    // QSaveFile::commit() does not report on every version. So every step is checked here, and the length
    // of what reached the file is compared, before the new file may replace the old one.
    QString error;
    const qint64 done = file.write(content);
    const bool written =
        done == content.size() && file.flush() && file.error() == QFileDevice::NoError && file.size() == content.size();
    if (!written) {
        // A write that stopped short gives no reason; writing the rest again fails with it. The file is
        // thrown away in any case.
        if (done >= 0 && done < content.size() && file.error() == QFileDevice::NoError)
            file.write(content.mid(done));
        file.flush();
        error = writeError(file, QStringLiteral("Only part of the file could be written"));
    }
    if (!written || !platform::syncToDisk(file, error)) {
        file.cancelWriting();
        return failure(error);
    }
    if (!file.commit())
        return failure(file.errorString());
    Outcome outcome;
    outcome.saved = true;
    return outcome;
}

bool needsInPlaceWrite(const QString& path)
{
    const QFileInfo info(path);
    return !folderTakesNewFiles(info.absolutePath()) && fileIsWritable(path);
}

}  // namespace filesave
