// The IPv4 configuration and the restart of a dongle that the Linux kernel has bound. Its connection name is
// its interface name. The address and mask come from the kernel (no privilege needed); whether the address
// comes from DHCP, and every change, go through NetworkManager's command-line client, always as a program
// with an argument list, never as a shell line. Its terse output is read by field name.

#include "network/netconfig.h"
#include "base/logging.h"

#include "settings/config.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFutureInterface>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <bit>

namespace {

// Looked up in the search path before use, and started directly with an argument list.
const QString kNmcli = QStringLiteral("nmcli");

// What NetworkManager says about an interface.
struct NmDevice
{
    enum class Kind {
        Connected,  // managed, with an active connection (`uuid`)
        ReadOnly,   // not managed, or NetworkManager not there: `text` says so
        Failed,     // the question itself failed: `text` is the reason
    };
    // Failed is the default, so a branch of deviceFrom() that sets nothing but `text` reports a
    // failure.
    Kind kind = Kind::Failed;
    // Can be filled for the other kinds as well, since deviceFrom() reads it before it judges the
    // state; use it when `kind` is Connected.
    QString uuid;
    QString text;
};

// The second half of a sentence: callers put the cause and a colon in front of it.
QString shownAsKernelHasIt()
{
    return QStringLiteral("the address is shown as the kernel has it and cannot be set here.");
}

// NetworkManager's own words, as the detail below our text.
QString withDetail(const QString& text, const QString& output)
{
    // Output that is empty or all blanks adds nothing, so no bare "NetworkManager:" heading is
    // shown.
    const QString detail = output.trimmed();
    return detail.isEmpty() ? text : text + QStringLiteral("\n\nNetworkManager: ") + detail;
}

// Whether polkit refused the change for this user.
bool refusedByPolkit(const QString& output)
{
    // Recognised by nmcli's wording, because an Outcome carries success and text but no exit code.
    return output.contains(QLatin1String("Insufficient privileges")) ||
           output.contains(QLatin1String("Not authorized"), Qt::CaseInsensitive);
}

QString polkitRefusal(const QString& output)
{
    return withDetail(QStringLiteral("NetworkManager refused the change: your user needs to be in the group netdev "
                                     "or sudo to change network connections (log in again after joining it)."),
                      output);
}

// The value of one field in nmcli's terse multi-line output ("FIELD:value" per line); null when absent.
QString terseField(const QString& output, const QString& field)
{
    // The colon belongs to the prefix, so a longer field name that begins with the same letters
    // does not match. From the line "GENERAL.STATE:100 (connected)" the field GENERAL.STATE gives
    // "100 (connected)"; any further colons stay in the value.
    const QString prefix = field + QLatin1Char(':');
    const QStringList lines = output.split(QLatin1Char('\n'));
    for (const QString& line : lines)
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    return QString();
}

// The answer of `nmcli -t -f GENERAL.STATE,GENERAL.CON-UUID device show IF`.
NmDevice deviceFrom(const QString& interface, const CommandInterface::Outcome& outcome)
{
    // The checks go from the outside in: whether nmcli answered at all, whether it printed a
    // state, whether the interface is managed, and whether it has a usable connection. ReadOnly
    // means that the kernel's address can still be shown, Failed that the question got no usable
    // answer.
    NmDevice device;
    const QString& output = outcome.second;
    if (!outcome.first) {
        if (output.contains(QLatin1String("NetworkManager is not running")) ||
            output.contains(QLatin1String("Could not create NMClient"))) {
            device.kind = NmDevice::Kind::ReadOnly;
            device.text = withDetail(QStringLiteral("NetworkManager is not running: ") + shownAsKernelHasIt(), output);
        } else if (output.contains(QLatin1String("not found"))) {
            device.kind = NmDevice::Kind::ReadOnly;
            device.text = withDetail(QStringLiteral("NetworkManager does not know the interface %1: ").arg(interface) +
                                         shownAsKernelHasIt(),
                                     output);
        } else {
            // `kind` stays Failed here: the cause is none of those known to leave the address
            // readable, a killed or timed-out command included.
            device.text = withDetail(
                QStringLiteral("Unable to ask NetworkManager about the interface %1.").arg(interface), output);
        }
        return device;
    }
    const QString state = terseField(output, QStringLiteral("GENERAL.STATE"));
    device.uuid = terseField(output, QStringLiteral("GENERAL.CON-UUID"));
    // The UUID becomes an argument of the nmcli commands that follow, so text with other
    // characters than hex digits and hyphens is not accepted as one.
    static const QRegularExpression uuidPattern(QStringLiteral("^[0-9A-Fa-f-]{1,64}$"));
    // An empty state means that the field was missing or had no value, although the command
    // succeeded; nothing can be concluded about the interface then.
    if (state.isEmpty()) {
        device.text = withDetail(
            QStringLiteral("NetworkManager printed something unexpected about the interface %1.").arg(interface),
            output);
    } else if (state.startsWith(QLatin1String("10 ")) || state.contains(QLatin1String("unmanaged"))) {
        // The blank in "10 " matters: without it the state "100 (connected)" would match too, and
        // a connected interface would be shown as read-only.
        device.kind = NmDevice::Kind::ReadOnly;
        device.text =
            QStringLiteral("NetworkManager does not manage the interface %1: ").arg(interface) + shownAsKernelHasIt();
    } else if (device.uuid.isEmpty() || !uuidPattern.match(device.uuid).hasMatch()) {
        // Nothing is wrong with the interface, but the settings belong to a connection and there
        // is none to change. The text includes the state, so the user sees why.
        device.kind = NmDevice::Kind::ReadOnly;
        device.text = QStringLiteral("The interface %1 has no active NetworkManager connection (%2): connect it in "
                                     "the system's network settings, or with nmcli device connect %1, to set its "
                                     "address here.")
                          .arg(interface, state);
    } else {
        device.kind = NmDevice::Kind::Connected;
    }
    return device;
}

// The first IPv4 address of the interface and its mask, as the kernel has them; null when it has none.
void kernelAddress(const QString& interface, QHostAddress& address, QHostAddress& mask)
{
    // An unknown interface name gives an invalid interface with no entries, which ends in the null
    // addresses below.
    const QList<QNetworkAddressEntry> entries = QNetworkInterface::interfaceFromName(interface).addressEntries();
    for (const QNetworkAddressEntry& entry : entries) {
        // IPv6 entries can come first in the list and are passed over; of several IPv4 addresses
        // the first one is taken.
        if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        address = entry.ip();
        mask = entry.netmask();
        return;
    }
    address = QHostAddress();
    mask = QHostAddress();
}

// Looks at all addresses of the interface, unlike kernelAddress(), because the wanted one need not
// be the first. The mask is not compared.
bool kernelHasAddress(const QString& interface, const QHostAddress& wanted)
{
    const QList<QNetworkAddressEntry> entries = QNetworkInterface::interfaceFromName(interface).addressEntries();
    return std::any_of(entries.cbegin(), entries.cend(),
                       [&](const QNetworkAddressEntry& e) { return e.ip() == wanted; });
}

// The prefix length of a contiguous IPv4 mask; -1 for anything else.
int prefixLength(const QHostAddress& mask)
{
    if (mask.protocol() != QAbstractSocket::IPv4Protocol)
        return -1;
    const quint32 bits = mask.toIPv4Address();
    const quint32 host = ~bits;
    if ((host & (host + 1)) != 0)
        return -1;
    return std::popcount(bits);
}

// The question that deviceFrom() evaluates; the field names here and there must agree, or the
// state comes back empty and the answer counts as unexpected.
QStringList deviceQuestion(const QString& interface)
{
    return {QStringLiteral("-t"),     QStringLiteral("-f"),   QStringLiteral("GENERAL.STATE,GENERAL.CON-UUID"),
            QStringLiteral("device"), QStringLiteral("show"), interface};
}

// How long `nmcli connection up` waits for the activation: a second less than a command may run, so that it
// reports the time-out itself.
QString activationWaitSeconds()
{
    // Whole seconds, rounded down: 10500 ms gives 10 and a wait of 9, 3000 ms gives 2, and
    // anything below 3000 ms gives 1. It does not go down to 0, because `-w 0` tells nmcli not to
    // wait for the activation at all.
    const unsigned seconds = Configuration::get().command_timeout_ms() / 1000;
    return QString::number(seconds > 2 ? seconds - 1 : 1);
}

}  // namespace

bool NetConfig::isKernelInterface(const QString& connectionName)
{
    // An interface name: at most 15 characters, none of them blank, '/' or ':'.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_.@+-]{1,15}$"));
    // The pattern allows dots, so "." and ".." pass it and are turned away separately.
    if (!name.match(connectionName).hasMatch() || connectionName == QLatin1String(".") ||
        connectionName == QLatin1String(".."))
        return false;
    // A well-formed name is not enough: the kernel must have an interface of that name at this
    // moment.
    return QNetworkInterface::interfaceFromName(connectionName).isValid();
}

// Takes address and mask from the kernel first, then asks nmcli for the active connection and,
// when there is one, for that connection's IPv4 method. The result is null when a question failed;
// a configuration that can be shown but not changed comes back with readOnlyReason set. The Sync
// continuations run as each command completes, and unwrap() makes one future of the nested ones.
QFuture<std::optional<NetConfig::IpConfig>> NetConfig::getKernelIpConfig(const QString& interface)
{
    IpConfig config;
    kernelAddress(interface, config.address, config.mask);
    // A missing NetworkManager is no failure when reading: the kernel's address is returned with
    // the reason why it cannot be changed, and no command is queued.
    if (QStandardPaths::findExecutable(kNmcli).isEmpty()) {
        config.readOnlyReason = QStringLiteral("NetworkManager is not installed: ") + shownAsKernelHasIt();
        qCInfo(lcNetwork).noquote() << config.readOnlyReason;
        return QtFuture::makeReadyFuture(std::optional<IpConfig>(config));
    }
    return m_nmcli.runCommand(deviceQuestion(interface))
        .then(QtFuture::Launch::Sync,
              [this, interface, config](const CommandInterface::Outcome& outcome) -> QFuture<std::optional<IpConfig>> {
                  const NmDevice device = deviceFrom(interface, outcome);
                  if (device.kind == NmDevice::Kind::Failed) {
                      failUnquoted(device.text);
                      return QtFuture::makeReadyFuture(std::optional<IpConfig>());
                  }
                  if (device.kind == NmDevice::Kind::ReadOnly) {
                      // The captured configuration is const inside the lambda, hence the copy that
                      // receives the reason.
                      IpConfig shown = config;
                      shown.readOnlyReason = device.text;
                      qCInfo(lcNetwork).noquote() << device.text;
                      return QtFuture::makeReadyFuture(std::optional<IpConfig>(shown));
                  }
                  // The method is a property of the connection, not of the interface, so this
                  // second question goes by the UUID from the first answer.
                  const QStringList question{QStringLiteral("-t"),          QStringLiteral("-f"),
                                             QStringLiteral("ipv4.method"), QStringLiteral("connection"),
                                             QStringLiteral("show"),        device.uuid};
                  return m_nmcli.runCommand(question).then(
                      QtFuture::Launch::Sync,
                      [this, config,
                       uuid = device.uuid](const CommandInterface::Outcome& method) -> std::optional<IpConfig> {
                          if (!method.first) {
                              failUnquoted(withDetail(
                                  QStringLiteral("Unable to read the NetworkManager connection %1.").arg(uuid),
                                  method.second));
                              return std::nullopt;
                          }
                          IpConfig shown = config;
                          const QString value = terseField(method.second, QStringLiteral("ipv4.method"));
                          // "auto" alone counts as DHCP. Methods such as "shared" or "disabled",
                          // and an answer without the field, leave dhcp false and make the
                          // configuration read-only below, because setKernelIpConfig() can write
                          // no method but "auto" and "manual".
                          shown.dhcp = value == QLatin1String("auto");
                          if (value != QLatin1String("auto") && value != QLatin1String("manual"))
                              shown.readOnlyReason =
                                  QStringLiteral("NetworkManager's connection %1 uses the IPv4 method \"%2\", which "
                                                 "is set in the system's network settings, not here.")
                                      .arg(uuid, value);
                          return shown;
                      });
              })
        .unwrap();
}

// Four commands, each started when the one before has succeeded: find the active connection,
// modify it, activate it, read it back. Whichever step fails reports its reason through
// failUnquoted() and the future gives false. True means that NetworkManager holds the wanted
// settings and, for a fixed address, that the kernel has it as well.
QFuture<bool> NetConfig::setKernelIpConfig(const IpConfig& config, const QString& interface)
{
    // With DHCP the mask is not looked at and a -1 has no effect; for a fixed address it rejects
    // the configuration before anything is changed.
    const int prefix = prefixLength(config.mask);
    if (!config.dhcp && (config.address.protocol() != QAbstractSocket::IPv4Protocol || prefix < 0)) {
        failUnquoted(QStringLiteral("The address %1 with the mask %2 is not an IPv4 address with a contiguous "
                                    "subnet mask.")
                         .arg(config.address.toString(), config.mask.toString()));
        return QtFuture::makeReadyFuture(false);
    }
    // Unlike in getKernelIpConfig(), this is a failure: without nmcli there is no way to make the
    // change.
    if (QStandardPaths::findExecutable(kNmcli).isEmpty()) {
        failUnquoted(QStringLiteral("NetworkManager is not installed: ") + shownAsKernelHasIt());
        return QtFuture::makeReadyFuture(false);
    }
    const QString addresses =
        config.dhcp ? QString() : config.address.toString() + QLatin1Char('/') + QString::number(prefix);

    // 1. the active connection of the interface
    return m_nmcli.runCommand(deviceQuestion(interface))
        .then(QtFuture::Launch::Sync,
              [this, interface, config, addresses](const CommandInterface::Outcome& outcome) -> QFuture<bool> {
                  const NmDevice device = deviceFrom(interface, outcome);
                  // ReadOnly is refused here just like Failed: both lack a connection that could
                  // be modified, and `text` holds the reason in either case.
                  if (device.kind != NmDevice::Kind::Connected) {
                      failUnquoted(device.text);
                      return QtFuture::makeReadyFuture(false);
                  }
                  // The remaining steps use this UUID and do not ask for the interface's
                  // connection again, so the connection that is modified is also the one activated
                  // and read back.
                  const QString uuid = device.uuid;
                  // 2. the connection's IPv4 settings
                  const QStringList modify{QStringLiteral("connection"),
                                           QStringLiteral("modify"),
                                           uuid,
                                           QStringLiteral("ipv4.method"),
                                           config.dhcp ? QStringLiteral("auto") : QStringLiteral("manual"),
                                           QStringLiteral("ipv4.addresses"),
                                           addresses};
                  // Method and addresses go in one command, because NetworkManager does not accept
                  // the method "manual" on a connection without an address.
                  return m_nmcli.runCommand(modify)
                      .then(QtFuture::Launch::Sync,
                            [this, uuid](const CommandInterface::Outcome& modified)
                                -> QFuture<std::optional<CommandInterface::Outcome>> {
                                if (!modified.first) {
                                    failUnquoted(refusedByPolkit(modified.second)
                                                     ? polkitRefusal(modified.second)
                                                     : withDetail(QStringLiteral("NetworkManager could not change the "
                                                                                 "connection %1.")
                                                                      .arg(uuid),
                                                                  modified.second));
                                    // The null outcome tells the next continuation that the
                                    // failure has been reported already; it returns false without
                                    // a second message.
                                    return QtFuture::makeReadyFuture(std::optional<CommandInterface::Outcome>());
                                }
                                // 3. activated again with them
                                return m_nmcli
                                    .runCommand({QStringLiteral("-w"), activationWaitSeconds(),
                                                 QStringLiteral("connection"), QStringLiteral("up"), uuid})
                                    .then(QtFuture::Launch::Sync, [](const CommandInterface::Outcome& up) {
                                        // Wrapped so that both ways out of this step have the same
                                        // type. A failed activation is passed on as a value and
                                        // judged in the next continuation.
                                        return std::optional<CommandInterface::Outcome>(up);
                                    });
                            })
                      .unwrap()
                      .then(QtFuture::Launch::Sync,
                            [this, uuid, config,
                             interface](const std::optional<CommandInterface::Outcome>& activated) -> QFuture<bool> {
                                if (!activated)
                                    return QtFuture::makeReadyFuture(false);
                                const CommandInterface::Outcome& up = *activated;
                                if (!up.first) {
                                    // A lease may take longer than the activation is waited for: DHCP is
                                    // set, the lease follows.
                                    const bool waitingForLease =
                                        config.dhcp && up.second.contains(QLatin1String("Timeout expired"));
                                    // "Timeout expired" is nmcli's own message, which it can print
                                    // because activationWaitSeconds() normally lets it give up
                                    // before CommandInterface kills it; the text for a killed
                                    // command lacks these words and counts as a failure. For a
                                    // fixed address a time-out is a failure too, as there is no
                                    // lease to wait for.
                                    if (!waitingForLease) {
                                        failUnquoted(refusedByPolkit(up.second)
                                                         ? polkitRefusal(up.second)
                                                         : withDetail(QStringLiteral("NetworkManager could not "
                                                                                     "activate the connection %1 "
                                                                                     "with the new configuration.")
                                                                          .arg(uuid),
                                                                      up.second));
                                        // The settings written in step 2 stay stored in the
                                        // connection; nothing here takes them back.
                                        return QtFuture::makeReadyFuture(false);
                                    }
                                    // Continues with the read-back, which then confirms the stored
                                    // method but says nothing about an address.
                                    qCInfo(lcNetwork).noquote()
                                        << "DHCP is on for"
                                        << interface << "- NetworkManager is still waiting for a lease";
                                }
                                // 4. read back
                                const QStringList question{QStringLiteral("-t"),
                                                           QStringLiteral("-f"),
                                                           QStringLiteral("ipv4.method,ipv4.addresses"),
                                                           QStringLiteral("connection"),
                                                           QStringLiteral("show"),
                                                           uuid};
                                return m_nmcli.runCommand(question).then(
                                    QtFuture::Launch::Sync,
                                    [this, uuid, config, interface](const CommandInterface::Outcome& shown) {
                                        if (!shown.first) {
                                            failUnquoted(withDetail(QStringLiteral("The configuration was sent, but "
                                                                                   "the NetworkManager connection %1 "
                                                                                   "cannot be read back.")
                                                                        .arg(uuid),
                                                                    shown.second));
                                            return false;
                                        }
                                        const QString method = terseField(shown.second, QStringLiteral("ipv4.method"));
                                        const QString addresses =
                                            terseField(shown.second, QStringLiteral("ipv4.addresses"));
                                        // Built in the same way as the text sent in step 2.
                                        // prefixLength() cannot give -1 here, as a fixed address
                                        // with such a mask was refused at the start.
                                        const QString wanted = config.dhcp
                                                                   ? QString()
                                                                   : config.address.toString() + QLatin1Char('/') +
                                                                         QString::number(prefixLength(config.mask));
                                        // Compared as text, so the connection must hold exactly
                                        // the one address that was sent: an additional address or
                                        // another prefix length fails the check. With DHCP the
                                        // list must be empty.
                                        if (method != (config.dhcp ? QLatin1String("auto") : QLatin1String("manual")) ||
                                            addresses != wanted) {
                                            failUnquoted(QStringLiteral("NetworkManager did not keep the "
                                                                        "configuration: its connection %1 has "
                                                                        "ipv4.method \"%2\" and ipv4.addresses \"%3\".")
                                                             .arg(uuid, method, addresses));
                                            return false;
                                        }
                                        // The connection holding the address does not prove that
                                        // the interface uses it, so the kernel is asked as well.
                                        // With DHCP this is left out: the address is not known
                                        // beforehand and the lease may still be pending.
                                        if (!config.dhcp && !kernelHasAddress(interface, config.address)) {
                                            failUnquoted(QStringLiteral("NetworkManager's connection %1 is set, but "
                                                                        "the interface %2 does not have the address "
                                                                        "%3.")
                                                             .arg(uuid, interface, config.address.toString()));
                                            return false;
                                        }
                                        qCInfo(lcNetwork).noquote()
                                            << "The network configuration of"
                                            << interface << "was applied and read back:" << method
                                            << (addresses.isEmpty() ? QStringLiteral("-") : addresses);
                                        return true;
                                    });
                            })
                      .unwrap();
              })
        .unwrap();
}

namespace {

// The two steps of a restart of a NetworkManager connection, one after the other, their output in a file.
// Runs to its end even after the time limit has been reported; deletes itself then, or with the application.
class ConnectionRestart : public QObject
{
public:
    // The application is the parent, so the steps do not depend on the life of the object that
    // started them. `ended` receives the exit code of the last step that ran, or -1 when a step
    // could not start or was ended by a signal.
    ConnectionRestart(QString uuid, QString outputPath, std::function<void(int)> ended)
        : QObject(QCoreApplication::instance())
        , uuid(std::move(uuid))
        , outputPath(std::move(outputPath))
        , ended(std::move(ended))
    {}

    // Truncate discards the output of an earlier restart; the "up" step then appends, so the file
    // holds the output of both steps in order.
    void start() { step(QStringLiteral("down"), QIODevice::Truncate); }

private:
    // Starts one nmcli command and returns at once; the finished signal leads on to the next step
    // or to finish(). Each step has its own QProcess, a child of this object and deleted with it.
    void step(const QString& action, QIODevice::OpenMode mode)
    {
        auto* process = new QProcess(this);
        process->setProgram(kNmcli);
        process->setArguments({QStringLiteral("connection"), action, uuid});
        process->setStandardInputFile(QProcess::nullDevice());
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setStandardOutputFile(outputPath, mode);
        const bool down = action == QLatin1String("down");
        connect(process, &QProcess::finished, this, [this, process, down] {
            const int exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
            // "up" runs after a "down" that ended with 0. A failed "down" goes straight to
            // finish() with its own code, and "up" goes there whatever its code is.
            if (down && exitCode == 0) {
                step(QStringLiteral("up"), QIODevice::Append);
                return;
            }
            finish(exitCode);
        });
        connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            // A process that could not start sends no finished signal, so the restart would never
            // end without this. Other errors are left alone: after a crash the finished signal
            // still comes and reports -1.
            if (error == QProcess::FailedToStart)
                finish(-1);
        });
        process->start();
    }

    void finish(int exitCode)
    {
        // exchange() returns the old value while setting the new one, so the first call passes and
        // a later one returns; `ended` is called once.
        if (std::exchange(finished, true))
            return;
        ended(exitCode);
        // Deleted later, not at once, because this runs inside a signal of a QProcess that this
        // object owns.
        deleteLater();
    }

    QString uuid;
    QString outputPath;
    std::function<void(int)> ended;
    bool finished = false;
};

}  // namespace

// The time limit starts before the first question to nmcli, so it covers that question and both
// steps together. Three things can end the wait: an early failure, the end of the steps and the
// timer. They all go through `finish`, which passes the first result to `complete` and drops later
// ones.
void NetConfig::startKernelRestart(const QString& interface, const QString& outputPath,
                                   std::function<void(bool)> complete)
{
    // Runs once: at the end of the steps, when they cannot run, or at the time limit.
    auto done = std::make_shared<bool>(false);
    // Has no parent; `finish` disposes of it, with deleteLater() because the call may come from
    // the timer's own timeout signal.
    auto* timer = new QTimer;
    const auto finish = [done, timer, complete](bool result) {
        if (std::exchange(*done, true))
            return;
        timer->stop();
        timer->deleteLater();
        complete(result);
    };
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [this, finish] { finish(restartTimedOut()); });
    timer->start(m_restartTimeLimitMs);

    if (QStandardPaths::findExecutable(kNmcli).isEmpty()) {
        failUnquoted(QStringLiteral("Unable to restart the adapter, NetworkManager is not installed: unplug the dongle "
                                    "and plug it in again"));
        // On this path `complete` is called before the function returns, so the caller must be
        // ready for its result by then.
        finish(false);
        return;
    }
    m_nmcli.runCommand(deviceQuestion(interface))
        .then(QtFuture::Launch::Sync,
              [this, interface, outputPath, done, finish](const CommandInterface::Outcome& outcome) {
                  if (*done)
                      return;  // the time limit came first: nothing is started any more
                  const NmDevice device = deviceFrom(interface, outcome);
                  // Without an active connection there is nothing to take down and up again, so
                  // the read-only cases end here as well, with their reason in the message.
                  if (device.kind != NmDevice::Kind::Connected) {
                      failUnquoted(QStringLiteral("Unable to restart the adapter: ") + device.text);
                      finish(false);
                      return;
                  }
                  // Shows the steps as a shell line for the reader of the log; ConnectionRestart
                  // runs them without a shell.
                  qCInfo(lcNetwork).noquote()
                      << "Restarting the adapter:"
                      << QStringLiteral("nmcli connection down %1 && nmcli connection up %1 > %2 2>&1")
                             .arg(device.uuid, outputPath);
                  // No pointer is kept, as the object deletes itself after its last step. It goes
                  // on after the time limit too: stopping it between the steps would leave the
                  // connection down.
                  auto* restart =
                      new ConnectionRestart(device.uuid, outputPath, [this, outputPath, done, finish](int code) {
                          // `finish` has a guard of its own, but restartEnded() is evaluated as
                          // its argument, before that guard. Without this test it would still run
                          // after the time-out had been reported.
                          if (*done)
                              return;  // reported as not ended in time; the output file stays
                          finish(restartEnded(code, outputPath));
                      });
                  restart->start();
              });
}
