#include "lan9500/posix/lockfile_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace lan9500::device {

namespace {

class LockFile final : public AdapterLock
{
public:
    LockFile(int fd, ErrnoMapping mapping)
        : fd(fd)
        , mapping(mapping)
    {}
    // Closing the file releases the lock.
    ~LockFile() override { ::close(fd); }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // flock() cannot wait with a limit: try, and between the tries sleep a little longer each time,
    // up to a few milliseconds, so that a lock held for one short sequence is taken soon after.
    Outcome acquire(std::uint32_t waitMs, std::uint32_t& error) override
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
        std::chrono::microseconds pause(200);
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
                return Outcome::Taken;
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK) {
                error = mapping(errno);
                return Outcome::Failed;
            }
            const Clock::time_point now = Clock::now();
            if (now >= deadline)
                return Outcome::Busy;
            std::this_thread::sleep_for(
                std::min<Clock::duration>(pause, std::chrono::duration_cast<Clock::duration>(deadline - now)));
            pause = std::min(pause * 2, std::chrono::microseconds(5000));
        }
    }

private:
    const int fd;
    const ErrnoMapping mapping;
};

}  // namespace

std::unique_ptr<AdapterLock> openLockFile(const std::string& path, ErrnoMapping mapping, std::uint32_t& error)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = mapping(errno);
        return nullptr;
    }
    error = 0;
    return std::make_unique<LockFile>(fd, mapping);
}

std::unique_ptr<AdapterLock> openExistingLockFile(const std::string& path, ErrnoMapping mapping, std::uint32_t& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = mapping(errno);
        return nullptr;
    }
    error = 0;
    return std::make_unique<LockFile>(fd, mapping);
}

}  // namespace lan9500::device
