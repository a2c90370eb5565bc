// The access service over the stand-in kernel, for tests that run the programs end to end over the Linux
// path without a dongle: the real request handling and socket of tarvik-access, the kernel's answers from
// KernelStandIn (the emulator's PHY model). Its own user's group is the service's group.
//   tarvik-access-standin --dir FOLDER --sysfs FOLDER INTERFACE:PHY_ADDRESS...
// Faults come as lines on standard input, each answered by "ok" (or "error") on standard output:
//   down IF | up IF | unplug IF | unplugging IF | plug IF | dropwrites IF | keepwrites IF | nocap | cap

#include "kernelstandin.h"
#include "service/handler.h"
#include "service/server.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

bool apply(KernelStandIn& kernel, const std::string& line)
{
    std::istringstream words(line);
    std::string verb;
    std::string name;
    words >> verb >> name;
    if (verb == "nocap" || verb == "cap") {
        kernel.capability = verb == "cap";
        return true;
    }
    try {
        KernelStandIn::Interface& dongle = kernel.at(name);
        if (verb == "down" || verb == "up")
            kernel.setInterfaceUp(name, verb == "up");
        else if (verb == "unplug")
            dongle.gone = true;
        else if (verb == "unplugging")
            dongle.unplugging = true;
        else if (verb == "plug")
            dongle.gone = dongle.unplugging = false;
        else if (verb == "dropwrites" || verb == "keepwrites")
            dongle.dropWrites = verb == "dropwrites";
        else
            return false;
    } catch (const std::out_of_range&) {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string folder;
    service::Settings settings;
    KernelStandIn kernel;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--dir" && i + 1 < argc) {
            folder = argv[++i];
        } else if (argument == "--sysfs" && i + 1 < argc) {
            settings.sysfs = argv[++i];
        } else {
            const auto colon = argument.find(':');
            if (colon == std::string::npos)
                return 2;
            KernelStandIn::Interface& dongle =
                kernel.add(argument.substr(0, colon), std::uint16_t(std::atoi(argument.c_str() + colon + 1)));
            dongle.phy->setCableLink(true);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::string error;
    const int listener = service::listenIn(folder, ::getgid(), error);
    if (listener < 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    settings.locks = folder + "/locks";
    settings.lockGroup = ::getgid();
    service::RequestHandler handler(kernel, settings);
    service::Server server(listener, handler, ::getgid(), stderr);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("listening\n");

    std::string pending;
    for (;;) {
        pollfd waits[2] = {{listener, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0)
            continue;
        if (waits[0].revents & POLLIN)
            server.serveOne(0);
        if (waits[1].revents & (POLLIN | POLLHUP)) {
            char chunk[256];
            const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (got <= 0)
                break;  // standard input closed: the test is done
            pending.append(chunk, std::size_t(got));
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                std::printf("%s\n", apply(kernel, line) ? "ok" : "error");
            }
        }
    }
    ::close(listener);
    return 0;
}
