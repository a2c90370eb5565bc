#pragma once

#include "network/commandinterface.h"

#include <QFuture>
#include <QHostAddress>
#include <QSettings>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Reads and sets the IPv4 configuration of the dongle's network connection (identified by its
// connection name) and restarts that connection. Reading prefers the registry and the system's
// interface list and falls back to netsh; setting always runs netsh. The reason of the last
// failure is kept for the user interface.
//
// Reached as Singleton<NetConfig>::get(); used on the user-interface thread, where its futures
// complete.
class NetConfig
{
    friend struct NetConfigTestAccess;

public:
    struct IpConfig
    {
        bool dhcp = false;
        QHostAddress address;  // null when unknown
        QHostAddress mask;     // null when unknown
        // Why this configuration can only be shown, not applied (a dongle of the Linux kernel whose
        // interface NetworkManager does not manage); empty when it can be applied.
        QString readOnlyReason;
    };

    // Registry paths below HKEY_LOCAL_MACHINE.
    static constexpr const char* kRegistryAdapters =
        "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
    static constexpr const char* kRegistryInterfaces =
        "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";

    // The longest the adapter restart is waited for.
    static constexpr int kRestartTimeLimitMs = 60000;

    NetConfig();
    NetConfig(const NetConfig&) = delete;
    NetConfig& operator=(const NetConfig&) = delete;

    QFuture<std::optional<IpConfig>> getIpConfig(const QString& connectionName);
    QFuture<bool> setIpConfig(const IpConfig& config, const QString& connectionName);
    // Disables and re-enables the connection; false (with the reason in getError()) when a step
    // failed or the restart did not end within kRestartTimeLimitMs.
    QFuture<bool> restartAdapter(const QString& connectionName);

    const QString& getError() const { return m_error; }

private:
    QFuture<std::optional<IpConfig>> getIpConfigNative(const QString& connectionName);
    QFuture<bool> setIpConfigNative(const IpConfig& config, const QString& connectionName);
    // Starts the platform's disable-then-enable of the connection with its output in `outputPath`; ends,
    // once, with restartEnded or restartTimedOut, whose result goes to `complete`.
    void startRestartNative(const QString& connectionName, const QString& outputPath,
                            std::function<void(bool)> complete);
    // The steps ended with `exitCode`: reads and removes their output and reports the outcome.
    bool restartEnded(qint64 exitCode, const QString& outputPath);
    // The time limit came first: the steps go on by themselves, and their output file stays.
    bool restartTimedOut();

    // The configuration from the registry and the interface list; empty when the registry has no
    // connection of that name or no DHCP setting for it.
    std::optional<IpConfig> ipConfigFromRegistry(const QString& connectionName);
    // The configuration netsh printed; empty (with the last error set) when it printed none.
    std::optional<IpConfig> parseNetshConfig(const QString& output);

    // Platform seam: the settings store at a registry path below HKEY_LOCAL_MACHINE.
    static std::unique_ptr<QSettings> openRegistry(const QString& path);
    // A new file name in the temporary directory for the output of an adapter restart.
    static QString restartOutputPath();

    // Stores a failure text and logs it as a warning without quotes.
    void failUnquoted(const QString& text);

#ifdef TARVIK_KERNEL_DONGLES
    // The linux flavour (network/linux): the connection name of a dongle of the Linux kernel is its
    // interface name, and NetworkManager configures and restarts its connection.
    static bool isKernelInterface(const QString& connectionName);
    QFuture<std::optional<IpConfig>> getKernelIpConfig(const QString& interface);
    QFuture<bool> setKernelIpConfig(const IpConfig& config, const QString& interface);
    void startKernelRestart(const QString& interface, const QString& outputPath, std::function<void(bool)> complete);

    CommandInterface m_nmcli{QStringLiteral("nmcli")};
#endif
    CommandInterface m_netsh;
    QString m_error;
    int m_restartTimeLimitMs = kRestartTimeLimitMs;
};
