// tarvik-emulator: stands in for the LAN9500 driver, its registry values and (with bin/netsh) for netsh.
//   tarvik-emulator [--dir DIR] [--adapter INDEX[:NAME]]...
//   tarvik-emulator [--dir DIR] --control "LINE"     (sends one control line to a running emulator)

#include "core/emulator.h"
#include "core/paths.h"
#include "core/server.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Read end and write end of the pipe that carries a signal into the event loop. It is global
// because a signal handler receives no context pointer.
int signalPipe[2] = {-1, -1};

// A handler may call just async-signal-safe functions, which write() is and Qt's are not. The
// byte's value is irrelevant: its arrival wakes the notifier in main(), which quits the
// application.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void printUsage()
{
    std::fputs("usage: tarvik-emulator [--dir DIR] [--adapter INDEX[:NAME]]...\n"
               "       tarvik-emulator [--dir DIR] --control \"LINE\"\n"
               "Without --adapter it emulates adapters 0 (\"Ethernet 2\") and 1 (\"Ethernet 3\").\n"
               "Without --dir it uses TARVIK_DEVICE_DIR, $XDG_RUNTIME_DIR/tarvik or /tmp/tarvik-<uid>.\n",
               stderr);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString dir = emu::defaultDeviceDir();
    QList<emu::Emulator::AdapterSetup> adapters;
    QString controlLine;
    bool controlMode = false;

    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // An option that needs a value but stands last matches none of the branches for it and is
        // reported as unexpected.
        const bool hasValue = i + 1 < args.size();
        if (arg == QLatin1String("--dir") && hasValue) {
            dir = args.at(++i);
        } else if (arg == QLatin1String("--adapter") && hasValue) {
            const QString spec = args.at(++i);
            // Splits at the first colon, so the name may contain more: "3:Lab:A" is index 3 with
            // the name "Lab:A".
            const qsizetype colon = spec.indexOf(QLatin1Char(':'));
            bool ok = false;
            const int index = (colon < 0 ? spec : spec.left(colon)).toInt(&ok);
            if (!ok || index < 0 || index > emu::EmulatedAdapter::kMaxIndex) {
                std::fprintf(stderr, "tarvik-emulator: bad adapter index in \"%s\" (0 to 95)\n", qPrintable(spec));
                // Exit status 2 marks a bad command line; failures at run time return 1.
                return 2;
            }
            // Without a name the number is the index plus 2, so "3" gives "Ethernet 5", in line
            // with the defaults for 0 and 1.
            const QString name = colon < 0 ? QStringLiteral("Ethernet %1").arg(index + 2) : spec.mid(colon + 1);
            for (const auto& existing : adapters) {
                if (existing.index == index) {
                    std::fprintf(stderr, "tarvik-emulator: adapter %d given twice\n", index);
                    return 2;
                }
            }
            adapters.append({index, name});
        } else if (arg == QLatin1String("--control") && hasValue) {
            controlMode = true;
            controlLine = args.at(++i);
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            printUsage();
            return 0;
        } else {
            std::fprintf(stderr, "tarvik-emulator: unexpected argument \"%s\"\n", qPrintable(arg));
            printUsage();
            return 2;
        }
    }

    // Acts purely as a client of a running emulator and returns before any server or signal
    // handling is set up.
    if (controlMode) {
        QString error;
        const QString reply = emu::controlExchange(dir, controlLine, 5000, &error);
        if (reply.isEmpty()) {
            std::fprintf(stderr, "tarvik-emulator: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("%s\n", qPrintable(reply));
        // The exit status follows the reply, so a script can test it without reading the text.
        return reply.startsWith(QLatin1String("ok")) ? 0 : 1;
    }

    if (adapters.isEmpty())
        adapters = {{0, QStringLiteral("Ethernet 2")}, {1, QStringLiteral("Ethernet 3")}};

    // Writing to a socket whose client has left would otherwise end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Must come before the handlers are installed, since onSignal() writes to this pipe.
    if (::pipe2(signalPipe, O_CLOEXEC) != 0) {
        std::perror("tarvik-emulator: pipe");
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    dir = QDir(dir).absolutePath();
    emu::Emulator emulator(dir);
    emu::Server server(emulator);
    QString error;
    // The adapters are set up after listen() has succeeded, so a second emulator on the same
    // directory stops before it gets that far.
    if (!server.listen(&error)) {
        std::fprintf(stderr, "tarvik-emulator: %s\n", qPrintable(error));
        return 1;
    }
    emulator.setUp(adapters);
    // Queued, so the control exchange that asked for the quit can still write its reply before
    // quit() runs.
    QObject::connect(&emulator, &emu::Emulator::quitRequestedChanged, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    std::printf("Tarvik emulator listening on %s\n", qPrintable(dir));
    // Output to a pipe is buffered, and a parent process waiting for this line would otherwise not
    // see it.
    std::fflush(stdout);
    const int rc = app.exec();
    server.close();
    return rc;
}
