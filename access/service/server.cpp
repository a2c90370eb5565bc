/*
 * Sets up the service's folder and listening socket, then turns each accepted connection into one
 * request and one reply. listenIn supplies the descriptor that a Server polls; serveOne accepts a
 * connection and hands it to serve, which checks the peer, reads the header, has it checked, reads
 * the input and passes it to the RequestHandler. Connections share that handler and are served one
 * after another on the thread that calls run.
 */
#include "service/server.h"

#include "service/accessfolder.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace service {

namespace {

constexpr int kPeerTimeoutMs = 2000;
constexpr std::uint32_t kErrorAccessDenied = 5;

// Little-endian whatever the host's byte order: 78 56 34 12 gives 0x12345678. Each byte is widened
// to unsigned before its shift, since a high byte of 0x80 or more would not fit a signed int after
// << 24.
std::uint32_t getU32(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

void putU32(unsigned char* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

using Clock = std::chrono::steady_clock;

// Reads exactly `size` bytes before `deadline`; false on end, error or time-out. A peer that sends its
// request a byte at a time cannot hold the service longer than that.
bool readAll(int fd, unsigned char* data, std::size_t size, Clock::time_point deadline)
{
    while (size > 0) {
        // The time left is worked out again on each pass, so interrupted polls and partial reads
        // do not extend the deadline. The cast drops fractions: less than 1 ms left counts as
        // expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        // May return fewer bytes than asked for, hence the loop; 0 means that the peer has closed
        // its end.
        const ssize_t got = ::recv(fd, data, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= std::size_t(got);
    }
    return true;
}

bool writeAll(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL makes a peer that has gone away show up as an error here instead of a
        // SIGPIPE, which would end the process by default.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= std::size_t(sent);
    }
    return true;
}

// A complete reply has one fixed size, 8 header bytes and kBufferSize of data, so a null `buffer`
// is sent as zeros and the peer can read the same length after an error. A failed send is not
// reported, as the connection is closed next anyway.
void answer(int fd, std::uint32_t systemError, std::uint32_t bytesReturned, const unsigned char* buffer)
{
    unsigned char header[8];
    putU32(header, systemError);
    putU32(header + 4, bytesReturned);
    static const unsigned char zeros[kBufferSize] = {};
    if (writeAll(fd, header, sizeof header))
        writeAll(fd, buffer ? buffer : zeros, kBufferSize);
}

}  // namespace

bool peerAllowed(int connection, gid_t group, Peer& peer)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    // Filled in before the decision, so that a refused peer is logged with its own uid and pid.
    peer = {credentials.uid, credentials.gid, credentials.pid};
    if (credentials.uid == 0 || credentials.gid == group)
        return true;
    std::vector<gid_t> groups(64);
    socklen_t groupsSize = socklen_t(groups.size() * sizeof(gid_t));
    // When the list does not fit, the kernel fails with ERANGE and stores the needed size in bytes
    // in groupsSize; the second try uses that size.
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &groupsSize) != 0) {
        if (errno != ERANGE)
            return false;
        groups.resize(groupsSize / sizeof(gid_t) + 1);
        groupsSize = socklen_t(groups.size() * sizeof(gid_t));
        if (::getsockopt(connection, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &groupsSize) != 0)
            return false;
    }
    // Cuts the list to the entries the kernel filled in; the unused ones are 0 and would match a
    // group of 0.
    groups.resize(groupsSize / sizeof(gid_t));
    for (gid_t member : groups)
        if (member == group)
            return true;
    return false;
}

int listenIn(const std::string& folder, gid_t group, std::string& error)
{
    if (::mkdir(folder.c_str(), 0750) != 0 && errno != EEXIST) {
        error = "cannot create " + folder + ": " + std::strerror(errno);
        return -1;
    }
    struct stat info
    {};
    // lstat does not follow links, so a symbolic link under this name is refused even if it points
    // to a folder.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = folder + " is not a folder";
        return -1;
    }
    if (info.st_gid != group && ::chown(folder.c_str(), uid_t(-1), group) != 0) {
        error = "cannot give " + folder + " to the service's group: " + std::strerror(errno);
        return -1;
    }
    if ((info.st_mode & 07777) != 0750 && ::chmod(folder.c_str(), 0750) != 0) {
        error = "cannot close " + folder + " to others: " + std::strerror(errno);
        return -1;
    }
    // The lock files of the dongles, kept by the service (see Settings::locks).
    const std::string locks = folder + "/locks";
    // The mode given to mkdir is reduced by the umask and ignored for an existing folder, so chmod
    // sets it exactly in both cases.
    if ((::mkdir(locks.c_str(), 0750) != 0 && errno != EEXIST) || ::chown(locks.c_str(), uid_t(-1), group) != 0 ||
        ::chmod(locks.c_str(), 0750) != 0) {
        error = "cannot make " + locks + ": " + std::strerror(errno);
        return -1;
    }
    const std::string path = folder + "/" + kSocketName;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero has to fit too, hence >= and the copy of size() + 1 bytes below.
    if (path.size() >= sizeof address.sun_path) {
        error = "the socket path " + path + " is too long";
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("cannot make a socket: ") + std::strerror(errno);
        return -1;
    }
    ::unlink(path.c_str());  // a socket left by an earlier run
    // Created closed, then opened to the group.
    const mode_t old = ::umask(0177);
    // Under umask 0177 the socket file appears with at most mode 0600. The group is set before
    // chmod opens it to 0660, so the previous group never gets access.
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(old);
    if (bound != 0 || ::chown(path.c_str(), uid_t(-1), group) != 0 || ::chmod(path.c_str(), 0660) != 0 ||
        ::listen(fd, 16) != 0) {
        error = "cannot listen at " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

Server::Server(int listener, RequestHandler& handler, gid_t group, std::FILE* log)
    : listener(listener)
    , handler(handler)
    , group(group)
    , log(log)
{}

// An idle service notices `stop` within about 500 ms, or sooner if the signal interrupts the poll;
// a connection already accepted is finished first.
void Server::run(const volatile std::sig_atomic_t& stop)
{
    while (!stop)
        serveOne(500);
}

bool Server::serveOne(int waitMs)
{
    pollfd wait{listener, POLLIN, 0};
    if (::poll(&wait, 1, waitMs) <= 0)
        return false;
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return false;
    serve(connection);
    ::close(connection);
    return true;
}

void Server::logLine(const Peer& peer, const std::string& text)
{
    if (log)
        std::fprintf(log, "uid %u pid %d: %s\n", unsigned(peer.uid), int(peer.pid), text.c_str());
}

void Server::serve(int connection)
{
    // Sending is bounded too: a peer that reads nothing cannot hold the service.
    const timeval sendLimit{kPeerTimeoutMs / 1000, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    Peer peer;
    if (!peerAllowed(connection, group, peer)) {
        logLine(peer, "not in the service's group: refused");
        answer(connection, kErrorAccessDenied, 0, nullptr);
        return;
    }
    // One deadline covers header and input together: if the header takes 1500 ms, 500 ms remain
    // for the input.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kPeerTimeoutMs);
    unsigned char header[12];
    if (!readAll(connection, header, sizeof header, deadline)) {
        logLine(peer, "no request");
        return;
    }
    const std::uint32_t inputLength = getU32(header + 4);
    // Has to come before the input is read: inputLength is the peer's own figure, and `input`
    // holds only kBufferSize bytes.
    if (const std::uint32_t error = RequestHandler::checkHeader(getU32(header), inputLength, getU32(header + 8))) {
        logLine(peer, "bad request frame: refused");
        answer(connection, error, 0, nullptr);
        return;
    }
    unsigned char input[kBufferSize];
    if (!readAll(connection, input, inputLength, deadline)) {
        logLine(peer, "request cut off");
        return;
    }
    Answer reply;
    handler.handle(input, inputLength, reply);
    logLine(peer, reply.log);
    answer(connection, reply.systemError, reply.bytesReturned, reply.systemError ? nullptr : reply.buffer.data());
}

}  // namespace service
