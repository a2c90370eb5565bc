// The access service: its answers to the driver's framing over the stand-in kernel, the requests it must
// refuse before the kernel sees them, the indices of dongles that come and go, and, with the real program,
// who may use it (a second user id in the group and one outside it), its capabilities and its log.

#include "core/phy.h"
#include "kernelstandin.h"
#include "lan9500/protocol.h"
#include "service/handler.h"
#include "service/server.h"
#include "sysfstree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <thread>
#include <cstring>

namespace protocol = lan9500::protocol;
using protocol::Command;

namespace {

// The kind is the first word of a request and decides with the command whether it is allowed:
// ReadPhy is answered under kAdapter and refused under kGlobal.
constexpr quint32 kGlobal = protocol::kKindNoAdapter;
constexpr quint32 kAdapter = protocol::kKindAdapter;

// Lays out four little-endian words, kind at byte 0, command at 4, adapter at 8 and argument at
// 12, with the payload from byte 16. A WritePhy with its u16 value is thus 18 bytes long. Nothing
// is checked, so the tests can build malformed requests too.
QByteArray request(quint32 kind, Command command, quint32 adapter, quint32 argument, QByteArray payload = {})
{
    // The buffer needs its full size first, because qToLittleEndian() writes to a bare pointer
    // without any bounds check.
    QByteArray bytes(16, '\0');
    qToLittleEndian<quint32>(kind, bytes.data());
    qToLittleEndian<quint32>(quint32(command), bytes.data() + 4);
    qToLittleEndian<quint32>(adapter, bytes.data() + 8);
    qToLittleEndian<quint32>(argument, bytes.data() + 12);
    return bytes + payload;
}

// The value of a PHY register write, two bytes long.
QByteArray u16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian<quint16>(value, bytes.data());
    return bytes;
}

// The four-byte value that the link state and autosuspend requests carry.
QByteArray u32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint32>(value, bytes.data());
    return bytes;
}

// Reads four bytes without a bounds check, so the caller must know that the answer reaches offset
// + 4.
quint32 word(const service::Answer& answer, std::size_t offset)
{
    return qFromLittleEndian<quint32>(answer.buffer.data() + offset);
}

// Reads UTF-16 in little-endian order from the result's offset up to the first zero unit or the
// end of the buffer. The condition i + 1 < size keeps an odd last byte from being read as half a
// unit.
QString text(const service::Answer& answer)
{
    QString out;
    for (std::size_t i = protocol::kOffsetResult; i + 1 < answer.buffer.size(); i += 2) {
        // The shift binds tighter than the "or": the bytes 0x55 and 0x00 give 0x0055, "U".
        const char16_t unit = char16_t(answer.buffer[i] | answer.buffer[i + 1] << 8);
        if (unit == 0)
            break;
        out.append(QChar(unit));
    }
    return out;
}

service::Settings settings(const std::string& sysfs)
{
    service::Settings settings;
    settings.sysfs = sysfs;
    return settings;
}

// Two dongles in sysfs and in the stand-in kernel: enxa (PHY at 1) and enxb (PHY at 2).
struct Dongles
{
    // Members are initialized in the order they are declared, and each needs the ones above it:
    // the tree takes the directory's path, and the handler takes the kernel and the tree's path.
    QTemporaryDir dir;
    SysfsTree sysfs{dir.path()};
    KernelStandIn kernel;
    service::RequestHandler handler{kernel, settings(sysfs.path())};

    Dongles()
    {
        // The tree is filled after the handler was built, so the handler learns of the dongles
        // through the requests. The last argument is the USB position that the location answer and
        // the power/control path use.
        sysfs.add("enxa", "usb", "drv", "usb-001:002:01", "1-2");
        sysfs.add("enxb", "usb", "drv", "usb-001:003:02", "1-3");
        kernel.add("enxa", 1).phy->setCableLink(true);
        kernel.add("enxb", 2);
    }

    // Calls the handler directly, without socket or frame header. The answer is new each time,
    // while the handler keeps the indices it has given from one call to the next.
    service::Answer ask(const QByteArray& input)
    {
        service::Answer answer;
        handler.handle(reinterpret_cast<const unsigned char*>(input.constData()), std::size_t(input.size()), answer);
        return answer;
    }
};

}  // namespace

class LinuxServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void frameHeader_data();
    void frameHeader();
    void refusedRequests_data();
    void refusedRequests();
    void answers();
    void kernelErrorsAsSystemErrors();
    void usbAutosuspend_data();
    void usbAutosuspend();
    void indicesOfDonglesThatComeAndGo();
    void stalledPeerIsDropped();
    void accessRules_data();
    void accessRules();
};

// The error column holds 0 for a header that may go on, 1 for a wrong code and 87 for a length out
// of range.
void LinuxServiceTest::frameHeader_data()
{
    QTest::addColumn<quint32>("code");
    QTest::addColumn<quint32>("inputLength");
    QTest::addColumn<quint32>("outputLength");
    QTest::addColumn<quint32>("error");
    QTest::newRow("the driver's code") << protocol::kIoctlMpAccess << 16u << 4096u << 0u;
    // An empty input passes the header check. Being too short for a request is found later, by
    // handle(), as the 15-byte row of refusedRequests shows.
    QTest::newRow("no input") << protocol::kIoctlMpAccess << 0u << 4096u << 0u;
    QTest::newRow("another code") << 0x00122404u << 16u << 4096u << 1u;
    QTest::newRow("input above 4096") << protocol::kIoctlMpAccess << 4097u << 4096u << 87u;
    // Taken as a signed number this length would be -1 and slip under an upper limit of 4096.
    QTest::newRow("huge input") << protocol::kIoctlMpAccess << 0xFFFFFFFFu << 4096u << 87u;
    QTest::newRow("short output") << protocol::kIoctlMpAccess << 16u << 16u << 87u;
}

void LinuxServiceTest::frameHeader()
{
    QFETCH(quint32, code);
    QFETCH(quint32, inputLength);
    QFETCH(quint32, outputLength);
    QFETCH(quint32, error);
    QCOMPARE(service::RequestHandler::checkHeader(code, inputLength, outputLength), error);
}

// There are two ways to refuse. Input that is too short gives a system error, and its status
// column is not compared; a complete request that is not allowed gives system error 0 and a status
// in the answer.
void LinuxServiceTest::refusedRequests_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<quint32>("systemError");
    QTest::addColumn<quint32>("status");

    const quint32 failed = protocol::kStatusAccessFailed;
    QTest::newRow("shorter than a header") << QByteArray(15, '\0') << 87u << 0u;
    QTest::newRow("write without its value") << request(kAdapter, Command::WritePhy, 64, 0) << 87u << 0u;
    QTest::newRow("link state without its value") << request(kAdapter, Command::SetLinkState, 64, 0) << 87u << 0u;
    QTest::newRow("unknown kind") << request(0x12345678, Command::ReadPhy, 64, 2) << 0u << 2u;
    // A PHY has the registers 0 to 31. Cut to five bits, 32 would become 0, the control register,
    // so the number must be refused rather than masked.
    QTest::newRow("register 32") << request(kAdapter, Command::ReadPhy, 64, 32) << 0u << failed;
    QTest::newRow("register 0xFFFFFFFF") << request(kAdapter, Command::ReadPhy, 64, 0xFFFFFFFF) << 0u << failed;
    // The write of 0 makes a masked register number visible: it would clear the control register,
    // which the test compares before and after.
    QTest::newRow("write to register 32") << request(kAdapter, Command::WritePhy, 64, 32, u16(0)) << 0u << failed;
    QTest::newRow("emulated index 0") << request(kAdapter, Command::ReadPhy, 0, 2) << 0u << failed;
    // The two dongles have 64 and 65. The rows take the index just below, the next one not given,
    // one further up, and the largest unsigned value.
    QTest::newRow("index 63") << request(kAdapter, Command::ReadPhy, 63, 2) << 0u << failed;
    QTest::newRow("index 66, not listed") << request(kAdapter, Command::ReadPhy, 66, 2) << 0u << failed;
    QTest::newRow("index 96") << request(kAdapter, Command::ReadPhy, 96, 2) << 0u << failed;
    QTest::newRow("index -1") << request(kAdapter, Command::ReadPhy, 0xFFFFFFFF, 2) << 0u << failed;
    QTest::newRow("controller register read") << request(kAdapter, Command::ReadRegister, 64, 0x114) << 0u << failed;
    QTest::newRow("controller register write")
        << request(kAdapter, Command::WriteRegister, 64, 0x114, u32(1)) << 0u << failed;
    QTest::newRow("link mode") << request(kAdapter, Command::SetLinkMode, 64, 0, u32(1)) << 0u << failed;
    QTest::newRow("device name") << request(kAdapter, Command::AdapterPdoName, 64, 0) << 0u << failed;
    QTest::newRow("unknown command") << request(kAdapter, Command(99), 64, 0) << 0u << failed;
    // Index and register are valid here; only the kind is wrong for a command that needs an
    // adapter.
    QTest::newRow("PHY read without adapter") << request(kGlobal, Command::ReadPhy, 64, 2) << 0u << failed;
    // Only 0 and 1 are link states. Any other value must not be taken as "on" just because it is
    // not zero.
    QTest::newRow("link state 2") << request(kAdapter, Command::SetLinkState, 64, 0, u32(2)) << 0u << 2u;
}

void LinuxServiceTest::refusedRequests()
{
    QFETCH(QByteArray, input);
    QFETCH(quint32, systemError);
    QFETCH(quint32, status);

    Dongles dongles;
    QVERIFY(dongles.dir.isValid());
    // Listing first gives enxa index 64, so a refusal below comes from the request itself and not
    // from an empty table.
    dongles.ask(request(kAdapter, Command::AdapterList, 0, 0));
    const quint16 control = dongles.kernel.at("enxa").phy->peek(0);
    const service::Answer answer = dongles.ask(input);
    QCOMPARE(answer.systemError, systemError);
    // With a system error there is no status to compare.
    if (systemError == 0)
        QCOMPARE(word(answer, protocol::kOffsetStatus), status);
    // The count must still be 0: a refusal that came only after a PHY access would be too late,
    // even with the right status.
    QCOMPARE(dongles.kernel.miiCalls, 0);
    // These catch a refused link or register write that took effect all the same.
    QVERIFY(dongles.kernel.at("enxa").up);
    QCOMPARE(dongles.kernel.at("enxa").phy->peek(0), control);
    QVERIFY(answer.log.find("refused") != std::string::npos);
}

void LinuxServiceTest::answers()
{
    Dongles dongles;
    QVERIFY(dongles.dir.isValid());
    dongles.sysfs.write("enxa", "statistics/rx_packets", "12");

    service::Answer answer = dongles.ask(request(kAdapter, Command::AdapterList, 0, 0));
    QCOMPARE(word(answer, protocol::kOffsetStatus), protocol::kStatusSuccess);
    QCOMPARE(word(answer, 16), 0u);
    QCOMPARE(word(answer, 20), 0u);
    // The list is a bit map of 32-bit words from byte 16 on. The words at 16 and 20 cover the
    // indices 0 to 63; in the word at 24, bit 0 is index 64 and bit 1 is 65, together 0x3.
    QCOMPARE(word(answer, 24), 0x3u);  // 64 and 65

    answer = dongles.ask(request(kAdapter, Command::ReadPhy, 64, 2));
    QCOMPARE(answer.systemError, 0u);
    QCOMPARE(qFromLittleEndian<quint16>(answer.buffer.data() + 16), emu::PhyModel::kIdentifier1);

    // A write goes to the adapter's own PHY and comes back with its read-back.
    answer = dongles.ask(request(kAdapter, Command::WritePhy, 65, 13, u16(0x001F)));
    QCOMPARE(word(answer, protocol::kOffsetStatus), protocol::kStatusSuccess);
    QCOMPARE(dongles.kernel.at("enxb").phy->peek(13), quint16(0x001F));
    // Both dongles are looked at, as a write sent to the wrong interface would still give a
    // correct read-back.
    QCOMPARE(dongles.kernel.at("enxa").phy->peek(13), quint16(0));
    QCOMPARE(qFromLittleEndian<quint16>(answer.buffer.data() + 16), quint16(0x001F));

    answer = dongles.ask(request(kAdapter, Command::RxStatistics, 64, 0));
    QCOMPARE(word(answer, protocol::kOffsetStatus), protocol::kStatusSuccess);
    QCOMPARE(word(answer, 16), 12u);
    // A set bit marks a counter that could not be read, which tells it apart from a true count of
    // 0. Bit 10 is clear because rx_packets exists; bit 12 is set.
    const quint32 unavailable = word(answer, service::kOffsetUnavailable);
    QCOMPARE(unavailable & (1u << 10), 0u);  // receive: good frames
    QVERIFY(unavailable & (1u << 12));       // receive: runt frames, which Linux does not count
    answer = dongles.ask(request(kAdapter, Command::TxStatistics, 64, 0));
    // Both statistics answers carry the same mask, so a reader can take it from either one.
    QCOMPARE(word(answer, service::kOffsetUnavailable), unavailable);

    answer = dongles.ask(request(kAdapter, Command::AdapterLocation, 65, 0));
    QCOMPARE(text(answer), QStringLiteral("USB 1-3"));
    answer = dongles.ask(request(kAdapter, Command::AdapterRegistryKey, 64, 0));
    QCOMPARE(text(answer), QStringLiteral("Linux\\enxa"));

    answer = dongles.ask(request(kAdapter, Command::DriverVersion, 64, 0));
    // The version arrives as four separate words, 6, 1, 0 and 18, at the bytes 16, 20, 24 and 28.
    QCOMPARE(word(answer, 16), 6u);
    QCOMPARE(word(answer, 20), 1u);
    QCOMPARE(word(answer, 24), 0u);
    QCOMPARE(word(answer, 28), 18u);

    answer = dongles.ask(request(kAdapter, Command::SetLinkState, 64, 0, u32(0)));
    QCOMPARE(word(answer, protocol::kOffsetStatus), protocol::kStatusSuccess);
    QVERIFY(!dongles.kernel.at("enxa").up);
    // The other dongle has to stay up: the change belongs to the index asked for.
    QVERIFY(dongles.kernel.at("enxb").up);
    answer = dongles.ask(request(kAdapter, Command::SetLinkState, 64, 0, u32(1)));
    QVERIFY(dongles.kernel.at("enxa").up);
    // Counted over all requests above, so none of them, the write to register 13 included, went
    // out as a clause 45 access.
    QCOMPARE(dongles.kernel.clause45Requests, 0);
}

void LinuxServiceTest::usbAutosuspend_data()
{
    QTest::addColumn<QString>("before");   // enxa's USB device 1-2: power/control; empty: no such file
    QTest::addColumn<QString>("fixture");  // "link": the file is a symbolic link; "moved": enxa now on 1-9
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<quint32>("systemError");
    QTest::addColumn<quint32>("status");
    QTest::addColumn<quint32>("result");  // the state read back: 1 auto, 0 on
    QTest::addColumn<QString>("after");
    const quint32 failed = protocol::kStatusAccessFailed;
    // The flag marks a system error that is a Linux errno, so that it cannot be mistaken for a
    // code of the protocol such as 87.
    const auto flag = [](int error) { return service::kErrnoFlag | quint32(error); };
    // Argument 0 reads and argument 1 sets. Even the read carries a four-byte value.
    const auto read = request(kAdapter, Command::UsbAutosuspend, 64, 0, u32(0));
    const auto set = [](quint32 on) { return request(kAdapter, Command::UsbAutosuspend, 64, 1, u32(on)); };
    QTest::newRow("read auto") << "auto"
                               << "" << read << 0u << 0u << 1u << "auto";
    QTest::newRow("read on") << "on"
                             << "" << read << 0u << 0u << 0u << "on";
    // The senses are opposite: autosuspend 0 is written as "on", meaning the device stays powered,
    // and 1 as "auto".
    QTest::newRow("turned off") << "auto"
                                << "" << set(0) << 0u << 0u << 0u << "on";
    QTest::newRow("turned on") << "on"
                               << "" << set(1) << 0u << 0u << 1u << "auto";
    // Errno errors come with both a flagged system error and a failed status, unlike the 87 of a
    // request without its value.
    QTest::newRow("no power control") << ""
                                      << "" << read << flag(ENOENT) << failed << 0u << "";
    QTest::newRow("unknown text") << "sometimes"
                                  << "" << read << flag(EINVAL) << failed << 0u << "sometimes";
    QTest::newRow("argument 2") << "auto"
                                << "" << request(kAdapter, Command::UsbAutosuspend, 64, 2, u32(0)) << 0u << 2u << 0u
                                << "auto";
    QTest::newRow("value 2") << "auto"
                             << "" << set(2) << 0u << 2u << 0u << "auto";
    QTest::newRow("without its value") << "auto"
                                       << "" << request(kAdapter, Command::UsbAutosuspend, 64, 1) << 87u << 0u << 0u
                                       << "auto";
    QTest::newRow("adapter not listed") << "auto"
                                        << "" << request(kAdapter, Command::UsbAutosuspend, 66, 1, u32(0)) << 0u
                                        << failed << 0u << "auto";
    // In this row and the next the "after" column is not compared. What counts there is that the
    // other file keeps its "auto".
    QTest::newRow("file is a link") << "auto"
                                    << "link" << set(0) << flag(EPERM) << failed << 0u << "auto";
    // The index was given while enxa sat on 1-2. When the interface is found on another device at
    // the time of the write, the request has to fail rather than follow it.
    QTest::newRow("interface on another device") << "auto"
                                                 << "moved" << set(0) << flag(ENODEV) << failed << 0u << "auto";
}

void LinuxServiceTest::usbAutosuspend()
{
    QFETCH(QString, before);
    QFETCH(QString, fixture);
    QFETCH(QByteArray, input);
    QFETCH(quint32, systemError);
    QFETCH(quint32, status);
    QFETCH(quint32, result);
    QFETCH(QString, after);

    Dongles dongles;
    QVERIFY(dongles.dir.isValid());
    if (!before.isEmpty())
        dongles.sysfs.power("1-2", before.toStdString());
    // The list must come before the fixture changes the tree, so that the handler knows enxa on
    // 1-2 when the file is swapped or the interface moves.
    dongles.ask(request(kAdapter, Command::AdapterList, 0, 0));
    // The file that must never be written: where a link points, or the device the interface moved to.
    const std::string other = dongles.sysfs.path() + "/elsewhere";
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // the request is made.
    std::ofstream(other) << "auto\n";
    if (fixture == QLatin1String("link")) {
        // The link takes the name of the regular file, which must be removed first because
        // create_symlink() does not replace anything.
        std::filesystem::remove(dongles.sysfs.path() + "/devices/usb/1-2/power/control");
        std::filesystem::create_symlink(other, dongles.sysfs.path() + "/devices/usb/1-2/power/control");
    } else if (fixture == QLatin1String("moved")) {
        dongles.sysfs.add("enxa", "usb", "drv", "usb-001:002:01", "1-9");
        dongles.sysfs.power("1-9", "auto");
    }
    const service::Answer answer = dongles.ask(input);
    QCOMPARE(answer.systemError, systemError);
    // A status is expected with no error or with a flagged errno. The plain 87 is left out, since
    // that refusal has none.
    if (systemError == 0 || (systemError & service::kErrnoFlag))
        QCOMPARE(word(answer, protocol::kOffsetStatus), status);
    // The state read back has a meaning only after success.
    if (status == protocol::kStatusSuccess && systemError == 0)
        QCOMPARE(word(answer, protocol::kOffsetResult), result);
    if (fixture.isEmpty())
        QCOMPARE(QString::fromStdString(dongles.sysfs.line("devices/usb/1-2/power/control")), after);
    // Had the service followed the link, set(0) would have turned this "auto" into "on".
    QCOMPARE(dongles.sysfs.line("elsewhere"), std::string("auto"));
    // enxb's device never had a control file, and line() gives an empty string for that. A request
    // for enxa must not create one.
    QCOMPARE(dongles.sysfs.line("devices/usb/1-3/power/control"), std::string());
    if (fixture == QLatin1String("moved"))
        QCOMPARE(dongles.sysfs.line("devices/usb/1-9/power/control"), std::string("auto"));
    QVERIFY(answer.log.find("enxa") != std::string::npos || answer.log.find("refused") != std::string::npos);
}

void LinuxServiceTest::kernelErrorsAsSystemErrors()
{
    Dongles dongles;
    QVERIFY(dongles.dir.isValid());
    dongles.ask(request(kAdapter, Command::AdapterList, 0, 0));
    // A PHY cannot be reached while its interface is down. The errno alone says little, so the log
    // has to tell the user what to do.
    dongles.kernel.at("enxa").up = false;
    service::Answer answer = dongles.ask(request(kAdapter, Command::ReadPhy, 64, 2));
    QCOMPARE(answer.systemError, service::kErrnoFlag | EINVAL);
    QVERIFY(answer.log.find("the interface is down: bring it up (link on)") != std::string::npos);

    dongles.kernel.capability = false;
    // Asks enxb, because enxa is still down and would give EINVAL instead of the missing
    // capability's EPERM.
    answer = dongles.ask(request(kAdapter, Command::WritePhy, 65, 13, u16(1)));
    QCOMPARE(answer.systemError, service::kErrnoFlag | EPERM);

    // The capability has to be back first, or its EPERM would hide the ENODEV of the dongle being
    // unplugged.
    dongles.kernel.capability = true;
    dongles.kernel.at("enxb").unplugging = true;
    answer = dongles.ask(request(kAdapter, Command::ReadPhy, 65, 2));
    QCOMPARE(answer.systemError, service::kErrnoFlag | ENODEV);
}

void LinuxServiceTest::indicesOfDonglesThatComeAndGo()
{
    Dongles dongles;
    QVERIFY(dongles.dir.isValid());
    dongles.ask(request(kAdapter, Command::AdapterList, 0, 0));
    // Indices are given from 64 upwards in the order of the names here.
    QCOMPARE(dongles.handler.adapters().at(64).interface, std::string("enxa"));
    QCOMPARE(dongles.handler.adapters().at(65).interface, std::string("enxb"));

    // enxa unplugged, enxc plugged in: enxb keeps 65, enxc gets an index never given.
    dongles.sysfs.remove("enxa");
    dongles.sysfs.add("enxc", "usb", "drv", "usb-001:004:01", "1-4");
    dongles.ask(request(kAdapter, Command::AdapterList, 0, 0));
    // The entry of the unplugged dongle is gone from the table, yet its number stays reserved:
    // enxc gets 66 although 64 is free.
    QCOMPARE(dongles.handler.adapters().size(), std::size_t(2));
    QCOMPARE(dongles.handler.adapters().at(65).interface, std::string("enxb"));
    QCOMPARE(dongles.handler.adapters().at(66).interface, std::string("enxc"));
    // A request for the old index meets no dongle rather than another one.
    const service::Answer answer = dongles.ask(request(kAdapter, Command::ReadPhy, 64, 2));
    QCOMPARE(word(answer, protocol::kOffsetStatus), protocol::kStatusAccessFailed);

    // enxa back: its old index again.
    dongles.sysfs.add("enxa", "usb", "drv", "usb-001:002:01", "1-2");
    // enxa returns with the same name and the same USB position as before, and only then is the
    // old number expected.
    dongles.ask(request(kAdapter, Command::AdapterList, 0, 0));
    QCOMPARE(dongles.handler.adapters().at(64).interface, std::string("enxa"));

    // A dongle plugged in since the last list is found by its first request.
    dongles.sysfs.add("enxd", "usb", "drv", "usb-001:005:01", "1-5");
    QCOMPARE(dongles.ask(request(kAdapter, Command::AdapterLocation, 67, 0)).systemError, 0u);
}

void LinuxServiceTest::stalledPeerIsDropped()
{
    Dongles dongles;
    QVERIFY(dongles.dir.isValid());
    const std::string folder = dongles.dir.filePath(QStringLiteral("acc")).toStdString();
    std::string error;
    // The test's own group is used for the folder and for the server, so the peer check lets this
    // process in.
    const int listener = service::listenIn(folder, ::getgid(), error);
    QVERIFY2(listener >= 0, error.c_str());
    service::Server server(listener, dongles.handler, ::getgid(), nullptr);
    // run() watches this flag until it is set. The type is the one a signal handler may write.
    volatile std::sig_atomic_t stop = 0;
    std::thread thread([&] { server.run(stop); });
    // QVERIFY and QCOMPARE leave the function when they fail, so the shutdown sits in a guard. The
    // thread must be joined before it is destroyed, or std::terminate() is called, and the
    // listener is closed only once the server no longer uses it.
    const auto finish = qScopeGuard([&] {
        stop = 1;
        thread.join();
        ::close(listener);
    });

    const auto connectTo = [&folder] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = folder + "/LAN9500_IOCTL";
        // The extra byte copies the closing NUL. The path has to fit into sun_path, which holds
        // 108 bytes on Linux.
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        // Every wait of this test ends: a read gives up after 60 s.
        const timeval limit{60, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? fd : -1;
    };
    // The first peer sends half a frame header and then nothing.
    const int stalled = connectTo();
    QVERIFY(stalled >= 0);
    // These are six of the header's twelve bytes: the whole code and half of the input length. The
    // length is passed explicitly because the data contains zero bytes. MSG_NOSIGNAL turns a
    // closed peer into an error instead of a SIGPIPE that would end the test.
    QCOMPARE(::send(stalled, "\x00\x24\x12\x00\x10\x00", 6, MSG_NOSIGNAL), ssize_t(6));
    // The next one is answered all the same, once the service has given up on the first.
    const int next = connectTo();
    QVERIFY(next >= 0);
    // The frame header is three little-endian words, code, input length and output length; the 16
    // bytes of the request follow it.
    QByteArray frame(12, '\0');
    qToLittleEndian<quint32>(protocol::kIoctlMpAccess, frame.data());
    qToLittleEndian<quint32>(16, frame.data() + 4);
    qToLittleEndian<quint32>(4096, frame.data() + 8);
    frame += request(kAdapter, Command::AdapterList, 0, 0);
    QCOMPARE(::send(next, frame.constData(), std::size_t(frame.size()), MSG_NOSIGNAL), ssize_t(frame.size()));
    unsigned char reply[8];
    // Stream data may come in pieces, and MSG_WAITALL asks for all eight bytes at once. The 60 s
    // limit set on the socket bounds the wait for the service to give up on the first peer.
    QCOMPARE(::recv(next, reply, sizeof reply, MSG_WAITALL), ssize_t(sizeof reply));
    QCOMPARE(qFromLittleEndian<quint32>(reply), 0u);
    // The stalled peer was dropped without an answer.
    char byte = 0;
    // Here recv() returns 0 only if the service closed the connection. Had it merely stayed
    // silent, the timeout would give -1.
    QCOMPARE(::recv(stalled, &byte, 1, 0), ssize_t(0));
    ::close(stalled);
    ::close(next);
}

// The rows separate two barriers, the permissions of the folder and the service's own check of the
// peer. The last row opens the first, so that the second has to refuse alone.
void LinuxServiceTest::accessRules_data()
{
    QTest::addColumn<uint>("gid");
    QTest::addColumn<QList<uint>>("groups");
    QTest::addColumn<bool>("folderOpen");
    QTest::addColumn<int>("outcome");  // 0: answered, 5: refused by the service, -1: the folder kept it out

    constexpr uint kGroup = 4242;
    constexpr uint kOther = 4343;
    QTest::newRow("own group is the service's") << kGroup << QList<uint>{} << false << 0;
    // The main group differs from the service's, so a check that looked at the peer's main group
    // only would fail this row.
    QTest::newRow("supplementary group") << kOther << QList<uint>{kGroup} << false << 0;
    QTest::newRow("not in the group") << kOther << QList<uint>{} << false << -1;
    QTest::newRow("not in the group, folder and socket opened by mistake") << kOther << QList<uint>{} << true << 5;
}

void LinuxServiceTest::accessRules()
{
    QFETCH(uint, gid);
    QFETCH(QList<uint>, groups);
    QFETCH(bool, folderOpen);
    QFETCH(int, outcome);
    if (::geteuid() != 0)
        QSKIP("acting as a second user id needs root (CI runs as root)");

    QTemporaryDir dir(QStringLiteral("/tmp/tarvik-acc-XXXXXX"));
    QVERIFY(dir.isValid());
    // QTemporaryDir makes its folder for the owner only. Others need the execute bit to pass
    // through it to "run"; without it the second user would fail at the parent, and the folder
    // under test would prove nothing.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup |
                                                  QFile::ExeOther));
    const QString folder = dir.filePath(QStringLiteral("run"));
    const QString socket = folder + QStringLiteral("/LAN9500_IOCTL");
    QProcess service;
    // The sysfs path is never created, so the program finds no dongle, and an allowed peer gets an
    // empty list.
    service.start(QStringLiteral(TARVIK_ACCESS_PATH),
                  {QStringLiteral("--dir"), folder, QStringLiteral("--group"), QStringLiteral("4242"),
                   QStringLiteral("--sysfs"), dir.filePath(QStringLiteral("sys"))});
    QVERIFY(service.waitForStarted());
    // Ends the program also when a check below fails and leaves the function. After the regular
    // stop at the end this does nothing more.
    const auto stopService = qScopeGuard([&service] {
        service.kill();
        service.waitForFinished(20000);
    });
    // Having started, the process may not be listening yet. The socket file is the sign that the
    // folder and its rights can be examined.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 20000);

    // The folder and the socket: the service's group only.
    const QFileInfo info(folder);
    QCOMPARE(info.groupId(), 4242u);
    QCOMPARE(info.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther), QFile::Permissions());
    QCOMPARE(QFileInfo(socket).groupId(), 4242u);
    // Only CAP_NET_ADMIN is left of root's capabilities in effect; CAP_DAC_OVERRIDE stays permitted, for the
    // writes of a dongle's USB power/control file alone.
    QFile status(QStringLiteral("/proc/%1/status").arg(service.processId()));
    QVERIFY(status.open(QIODevice::ReadOnly));
    const QString statusText = QString::fromLatin1(status.readAll());
    // The numbers are bit masks in hex: 0x1000 is bit 12, CAP_NET_ADMIN. In the permitted set
    // 0x1002 adds bit 1, CAP_DAC_OVERRIDE.
    QVERIFY2(statusText.contains(QLatin1String("CapEff:\t0000000000001000")), qPrintable(statusText));
    QVERIFY2(statusText.contains(QLatin1String("CapPrm:\t0000000000001002")), qPrintable(statusText));
    // The bounding set can be narrowed only with CAP_SETPCAP, which this test's own process may lack.
    QFile own(QStringLiteral("/proc/self/status"));
    QVERIFY(own.open(QIODevice::ReadOnly));
    const QString ownText = QString::fromLatin1(own.readAll());
    // Takes the text after "CapEff:" up to the end of that line and reads it as hex.
    const qulonglong ownCaps =
        ownText.section(QLatin1String("CapEff:\t"), 1).section(QLatin1Char('\n'), 0, 0).toULongLong(nullptr, 16);
    // Bit 8 is CAP_SETPCAP. Without it in this process, the service started from here could not
    // narrow its bounding set either, and the check is left out.
    if (ownCaps & (1ull << 8))
        QVERIFY(statusText.contains(QLatin1String("CapBnd:\t0000000000001002")));

    if (folderOpen) {
        // Folder and socket opened to everyone: the peer check is the one wall left.
        QVERIFY(::chmod(folder.toLocal8Bit().constData(), 0755) == 0);
        QVERIFY(::chmod(socket.toLocal8Bit().constData(), 0666) == 0);
    }

    // A second user id, in a child process: connect, ask for the adapter list, report what came back.
    const QByteArray path = socket.toLocal8Bit();
    // The path and the group list are prepared before the fork, so that the child needs little
    // more than system calls.
    std::vector<gid_t> supplementary(groups.begin(), groups.end());
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // The child leaves through _exit() on every path. Returning would run the rest of the test a
    // second time, and the guard's destructor would kill the service. Its exit code is the only
    // report: 10 and 11 for a failed connect, 13 for no answer, 90 for a failed change of user,
    // otherwise 20 plus the answer's system error.
    if (child == 0) {
        // The order matters: once setuid() has given up root, the process may no longer change its
        // groups.
        if (::setgroups(supplementary.size(), supplementary.data()) != 0 || ::setgid(gid) != 0 || ::setuid(65534) != 0)
            ::_exit(90);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()) + 1);
        // EACCES means that the file permissions kept the child out, the one failure the folder
        // row expects. Any other reason must not pass for it.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(errno == EACCES ? 10 : 11);
        // 12 bytes of frame header and 16 of request. The adapter and the argument stay zero, as
        // in the list requests above.
        unsigned char frame[12 + 16] = {};
        qToLittleEndian<quint32>(protocol::kIoctlMpAccess, frame);
        qToLittleEndian<quint32>(16, frame + 4);
        qToLittleEndian<quint32>(4096, frame + 8);
        qToLittleEndian<quint32>(kAdapter, frame + 12);
        qToLittleEndian<quint32>(quint32(Command::AdapterList), frame + 16);
        // A refused peer may find the connection closed before it has sent anything; the answer is there all the same.
        const ssize_t sent = ::send(fd, frame, sizeof frame, MSG_NOSIGNAL);
        (void)sent;
        unsigned char reply[8];
        std::size_t got = 0;
        // A single recv() may return fewer than eight bytes. An error or a closed connection
        // before that counts as no answer.
        while (got < sizeof reply) {
            const ssize_t n = ::recv(fd, reply + got, sizeof reply - got, 0);
            if (n <= 0)
                ::_exit(13);
            got += std::size_t(n);
        }
        ::_exit(20 + int(qFromLittleEndian<quint32>(reply)));
    }
    int childStatus = 0;
    QCOMPARE(::waitpid(child, &childStatus, 0), child);
    QVERIFY(WIFEXITED(childStatus));
    const int code = WEXITSTATUS(childStatus);
    if (code == 90)
        QSKIP("this machine does not let root act as another user id (setuid refused)");
    // An outcome of -1 is exit code 10, an answer without error is 20, and the service's refusal 5
    // is 25.
    QCOMPARE(code, outcome < 0 ? 10 : 20 + outcome);

    // The log is read after the program has ended, so that nothing it still had to write is
    // missed.
    service.terminate();
    QVERIFY(service.waitForFinished(20000));
    const QString log = QString::fromLocal8Bit(service.readAllStandardError());
    // 65534 is the user id the child took on, so the log must name the real peer and not the root
    // user who started the service.
    if (outcome == 0)
        QVERIFY2(log.contains(QLatin1String("uid 65534 pid ")) && log.contains(QLatin1String("list adapters: 0")),
                 qPrintable(log));
    if (outcome == 5)
        QVERIFY2(log.contains(QLatin1String("not in the service's group: refused")), qPrintable(log));
}

QTEST_GUILESS_MAIN(LinuxServiceTest)
#include "tst_linux_service.moc"
