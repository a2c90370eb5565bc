#pragma once

// A scriptable stand-in for the driver's device socket, served from a thread of the test
// process, so that the exact bytes of requests and answers can be checked and broken answers
// can be produced on purpose. It follows the device socket framing of the emulator.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class FakeDevice
{
public:
    struct Exchange
    {
        std::uint32_t code = 0;
        std::uint32_t inputSize = 0;
        std::uint32_t outputSize = 0;
        QByteArray input;  // the request bytes as sent

        std::uint32_t word(int offset) const;
        std::uint32_t command() const { return word(4); }
    };

    // What the device does with one exchange.
    struct Reply
    {
        enum Kind { Answer, Raw, Hang } kind = Answer;
        std::uint32_t systemError = 0;
        QByteArray buffer;  // Answer: the 4096-byte buffer; Raw: the bytes sent as they are
    };

    FakeDevice();
    ~FakeDevice();

    // Listens in a private folder and points TARVIK_DEVICE_DIR there.
    bool start();
    QString directory() const { return dir.path(); }

    // Called for every exchange before the built-in model; return a reply to take over.
    void setOverride(std::function<std::optional<Reply>(const Exchange&)> handler);
    QList<Exchange> exchanges() const;
    QList<std::uint32_t> commands() const;
    void clearExchanges();

    // The built-in model.
    void setPresent(const QSet<int>& indices);
    void setPhy(int adapter, unsigned reg, std::uint16_t value, std::uint16_t writableMask = 0xFFFF);
    std::uint16_t phy(int adapter, unsigned reg) const;

    // Writes a value of the emulated registry below the adapter's driver key (and the
    // connection name below its network key).
    void setRegistry(int adapter, const QString& name, const QString& value);
    void setConnectionName(int adapter, const QString& name);
    void removeConnectionName(int adapter);
    static QString driverKey(int adapter) { return QStringLiteral("%1").arg(adapter, 4, 10, QLatin1Char('0')); }
    static QString instanceId(int adapter);

    // Helpers to build answers.
    static QByteArray emptyBuffer(std::uint32_t status = 0);
    static void putU32(QByteArray& buffer, int offset, std::uint32_t value);
    static void putText(QByteArray& buffer, const QString& text, bool terminate = true);

private:
    void serve();
    Reply model(const Exchange& exchange);

    QTemporaryDir dir;
    int listenFd = -1;
    int wakePipe[2] = {-1, -1};
    std::thread thread;

    mutable std::mutex lock;
    std::function<std::optional<Reply>(const Exchange&)> override;
    QList<Exchange> log;
    QSet<int> present{0};
    QMap<std::pair<int, unsigned>, std::pair<std::uint16_t, std::uint16_t>> phyRegs;  // value, writable mask
};
