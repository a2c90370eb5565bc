#pragma once

// Saving a file so that it holds either its old content or the complete new one, never a mix, and telling
// which. Every file the program writes for the user goes through replaceFile: register maps, the macro file,
// the command-line tool's --output.

#include <QByteArray>
#include <QString>

namespace filesave {

struct Outcome
{
    bool saved = false;    // the file holds the new content, whole
    bool inPlace = false;  // written over the old file: its folder takes no new files (needsInPlaceWrite)
    // Why the file was not saved; it then holds its old content, byte for byte, unless `damaged`.
    QString error;
    // An in-place write failed and the old content could not be put back either (a disk failing under it).
    bool damaged = false;
};

// Puts `content` in the place of the file at `path`, as raw bytes.
//
// Normally the content goes to a new file beside the old one, which is written, flushed, checked (size and
// every write) and synced, and only then renamed over the old file; on any failure it is thrown away and
// the old file stays as it was.
//
// Where the folder takes no new file but the existing file may be changed (needsInPlaceWrite), the file is
// written over instead: only when the space for the whole content could be reserved first, and the result
// is read back and compared. When that fails, the old content is written back.
Outcome replaceFile(const QString& path, const QByteArray& content);

// True when the folder of `path` takes no new file (tried by creating one: access rights such as those of
// NTFS are not reflected in the permission bits) while the existing file, a regular one, can be written
// (tried by opening it for appending, which changes nothing). replaceFile then writes the file in place.
bool needsInPlaceWrite(const QString& path);

}  // namespace filesave
