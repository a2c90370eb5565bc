// netsh stand-in of the dongle emulator. It knows the few commands Tarvik runs:
//   netsh interface ip show config [name=]NAME
//   netsh interface ip set address [name=]NAME dhcp | static ADDRESS MASK [GATEWAY]
//   netsh interface set interface [name=]NAME admin=disabled|enabled
// It reads and writes the emulated registry and asks the running emulator (control socket in the device
// directory) for the interfaces, the unplugging and plugging in, and its language and hang settings.

#include "core/paths.h"
#include "core/registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QThread>

#include <bit>
#include <cstdio>

namespace {

// At 200 ms a round this allows 3000 polls. Just the sleeps are counted, not the time the polls
// themselves take.
constexpr int kHangLimitMs = 10 * 60 * 1000;
constexpr int kHangPollMs = 200;

// The output texts of one language. The two tables below fill it by position, so a new field must
// be added at the same place in both. %1 marks where a caller inserts a value with arg().
struct Texts
{
    const char* configFor;
    const char* dhcpEnabled;
    const char* yes;
    const char* no;
    const char* ipAddress;
    const char* subnetPrefix;
    const char* mask;
    const char* gateway;
    const char* metric;
    const char* dnsDhcp;
    const char* dnsStatic;
    const char* suffix;
    const char* suffixValue;
    const char* winsDhcp;
    const char* winsStatic;
    const char* none;
    const char* notFound;
    const char* elevation;
    const char* badAddress;
    const char* badMask;
    const char* badCommand;
};

const Texts kEnglish{
    "Configuration for interface \"%1\"",
    "DHCP enabled:",
    "Yes",
    "No",
    "IP Address:",
    "Subnet Prefix:",
    "mask",
    "Default Gateway:",
    "InterfaceMetric:",
    "DNS servers configured through DHCP:",
    "Statically Configured DNS Servers:",
    "Register with which suffix:",
    "Primary only",
    "WINS servers configured through DHCP:",
    "Statically Configured WINS Servers:",
    "None",
    "The filename, directory name, or volume label syntax is incorrect.",
    "The requested operation requires elevation (Run as administrator).",
    "Invalid address parameter (%1). It should be a valid IPv4 address.",
    "Invalid mask parameter (%1).",
    "The following command was not found: %1.",
};

const Texts kGerman{
    "Konfiguration der Schnittstelle \"%1\"",
    "DHCP aktiviert:",
    "Ja",
    "Nein",
    "IP-Adresse:",
    "Subnetzpr\u00e4fix:",
    "Maske",
    "Standardgateway:",
    "Schnittstellenmetrik:",
    "\u00dcber DHCP konfigurierte DNS-Server:",
    "Statisch konfigurierte DNS-Server:",
    "Mit Suffix registrieren:",
    "Nur prim\u00e4r",
    "\u00dcber DHCP konfigurierte WINS-Server:",
    "Statisch konfigurierte WINS-Server:",
    "Keine",
    "Die Syntax f\u00fcr den Dateinamen, Verzeichnisnamen oder die Datentr\u00e4gerbezeichnung ist falsch.",
    "Der angeforderte Vorgang erfordert erh\u00f6hte Rechte (Als Administrator ausf\u00fchren).",
    "Ung\u00fcltiger Adressparameter (%1). Es muss eine g\u00fcltige IPv4-Adresse sein.",
    "Ung\u00fcltiger Maskenparameter (%1).",
    "Der folgende Befehl wurde nicht gefunden: %1.",
};

// Windows programs end lines with CR LF, and the conversion happens here for all output. Callers
// therefore pass plain "\n"; a "\r" of their own would be doubled.
void out(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace("\n", "\r\n");
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString tr(const char* text)
{
    return QString::fromUtf8(text);
}

// Writes the message to standard output, like normal results, and returns the exit status so that
// a caller can return it directly.
int fail(const QString& message)
{
    out(message + QStringLiteral("\n\n"));
    return 1;
}

// The label is padded on the right to 38 characters after four spaces, so values start in the same
// column. A longer label would not be cut but would push its value along; the longest one now has
// 37.
QString line(const char* label, const QString& value)
{
    return QStringLiteral("    %1%2\n").arg(tr(label), -38).arg(value);
}

// Dotted decimal IPv4 text with exactly four parts of 0 to 255.
bool parseIpv4(const QString& text, quint32& value)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    // Written while parsing, so after a false return the value may be partly filled and must not
    // be used.
    value = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const uint byte = part.toUInt(&ok, 10);
        if (!ok || part.isEmpty() || part.size() > 3 || byte > 255)
            return false;
        value = (value << 8) | byte;
    }
    return true;
}

int prefixLength(quint32 mask)
{
    int length = 0;
    while (length < 32 && (mask & (0x80000000u >> length)))
        ++length;
    return length;
}

QString dotted(quint32 value)
{
    return QHostAddress(value).toString();
}

// Removes a "name=" style prefix from a value.
QString valueOf(const QString& argument, const char* key)
{
    // The key is matched without regard to case, and an argument without it is returned unchanged,
    // so "name=Ethernet 2" and "Ethernet 2" mean the same.
    const QString prefix = QLatin1String(key) + QLatin1Char('=');
    return argument.startsWith(prefix, Qt::CaseInsensitive) ? argument.mid(prefix.size()) : argument;
}

// Filled by Netsh::find() from one reply of the emulator; an index of -1 means not filled yet.
struct Interface
{
    int index = -1;
    QString guid;
    bool linkUp = false;
    QString name;
};

// Carries out one netsh command per call: the public commands print their own output and return
// the exit status. Which interfaces exist and whether they have a link comes from the emulator
// over the control socket, while addresses come straight from the registry file. The commands that
// change something check their arguments first and the administrator right last, so a refused
// command changes nothing.
class Netsh
{
public:
    Netsh(const QString& dir, const Texts& texts)
        : dir_(dir)
        , texts_(texts)
        , registry_(QDir(dir).filePath(QString::fromLatin1(emu::kRegistryFileName)))
    {}

    // Expects "ok INDEX GUID up|down NAME". The name stands last because it may contain spaces:
    // "ok 0 {GUID} up Ethernet 2" splits into five parts, and those from the fourth on are joined
    // again. On failure, found is left untouched.
    bool find(const QString& name, Interface& found)
    {
        const QString reply = emu::controlExchange(dir_, QStringLiteral("netsh-find ") + name);
        if (!reply.startsWith(QLatin1String("ok ")))
            return false;
        const QStringList parts = reply.mid(3).split(QLatin1Char(' '));
        if (parts.size() < 4)
            return false;
        found.index = parts.at(0).toInt();
        found.guid = parts.at(1);
        found.linkUp = parts.at(2) == QLatin1String("up");
        found.name = parts.mid(3).join(QLatin1Char(' '));
        return true;
    }

    // An unplugged (disabled or removed) adapter has no IP interface: netsh does not find it.
    bool present(const Interface& iface)
    {
        const QString reply = emu::controlExchange(dir_, QStringLiteral("adapters"));
        if (!reply.startsWith(QLatin1String("ok")))
            return false;
        // "ok 0,1" leaves the items 0 and 1, and a bare "ok" leaves an empty list. Whole items are
        // compared, so index 1 does not match 11.
        const QStringList indices = reply.mid(2).trimmed().split(QLatin1Char(','), Qt::SkipEmptyParts);
        return indices.contains(QString::number(iface.index));
    }

    // The marker file means the opposite of a right: while it exists, commands that change
    // something fail with the elevation message.
    bool administrator() const
    {
        return !QFile::exists(QDir(dir_).filePath(QString::fromLatin1(emu::kNoAdminFileName)));
    }

    int showConfig(const QString& name)
    {
        Interface iface;
        if (!find(name, iface) || !present(iface))
            return fail(tr(texts_.notFound));
        const emu::RegistryFile::IpConfig config = registry_.ipConfig(iface.guid);
        QString text = QStringLiteral("\n") + tr(texts_.configFor).arg(iface.name) + QLatin1Char('\n');
        text += line(texts_.dhcpEnabled, tr(config.dhcp ? texts_.yes : texts_.no));
        QString address = config.address;
        QString mask = config.mask;
        QString gateway;
        // Under DHCP the registry holds placeholders, so the lease is made up from the index:
        // adapter 1 gets 192.168.100.101. With the link down all three texts are empty and their
        // lines disappear below.
        if (config.dhcp) {
            // A lease from the emulated segment while the link is up.
            address = iface.linkUp ? QStringLiteral("192.168.100.%1").arg(100 + iface.index) : QString();
            mask = iface.linkUp ? QStringLiteral("255.255.255.0") : QString();
            gateway = iface.linkUp ? QStringLiteral("192.168.100.1") : QString();
        }
        quint32 addressValue = 0;
        quint32 maskValue = 0;
        // An empty text does not parse, so an interface without an address shows neither the
        // address nor the subnet line. An address without a usable mask still shows its own line.
        if (parseIpv4(address, addressValue)) {
            text += line(texts_.ipAddress, address);
            if (parseIpv4(mask, maskValue)) {
                text += line(texts_.subnetPrefix, QStringLiteral("%1/%2 (%3 %4)")
                                                      .arg(dotted(addressValue & maskValue))
                                                      .arg(prefixLength(maskValue))
                                                      .arg(tr(texts_.mask), mask));
            }
        }
        if (!gateway.isEmpty())
            text += line(texts_.gateway, gateway);
        text += line(texts_.metric, QStringLiteral("25"));
        // The label tells where the servers would come from; the value is None in both cases.
        text += line(config.dhcp ? texts_.dnsDhcp : texts_.dnsStatic, tr(texts_.none));
        text += line(texts_.suffix, tr(texts_.suffixValue));
        text += line(config.dhcp ? texts_.winsDhcp : texts_.winsStatic, tr(texts_.none));
        out(text + QLatin1Char('\n'));
        return 0;
    }

    // Receives what follows "set address": the name, the source and, for a static address, the
    // address and mask. Bad syntax, an unknown interface, bad values and missing rights are
    // reported in that order, all before the registry is written.
    int setAddress(const QStringList& args)
    {
        if (args.size() < 2)
            return fail(tr(texts_.badCommand).arg(QStringLiteral("interface ip set address")));
        Interface iface;
        if (!find(valueOf(args.at(0), "name"), iface))
            return fail(tr(texts_.notFound));
        const QString source = valueOf(args.at(1), "source").toLower();
        if (source == QLatin1String("dhcp") && args.size() == 2) {
            if (!administrator())
                return fail(tr(texts_.elevation));
            registry_.setDhcp(iface.guid);
            out(QStringLiteral("\n"));
            return 0;
        }
        // Also catches "dhcp" followed by further arguments, which the branch above does not take.
        if (source != QLatin1String("static") || args.size() < 4 || args.size() > 5)
            return fail(
                tr(texts_.badCommand).arg(QStringLiteral("interface ip set address ") + args.join(QLatin1Char(' '))));
        // Accepts "address=", "addr=" or the bare value. Stripping one after the other works
        // because the equals sign belongs to the prefix, so "addr=" does not match the start of
        // "address=".
        const QString address = valueOf(valueOf(args.at(2), "address"), "addr");
        const QString mask = valueOf(args.at(3), "mask");
        quint32 addressValue = 0;
        quint32 maskValue = 0;
        if (!parseIpv4(address, addressValue) || addressValue == 0 || (addressValue >> 24) == 127 ||
            (addressValue >> 24) >= 224)
            return fail(tr(texts_.badAddress).arg(address));
        if (!parseIpv4(mask, maskValue) || maskValue == 0 ||
            prefixLength(maskValue) != 32 - std::countr_zero(maskValue))
            return fail(tr(texts_.badMask).arg(mask));
        if (!administrator())
            return fail(tr(texts_.elevation));
        registry_.setStatic(iface.guid, dotted(addressValue), dotted(maskValue));
        out(QStringLiteral("\n"));
        return 0;
    }

    int setInterface(const QStringList& args)
    {
        QString name;
        QString admin;
        // "admin=" may stand before or after the name. The first other argument is the name, and a
        // second one makes the command invalid.
        for (const QString& arg : args) {
            if (arg.startsWith(QLatin1String("admin="), Qt::CaseInsensitive))
                admin = arg.mid(6).toLower();
            else if (name.isEmpty())
                name = valueOf(arg, "name");
            else
                return fail(tr(texts_.badCommand)
                                .arg(QStringLiteral("interface set interface ") + args.join(QLatin1Char(' '))));
        }
        if (name.isEmpty() || admin.isEmpty())
            return fail(
                tr(texts_.badCommand).arg(QStringLiteral("interface set interface ") + args.join(QLatin1Char(' '))));
        Interface iface;
        // Does not ask present(), unlike showConfig(): an unplugged adapter has to be found here
        // so that it can be enabled again.
        if (!find(name, iface))
            return fail(tr(texts_.notFound));
        QString command;
        if (admin == QLatin1String("disabled") || admin == QLatin1String("disable"))
            command = QStringLiteral("netsh-disable %1");
        else if (admin == QLatin1String("enabled") || admin == QLatin1String("enable"))
            command = QStringLiteral("netsh-enable %1");
        else
            return fail(tr(texts_.badCommand).arg(QStringLiteral("admin=") + admin));
        if (!administrator())
            return fail(tr(texts_.elevation));
        // The emulator does the unplugging or plugging in; this process leaves the registry alone.
        // For index 1 the line sent is "netsh-disable 1" or "netsh-enable 1".
        const QString reply = emu::controlExchange(dir_, command.arg(iface.index));
        if (!reply.startsWith(QLatin1String("ok")))
            return fail(tr(texts_.notFound));
        out(QStringLiteral("\n"));
        return 0;
    }

private:
    QString dir_;
    const Texts& texts_;
    emu::RegistryFile registry_;
};

// Checks the range as well, so main() can test any position without looking at the number of
// arguments first.
bool is(const QStringList& args, qsizetype i, const char* word)
{
    return i < args.size() && args.at(i).compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString dir = emu::defaultDeviceDir();

    QString error;
    // One reply carries both settings: "ok de on" selects German and holds the command. If no
    // emulator answers, the reason goes to standard error and the caller sees an ordinary netsh
    // failure in English.
    QString state = emu::controlExchange(dir, QStringLiteral("netsh-state"), 5000, &error);
    if (!state.startsWith(QLatin1String("ok "))) {
        std::fprintf(stderr, "netsh (Tarvik emulator): %s\n", qPrintable(error.isEmpty() ? state : error));
        return fail(tr(kEnglish.notFound));
    }
    const Texts& texts = state.mid(3).startsWith(QLatin1String("de")) ? kGerman : kEnglish;

    // A hanging netsh: hold until the emulator lets go (or goes away), then fail without doing anything.
    if (state.endsWith(QLatin1String(" on"))) {
        for (int waited = 0; waited < kHangLimitMs; waited += kHangPollMs) {
            QThread::msleep(kHangPollMs);
            state = emu::controlExchange(dir, QStringLiteral("netsh-state"), 2000);
            // A failed exchange also ends the wait, because its reply does not end in " on".
            if (!state.endsWith(QLatin1String(" on")))
                break;
        }
        return fail(QStringLiteral("netsh was held by the emulator and did nothing."));
    }

    Netsh netsh(dir, texts);
    // Keywords match without regard to case, and "ipv4" is a synonym for "ip". The name must be a
    // single argument, so an unquoted "Ethernet 2" makes six arguments and ends at the message for
    // unknown commands.
    if (is(args, 0, "interface") && (is(args, 1, "ip") || is(args, 1, "ipv4"))) {
        if (is(args, 2, "show") && is(args, 3, "config") && args.size() == 5)
            return netsh.showConfig(valueOf(args.at(4), "name"));
        if (is(args, 2, "set") && is(args, 3, "address"))
            return netsh.setAddress(args.mid(4));
    }
    // The interface keyword appears twice in this command, so its own arguments begin at the
    // fourth position, one earlier than those of "set address".
    if (is(args, 0, "interface") && is(args, 1, "set") && is(args, 2, "interface"))
        return netsh.setInterface(args.mid(3));
    return fail(tr(texts.badCommand).arg(args.join(QLatin1Char(' '))));
}
