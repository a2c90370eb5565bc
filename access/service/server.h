#pragma once

// The access service's socket: a Unix stream socket in a folder that belongs to the service's group and is
// closed to others, one exchange of the driver's framing per connection, each peer checked with
// SO_PEERCRED against the group before its request is read. One connection at a time; a peer that stalls
// is dropped after a short time.

#include "service/handler.h"

#include <sys/types.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace service {

struct Peer
{
    uid_t uid = 0;
    gid_t gid = 0;
    pid_t pid = 0;
};

// Whether a peer may use the service: root, or a member of `group` (its own group or a supplementary one,
// as the kernel saw them when the peer connected).
bool peerAllowed(int connection, gid_t group, Peer& peer);

// Creates the folder (mode 0750, group `group`) unless it is there, checks that it is closed to others,
// and listens at the socket in it (mode 0660, group `group`). Returns the socket or -1 with `error` set.
int listenIn(const std::string& folder, gid_t group, std::string& error);

class Server
{
public:
    Server(int listener, RequestHandler& handler, gid_t group, std::FILE* log);

    // Serves connections until `stop` is set (by a signal handler).
    void run(const volatile std::sig_atomic_t& stop);
    // Waits at most `waitMs` for a connection and serves it; false when none came.
    bool serveOne(int waitMs);

private:
    void serve(int connection);
    void logLine(const Peer& peer, const std::string& text);

    int listener;
    RequestHandler& handler;
    gid_t group;
    std::FILE* log;
};

}  // namespace service
