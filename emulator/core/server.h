#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace emu {

class Emulator;

// Listens on the device socket and the control socket of the device directory and serves every
// connection with one exchange, each on its own so that slow, hung and malformed ones block nobody.
class Server : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Server)
public:
    // An incomplete request is given up after this long without progress.
    static constexpr int kIncompleteRequestTimeoutMs = 30000;

    explicit Server(Emulator& emulator, QObject* parent = nullptr);
    ~Server() override;

    // Creates the device directory (mode 0700) and listens on both sockets.
    bool listen(QString* error);
    // Stops listening and removes both socket files.
    void close();

private:
    void acceptDevice();
    void acceptControl();

    Emulator& emulator_;
    QLocalServer* device_;
    QLocalServer* control_;
};

}  // namespace emu
