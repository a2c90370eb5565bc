#include "app/console.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

void attachParentConsole()
{
    // Standard output already reaches the terminal the program was started from.
}

bool defaultLogOutputIsStandardOutput()
{
    struct stat out
    {};
    struct stat err
    {};
    if (::fstat(STDOUT_FILENO, &out) != 0 || ::fstat(STDERR_FILENO, &err) != 0)
        return false;
    return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

}  // namespace platform
