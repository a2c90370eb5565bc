/* A full disk and a folder that takes no new files, for one test process: preloaded (LD_PRELOAD) into a
 * program, this library makes some of its file system calls fail as they would on such a disk.
 *
 *   TARVIK_DISK_PATTERN  fnmatch(3) pattern of the paths it acts on ('*' also matches '/'); unset: nothing
 *   TARVIK_DISK_FREE     bytes that the matching files may grow by, together, before the disk is full
 *   TARVIK_DISK_NOCREATE a folder in which no new file can be created (EACCES), as in a folder without
 *                        write permission; the files already there can still be opened and written
 *
 * Growth is what a real disk has to find room for: a write past a file's end, an allocation of space past
 * it. Overwriting bytes a file already has takes nothing. A write that does not fit writes what fits and
 * reports the short count; the next write fails with ENOSPC. Space is never given back (a removed or
 * truncated file does not free any), which only makes the disk fuller than a real one. A temporary file
 * opened without a name (O_TMPFILE) counts under its folder's path, "<folder>/#<number> (deleted)". */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static long long used = 0;

static void* next(const char* name)
{
    return dlsym(RTLD_NEXT, name);
}

static int matches(int fd)
{
    const char* pattern = getenv("TARVIK_DISK_PATTERN");
    if (!pattern || !*pattern)
        return 0;
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return 0;
    path[length] = '\0';
    return fnmatch(pattern, path, 0) == 0;
}

static long long freeBytes(void)
{
    const char* text = getenv("TARVIK_DISK_FREE");
    const long long total = text ? atoll(text) : 0;
    return total > used ? total - used : 0;
}

/* How many of `count` bytes written at `offset` (-1: the file position) fit; takes their growth from the
 * free space. Returns count for a file the library does not act on. */
static size_t fitting(int fd, long long offset, size_t count)
{
    if (count == 0 || !matches(fd))
        return count;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return count;
    if (offset < 0) {
        const int flags = fcntl(fd, F_GETFL);
        offset = (flags >= 0 && (flags & O_APPEND)) ? (long long)info.st_size : (long long)lseek(fd, 0, SEEK_CUR);
        if (offset < 0)
            return count;
    }
    pthread_mutex_lock(&lock);
    const long long end = offset + (long long)count;
    const long long growth = end > info.st_size ? end - (long long)info.st_size : 0;
    const long long room = freeBytes();
    size_t allowed = count;
    if (growth > room)
        allowed = (size_t)(count - (size_t)(growth - room));
    used += growth > room ? room : growth;
    pthread_mutex_unlock(&lock);
    return allowed;
}

typedef ssize_t (*WriteFn)(int, const void*, size_t);
typedef ssize_t (*PwriteFn)(int, const void*, size_t, off_t);
typedef ssize_t (*WritevFn)(int, const struct iovec*, int);
typedef int (*FallocateFn)(int, off_t, off_t);
typedef int (*FallocateModeFn)(int, int, off_t, off_t);

/* The common part of every write: the count that fits, or -1 with ENOSPC when nothing does. */
static ssize_t limited(int fd, long long offset, size_t count, size_t* allowed)
{
    *allowed = fitting(fd, offset, count);
    if (*allowed == 0 && count > 0) {
        errno = ENOSPC;
        return -1;
    }
    return 0;
}

ssize_t write(int fd, const void* buffer, size_t count)
{
    static WriteFn real;
    if (!real)
        real = (WriteFn)next("write");
    size_t allowed;
    if (limited(fd, -1, count, &allowed) < 0)
        return -1;
    return real(fd, buffer, allowed);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset)
{
    static PwriteFn real;
    if (!real)
        real = (PwriteFn)next("pwrite");
    size_t allowed;
    if (limited(fd, (long long)offset, count, &allowed) < 0)
        return -1;
    return real(fd, buffer, allowed, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset)
{
    static PwriteFn real;
    if (!real)
        real = (PwriteFn)next("pwrite64");
    size_t allowed;
    if (limited(fd, (long long)offset, count, &allowed) < 0)
        return -1;
    return real(fd, buffer, allowed, offset);
}

ssize_t writev(int fd, const struct iovec* vector, int parts)
{
    static WritevFn real;
    if (!real)
        real = (WritevFn)next("writev");
    size_t count = 0;
    for (int i = 0; i < parts; ++i)
        count += vector[i].iov_len;
    size_t allowed;
    if (limited(fd, -1, count, &allowed) < 0)
        return -1;
    if (allowed == count)
        return real(fd, vector, parts);
    /* What fits of the first parts, as one plain write. */
    static WriteFn plain;
    if (!plain)
        plain = (WriteFn)next("write");
    size_t done = 0;
    for (int i = 0; i < parts && done < allowed; ++i) {
        size_t part = vector[i].iov_len;
        if (part > allowed - done)
            part = allowed - done;
        const ssize_t written = plain(fd, vector[i].iov_base, part);
        if (written < 0)
            return done > 0 ? (ssize_t)done : -1;
        done += (size_t)written;
        if ((size_t)written < part)
            break;
    }
    return (ssize_t)done;
}

/* Space allocated past the end is growth; an allocation that does not fit fails whole. */
static int allocationFits(int fd, long long offset, long long length)
{
    if (length <= 0 || !matches(fd))
        return 1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return 1;
    pthread_mutex_lock(&lock);
    const long long end = offset + length;
    const long long growth = end > info.st_size ? end - (long long)info.st_size : 0;
    const int fits = growth <= freeBytes();
    if (fits)
        used += growth;
    pthread_mutex_unlock(&lock);
    return fits;
}

int posix_fallocate(int fd, off_t offset, off_t length)
{
    static FallocateFn real;
    if (!real)
        real = (FallocateFn)next("posix_fallocate");
    if (!allocationFits(fd, (long long)offset, (long long)length))
        return ENOSPC;
    return real(fd, offset, length);
}

int posix_fallocate64(int fd, off_t offset, off_t length)
{
    static FallocateFn real;
    if (!real)
        real = (FallocateFn)next("posix_fallocate64");
    if (!allocationFits(fd, (long long)offset, (long long)length))
        return ENOSPC;
    return real(fd, offset, length);
}

int fallocate(int fd, int mode, off_t offset, off_t length)
{
    static FallocateModeFn real;
    if (!real)
        real = (FallocateModeFn)next("fallocate");
    if (!allocationFits(fd, (long long)offset, (long long)length)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, mode, offset, length);
}

/* --- A folder that takes no new files ------------------------------------------------------------------ */

/* Whether `path` (relative to the folder `dirfd`) would be a new entry of the folder that takes none. */
static int refusedNewEntry(int dirfd, const char* path, int flags)
{
    const char* folder = getenv("TARVIK_DISK_NOCREATE");
    if (!folder || !*folder || !path)
        return 0;
    char full[2 * 4096 + 2];
    if (path[0] == '/' || dirfd == AT_FDCWD) {
        if (path[0] == '/') {
            snprintf(full, sizeof full, "%s", path);
        } else {
            char cwd[4096];
            if (!getcwd(cwd, sizeof cwd))
                return 0;
            snprintf(full, sizeof full, "%s/%s", cwd, path);
        }
    } else {
        char link[64];
        char base[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        const ssize_t length = readlink(link, base, sizeof base - 1);
        if (length <= 0)
            return 0;
        base[length] = '\0';
        snprintf(full, sizeof full, "%s/%s", base, path);
    }
    const size_t folderLength = strlen(folder);
    const int inFolder =
        strncmp(full, folder, folderLength) == 0 && (full[folderLength] == '/' || full[folderLength] == '\0');
    if (!inFolder)
        return 0;
#ifdef O_TMPFILE
    if ((flags & O_TMPFILE) == O_TMPFILE)
        return 1;
#endif
    if (!(flags & O_CREAT))
        return 0;
    if (strchr(full + folderLength + 1, '/'))
        return 0; /* inside a subfolder */
    struct stat info;
    return stat(full, &info) != 0;
}

typedef int (*OpenFn)(const char*, int, ...);
typedef int (*OpenatFn)(int, const char*, int, ...);

static mode_t modeOf(int flags, va_list arguments)
{
#ifdef O_TMPFILE
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)
#else
    if (flags & O_CREAT)
#endif
        return (mode_t)va_arg(arguments, int);
    return 0;
}

#define OPEN_LIKE(name)                                                                                                \
    int name(const char* path, int flags, ...)                                                                         \
    {                                                                                                                  \
        static OpenFn real;                                                                                            \
        if (!real)                                                                                                     \
            real = (OpenFn)next(#name);                                                                                \
        va_list arguments;                                                                                             \
        va_start(arguments, flags);                                                                                    \
        const mode_t mode = modeOf(flags, arguments);                                                                  \
        va_end(arguments);                                                                                             \
        if (refusedNewEntry(AT_FDCWD, path, flags)) {                                                                  \
            errno = EACCES;                                                                                            \
            return -1;                                                                                                 \
        }                                                                                                              \
        return real(path, flags, mode);                                                                                \
    }

#define OPENAT_LIKE(name)                                                                                              \
    int name(int dirfd, const char* path, int flags, ...)                                                              \
    {                                                                                                                  \
        static OpenatFn real;                                                                                          \
        if (!real)                                                                                                     \
            real = (OpenatFn)next(#name);                                                                              \
        va_list arguments;                                                                                             \
        va_start(arguments, flags);                                                                                    \
        const mode_t mode = modeOf(flags, arguments);                                                                  \
        va_end(arguments);                                                                                             \
        if (refusedNewEntry(dirfd, path, flags)) {                                                                     \
            errno = EACCES;                                                                                            \
            return -1;                                                                                                 \
        }                                                                                                              \
        return real(dirfd, path, flags, mode);                                                                         \
    }

OPEN_LIKE(open)
OPEN_LIKE(open64)
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)
