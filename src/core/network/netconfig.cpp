/*
 * Carries out IPv4 reads, changes and restarts for a connection given by name, and hands back each
 * result as a future. Where kernel dongles are compiled in, each public call first tests for such
 * an interface and otherwise takes the native path. A native read that the registry answers is
 * finished on return, while the netsh paths finish in a continuation. A restart ends in
 * restartEnded or restartTimedOut, whose result completes the future. Failures share m_error,
 * which a later success here does not clear, so read it only after a failed call.
 */
#include "network/netconfig.h"
#include "base/logging.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFutureInterface>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

namespace {

// The first address of a multi-string value that is neither null nor 0.0.0.0; null when none.
QHostAddress firstAddress(const QVariant& value)
{
    const QHostAddress any(QHostAddress::AnyIPv4);
    for (const QString& item : value.toStringList()) {
        const QHostAddress address(item.trimmed());
        if (!address.isNull() && address != any)
            return address;
    }
    return QHostAddress();
}

}  // namespace

NetConfig::NetConfig()
    : m_netsh(QStringLiteral("netsh"))
{}

QFuture<std::optional<NetConfig::IpConfig>> NetConfig::getIpConfig(const QString& connectionName)
{
#ifdef TARVIK_KERNEL_DONGLES
    if (isKernelInterface(connectionName))
        return getKernelIpConfig(connectionName);
#endif
    return getIpConfigNative(connectionName);
}

QFuture<bool> NetConfig::setIpConfig(const IpConfig& config, const QString& connectionName)
{
#ifdef TARVIK_KERNEL_DONGLES
    if (isKernelInterface(connectionName))
        return setKernelIpConfig(config, connectionName);
#endif
    return setIpConfigNative(config, connectionName);
}

QFuture<bool> NetConfig::restartAdapter(const QString& connectionName)
{
    // The completion callback travels as a std::function, which must be copyable, so the promise
    // is held by a shared pointer. It stays alive until the last copy of the callback is gone.
    auto promise = std::make_shared<QFutureInterface<bool>>();
    promise->reportStarted();
    QFuture<bool> future = promise->future();
    auto complete = [promise](bool result) {
        promise->reportResult(result);
        promise->reportFinished();
    };

    // A name with a quote is refused before any restart begins, and the caller gets a future that
    // has already finished with false.
    if (connectionName.contains(QLatin1Char('"'))) {
        failUnquoted(QStringLiteral("Unable to restart the adapter, its name contains a quote"));
        complete(false);
        return future;
    }
#ifdef TARVIK_KERNEL_DONGLES
    if (isKernelInterface(connectionName)) {
        startKernelRestart(connectionName, restartOutputPath(), std::move(complete));
        return future;
    }
#endif
    startRestartNative(connectionName, restartOutputPath(), std::move(complete));
    return future;
}

// The output matters only for the failure text. If the file can't be opened, that text is simply
// empty and the exit code alone decides the result.
bool NetConfig::restartEnded(qint64 exitCode, const QString& outputPath)
{
    QString output;
    QFile file(outputPath);
    if (file.open(QIODevice::ReadOnly)) {
        output = CommandInterface::decodeOutput(file.readAll()).trimmed();
        file.close();
    }
    // Removed on success and failure alike, as each restart gets a new file name and leftovers
    // would pile up.
    file.remove();
    if (exitCode != 0) {
        // Both values go into a single arg() call, so a "%1" inside the command's output is not
        // taken for a placeholder.
        failUnquoted(
            QStringLiteral("Unable to restart the adapter (exit code %1): %2").arg(QString::number(exitCode), output));
        return false;
    }
    qCInfo(lcNetwork).noquote() << "The adapter was restarted";
    return true;
}

bool NetConfig::restartTimedOut()
{
    failUnquoted(QStringLiteral("The adapter did not restart within the time limit, it may still be restarting"));
    return false;
}

void NetConfig::failUnquoted(const QString& text)
{
    m_error = text;
    qCWarning(lcNetwork).noquote() << m_error;
}

// The random part keeps a restart that outlived its time limit from sharing a file with the next
// one.
QString NetConfig::restartOutputPath()
{
    return QDir::tempPath() + QStringLiteral("/Tarvik_restart_") + QUuid::createUuid().toString(QUuid::Id128) +
           QStringLiteral(".txt");
}

// Works in two steps: the connection name is looked up, ignoring case, to find its adapter group,
// and that group's name then selects the TCP/IP settings. An empty result sets no error, because
// getIpConfigNative goes on to ask netsh.
std::optional<NetConfig::IpConfig> NetConfig::ipConfigFromRegistry(const QString& connectionName)
{
    QString guid;
    {
        const std::unique_ptr<QSettings> adapters = openRegistry(QString::fromLatin1(kRegistryAdapters));
        const QStringList groups = adapters->childGroups();
        for (const QString& group : groups) {
            const QString name = adapters->value(group + QStringLiteral("/Connection/Name")).toString();
            if (name.compare(connectionName, Qt::CaseInsensitive) == 0) {
                guid = group;
                break;
            }
        }
    }
    if (guid.isEmpty())
        return std::nullopt;

    const std::unique_ptr<QSettings> tcpip = openRegistry(QString::fromLatin1(kRegistryInterfaces) + guid);
    const QString enableDhcp = QStringLiteral("EnableDHCP");
    if (!tcpip->contains(enableDhcp))
        return std::nullopt;

    IpConfig config;
    config.dhcp = tcpip->value(enableDhcp).toInt() != 0;
    if (config.dhcp) {
        // The lease is only known to the running interface.
        const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface& iface : interfaces) {
            if (iface.humanReadableName().compare(connectionName, Qt::CaseInsensitive) != 0)
                continue;
            const QList<QNetworkAddressEntry> entries = iface.addressEntries();
            const auto entry = std::find_if(entries.cbegin(), entries.cend(), [](const QNetworkAddressEntry& e) {
                return e.ip().protocol() == QAbstractSocket::IPv4Protocol;
            });
            // An interface without an IPv4 address is passed over. If no match has one, the result
            // still says DHCP is on, with a null address and mask, and netsh is not asked.
            if (entry == entries.cend())
                continue;
            config.address = entry->ip();
            config.mask = entry->netmask();
            break;
        }
    } else {
        config.address = firstAddress(tcpip->value(QStringLiteral("IPAddress")));
        config.mask = firstAddress(tcpip->value(QStringLiteral("SubnetMask")));
    }
    return config;
}

// One recognised line is enough for a result; fields whose line is absent keep their defaults,
// which are DHCP off and null addresses. If a label occurs more than once, the first match counts.
std::optional<NetConfig::IpConfig> NetConfig::parseNetshConfig(const QString& output)
{
    static const QRegularExpression dhcpPattern(QStringLiteral("DHCP enabled: +([YNeso]{2,3})\\r\\n"));
    static const QRegularExpression addressPattern(QStringLiteral("IP Address: +([\\d\\.]+)\\r\\n"));
    static const QRegularExpression maskPattern(
        QStringLiteral("Subnet Prefix: +[\\d\\.]+/\\d+ \\(mask ([\\d\\.]+)\\)\\r\\n"));

    IpConfig config;
    bool found = false;
    if (const QRegularExpressionMatch match = dhcpPattern.match(output); match.hasMatch()) {
        config.dhcp = match.captured(1) == QLatin1String("Yes");
        found = true;
    }
    if (const QRegularExpressionMatch match = addressPattern.match(output); match.hasMatch()) {
        config.address = QHostAddress(match.captured(1));
        found = true;
    }
    if (const QRegularExpressionMatch match = maskPattern.match(output); match.hasMatch()) {
        config.mask = QHostAddress(match.captured(1));
        found = true;
    }
    if (!found) {
        m_error = QStringLiteral("Unable to read the network configuration, netsh printed something unexpected: ") +
                  output.trimmed();
        qCWarning(lcNetwork) << m_error;
        return std::nullopt;
    }
    return config;
}

QFuture<std::optional<NetConfig::IpConfig>> NetConfig::getIpConfigNative(const QString& connectionName)
{
    if (std::optional<IpConfig> config = ipConfigFromRegistry(connectionName))
        return QtFuture::makeReadyFuture(std::move(config));

    // The continuation captures this, so the object must outlive the command. The outcome's second
    // part is the error text after a failure and the printed output after a success.
    return m_netsh
        .runCommand({QStringLiteral("interface"), QStringLiteral("ip"), QStringLiteral("show"),
                     QStringLiteral("config"), connectionName})
        .then(QtFuture::Launch::Sync, [this](const CommandInterface::Outcome& outcome) -> std::optional<IpConfig> {
            if (!outcome.first) {
                m_error = outcome.second;
                return std::nullopt;
            }
            return parseNetshConfig(outcome.second);
        });
}

QFuture<bool> NetConfig::setIpConfigNative(const IpConfig& config, const QString& connectionName)
{
    QList<QString> arguments{QStringLiteral("interface"), QStringLiteral("ip"), QStringLiteral("set"),
                             QStringLiteral("address"), connectionName};
    if (config.dhcp)
        arguments << QStringLiteral("dhcp");
    else
        arguments << QStringLiteral("static") << config.address.toString() << config.mask.toString();

    return m_netsh.runCommand(arguments).then(QtFuture::Launch::Sync, [this](const CommandInterface::Outcome& outcome) {
        if (!outcome.first)
            m_error = outcome.second;
        return outcome.first;
    });
}
