#include "base/filesave_p.h"

#include <QFileDevice>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace filesave::platform {

bool syncToDisk(QFileDevice& file, QString& error)
{
    if (::fsync(file.handle()) == 0 || errno == EINVAL || errno == EROFS)  // a file that cannot be synced
        return true;
    error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool reserveSize(QFileDevice& file, qint64 size, QString& error)
{
    // Allocates the blocks (or writes them where the file system cannot allocate), unlike a plain
    // truncate, which leaves a hole that a later write may find no room for.
    const int result = ::posix_fallocate(file.handle(), 0, static_cast<off_t>(size));
    if (result == 0)
        return true;
    error = QString::fromLocal8Bit(std::strerror(result));
    return false;
}

}  // namespace filesave::platform
