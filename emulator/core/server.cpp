/*
 * Accepts connections on two local sockets and gives each one an object that reads a request,
 * replies and deletes itself when the client has gone. Device connections feed a frame parser and
 * then follow the driver's plan, which decides whether, when and how completely an answer is sent.
 * Control connections pass one text line to the emulator and send its reply back. All of them run
 * on the event loop and share the one Emulator by reference, so it must outlive the server.
 * listen() has to clear leftover socket files before it binds, and close() removes the files
 * again.
 */
#include "core/server.h"

#include "core/emulator.h"
#include "core/frame.h"
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

namespace emu {

namespace {

// In bytes, line ending included; bounds what line_ can grow to.
constexpr qsizetype kMaxControlLine = 64 * 1024;
// A whole response header plus 100 bytes: the point at which Action::Short cuts the answer.
constexpr qsizetype kShortAnswerBytes = frame::kResponseHeaderSize + 100;
// On Linux a socket address has room for 108 bytes of path, which leaves 107 beside the
// terminating zero.
constexpr qsizetype kMaxSocketPath = 107;

// One accepted connection: owns its socket, drops a client that stays silent too long, and deletes
// itself when the client is gone.
class Connection : public QObject
{
protected:
    Connection(Emulator& emulator, QLocalSocket* socket, QObject* parent)
        : QObject(parent)
        , emulator_(emulator)
        , socket_(socket)
    {
        // nextPendingConnection() returns a socket owned by the QLocalServer. Taking it over ties
        // its lifetime to this object.
        socket_->setParent(this);
        connect(socket_, &QLocalSocket::disconnected, this, &QObject::deleteLater);
        idle_.setSingleShot(true);
        // abort() makes the socket report disconnected, so a timeout ends in the same
        // deleteLater() as a client that leaves.
        connect(&idle_, &QTimer::timeout, this, [this] { socket_->abort(); });
    }

    // Called at the end of the derived constructor, once received() can be dispatched.
    void start()
    {
        connect(socket_, &QLocalSocket::readyRead, this, &Connection::received);
        idle_.start(Server::kIncompleteRequestTimeoutMs);
        // The client may have left or sent its request before the signals were connected, and no
        // further signal would come for that. Both cases are therefore checked once by hand.
        if (socket_->state() != QLocalSocket::ConnectedState)
            deleteLater();
        else if (socket_->bytesAvailable() > 0)
            received();
    }

    // Runs for each arrival of data, perhaps with a part of a request and perhaps after the
    // request is finished, so an implementation drains the socket and keeps its own finished flag.
    virtual void received() = 0;

    Emulator& emulator_;
    QLocalSocket* socket_;
    QTimer idle_;
};

// One connection to the device socket: reads one request, answers it (or not, as the faults say), closes.
class DeviceExchange : public Connection
{
public:
    DeviceExchange(Emulator& emulator, QLocalSocket* socket, QObject* parent)
        : Connection(emulator, socket, parent)
    {
        // Stays last, because it may call received() at once and that uses parser_ and plan_.
        start();
    }

private:
    void received() override
    {
        const QByteArray data = socket_->readAll();
        // Bytes that follow a finished request are read and dropped, so they cannot start a second
        // exchange while a delayed answer is pending.
        if (finished_)
            return;
        switch (parser_.feed(data)) {
        case frame::Parser::State::NeedMore:
            // Each new piece of data grants the full 30 seconds again, so the limit is on silence
            // and not on the total time.
            idle_.start(Server::kIncompleteRequestTimeoutMs);
            return;
        case frame::Parser::State::Invalid:
            finished_ = true;
            idle_.stop();
            // A malformed request never reaches the driver; the client gets the parser's error
            // code with zero bytes returned.
            answer(frame::encodeResponse(parser_.errorCode(), 0, QByteArray()));
            return;
        case frame::Parser::State::Complete:
            finished_ = true;
            // Without this, a planned delay or hang of more than 30 seconds would be ended by the
            // idle timer.
            idle_.stop();
            // The plan is made once per request and kept in a member, because carryOut() may run
            // later from the timer.
            plan_ = emulator_.driver().beginExchange(parser_.request());
            // With this object as the timer's context, a client that disconnects during the delay
            // destroys the object and carryOut() never runs, so the request is not executed.
            if (plan_.delayMs > 0)
                QTimer::singleShot(plan_.delayMs, Qt::PreciseTimer, this, &DeviceExchange::carryOut);  // never early
            else
                carryOut();
            return;
        }
    }

    // The driver executes the request here, after the delay, and just for the two actions that
    // answer. A dropped or hung request has no effect beyond what beginExchange() did.
    void carryOut()
    {
        using Action = Driver::Plan::Action;
        switch (plan_.action) {
        case Action::Hang:
            return;  // stays open until the client closes or shuts the connection down
        case Action::Drop:
            socket_->abort();
            return;
        case Action::Short: {
            const Driver::Outcome out = emulator_.driver().execute(parser_.request(), plan_);
            // The request is executed in full and the header still carries the complete
            // bytesReturned; just the bytes sent are cut.
            answer(frame::encodeResponse(out.systemError, out.bytesReturned, out.buffer).left(kShortAnswerBytes));
            return;
        }
        case Action::Answer: {
            const Driver::Outcome out = emulator_.driver().execute(parser_.request(), plan_);
            answer(frame::encodeResponse(out.systemError, out.bytesReturned, out.buffer));
            return;
        }
        }
    }

    void answer(const QByteArray& bytes)
    {
        socket_->write(bytes);
        socket_->disconnectFromServer();  // after the pending bytes are written
    }

    frame::Parser parser_;
    Driver::Plan plan_;
    bool finished_ = false;
};

// One connection to the control socket: one line in, one line out.
class ControlExchange : public Connection
{
public:
    ControlExchange(Emulator& emulator, QLocalSocket* socket, QObject* parent)
        : Connection(emulator, socket, parent)
    {
        // A client may close its sending side in place of sending a newline; what has arrived by
        // then counts as the line.
        connect(socket_, &QLocalSocket::readChannelFinished, this, [this] { handle(true); });
        start();
    }

private:
    void received() override
    {
        const QByteArray data = socket_->readAll();
        if (done_)
            return;
        line_ += data;
        // Tested before the search for a newline, so an overlong line is refused even when it is
        // complete.
        if (line_.size() > kMaxControlLine) {
            done_ = true;
            socket_->write("error line too long\n");
            socket_->disconnectFromServer();
            return;
        }
        handle(false);
    }

    // Handles the first line and ignores anything after it: "adapters\r\nmore" runs "adapters".
    // Setting done_ before the command runs keeps a later end of input from handling the line
    // twice.
    void handle(bool atEnd)
    {
        if (done_)
            return;
        const qsizetype end = line_.indexOf('\n');
        if (end < 0 && !atEnd)
            return;
        done_ = true;
        idle_.stop();
        QString line = QString::fromUtf8(end < 0 ? line_ : line_.left(end));
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString reply = emulator_.handleControl(line);
        socket_->write(reply.toUtf8() + '\n');
        // A requested quit ends the event loop that would normally flush the reply, so the bytes
        // are pushed out here, waiting at most one second.
        if (emulator_.quitRequested())
            socket_->waitForBytesWritten(1000);
        socket_->disconnectFromServer();
    }

    QByteArray line_;
    bool done_ = false;
};

// A socket file alone proves nothing, since a killed process leaves its file behind. A successful
// connection shows that somebody is listening.
bool socketInUse(const QString& path)
{
    if (!QFile::exists(path))
        return false;
    QLocalSocket probe;
    probe.connectToServer(path);
    const bool inUse = probe.waitForConnected(500);
    probe.abort();
    return inUse;
}

}  // namespace

Server::Server(Emulator& emulator, QObject* parent)
    : QObject(parent)
    , emulator_(emulator)
    , device_(new QLocalServer(this))
    , control_(new QLocalServer(this))
{
    device_->setMaxPendingConnections(256);
    control_->setMaxPendingConnections(64);
    connect(device_, &QLocalServer::newConnection, this, &Server::acceptDevice);
    connect(control_, &QLocalServer::newConnection, this, &Server::acceptControl);
}

Server::~Server()
{
    close();
}

bool Server::listen(QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const QString dirPath = emulator_.deviceDir();
    QDir dir(dirPath);
    // Creates the directory itself with any missing parents, and succeeds when it already exists.
    if (!dir.mkpath(QStringLiteral(".")))
        return fail(QStringLiteral("cannot create the device directory %1").arg(dirPath));
    // Set for an existing directory too, and before the sockets are created inside it.
    QFile::setPermissions(dirPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString devicePath = dir.absoluteFilePath(QString::fromLatin1(kDeviceSocketName));
    const QString controlPath = dir.absoluteFilePath(QString::fromLatin1(kControlSocketName));
    for (const QString& path : {devicePath, controlPath}) {
        // Counted in encoded bytes and not in characters, because a non-ASCII letter takes
        // several.
        if (path.toLocal8Bit().size() > kMaxSocketPath)
            return fail(
                QStringLiteral("the socket path %1 is too long (at most %2 bytes)").arg(path).arg(kMaxSocketPath));
        // The probe has to come before removeServer(), which would delete the socket file of a
        // running emulator just as it deletes a stale one.
        if (socketInUse(path))
            return fail(QStringLiteral("another emulator already listens on %1").arg(path));
        QLocalServer::removeServer(path);
    }
    if (!device_->listen(devicePath))
        return fail(QStringLiteral("cannot listen on %1: %2").arg(devicePath, device_->errorString()));
    if (!control_->listen(controlPath)) {
        // Without the control socket the device socket is given up too, so a failed listen()
        // leaves neither open.
        device_->close();
        return fail(QStringLiteral("cannot listen on %1: %2").arg(controlPath, control_->errorString()));
    }
    return true;
}

// May be called repeatedly: a server that is not listening is skipped, as when the destructor
// follows an explicit call.
void Server::close()
{
    for (QLocalServer* server : {device_, control_}) {
        if (server->isListening()) {
            // Read before close(), which clears the name.
            const QString path = server->fullServerName();
            server->close();  // removes the socket file
            QFile::remove(path);
        }
    }
}

// One newConnection signal can stand for several waiting clients, hence the loop. The new objects
// delete themselves; any that remain go with the server, their parent.
void Server::acceptDevice()
{
    while (QLocalSocket* socket = device_->nextPendingConnection())
        new DeviceExchange(emulator_, socket, this);
}

void Server::acceptControl()
{
    while (QLocalSocket* socket = control_->nextPendingConnection())
        new ControlExchange(emulator_, socket, this);
}

}  // namespace emu
