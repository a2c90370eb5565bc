#pragma once

// The platform's part of filesave: one implementation in base/posix/, one in base/win/.

#include <QString>

class QFileDevice;

namespace filesave::platform {

// Makes the written content of the open file durable (fsync, FlushFileBuffers). False, with the reason,
// when the system reports that it could not be written.
bool syncToDisk(QFileDevice& file, QString& error);

// Reserves room on the disk for `size` bytes of the open file, growing it to that size when it is
// shorter, so that writing up to `size` bytes cannot run out of space. False, with the reason, when the
// room cannot be had; the file's content is then unchanged (its length may have grown).
bool reserveSize(QFileDevice& file, qint64 size, QString& error);

}  // namespace filesave::platform
