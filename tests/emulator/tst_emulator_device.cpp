// The running emulator through its device socket, control socket and registry file.

#include "deviceclient.h"
#include "emulatorprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTest>
#include <QThread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace deviceclient;

namespace {

// Command numbers as they go into the second word of the request buffer. They are written out here
// again, so a changed number in the emulator shows up as a failing test.
constexpr quint32 kDriverVersion = 7, kReadRegister = 8, kWriteRegister = 9, kReadPhy = 10, kWritePhy = 11,
                  kRxStatistics = 12, kTxStatistics = 13, kSetLinkMode = 16, kAdapterList = 17, kAdapterLocation = 18,
                  kAdapterRegistryKey = 19, kAdapterPdoName = 20, kAdapterPort = 21, kSetLinkState = 22;

// QSettings separates groups with forward slashes, so these roots use them, while the keys that
// come over the device socket contain backslashes and have to be converted before they are
// appended.
const QString kClassRoot = QStringLiteral("HKLM/SYSTEM/CurrentControlSet/Control/Class/");
const QString kNetworkRoot =
    QStringLiteral("HKLM/SYSTEM/CurrentControlSet/Control/Network/{4D36E972-E325-11CE-BFC1-08002BE10318}/");
const QString kInterfacesRoot = QStringLiteral("HKLM/SYSTEM/CurrentControlSet/Services/Tcpip/Parameters/Interfaces/");

}  // namespace

// All tests share one emulator process, and Qt Test runs the slots in the order of their
// declaration. State that one test leaves behind is seen by the next, which is why several tests
// put names, registers or registry values back at their end. Keep this in mind when moving or
// adding a slot.
class EmulatorDeviceTest : public QObject
{
    Q_OBJECT

private:
    testsupport::EmulatorProcess emulator_;
    // Set once in initTestCase() after the emulator has started; every exchange and file path in
    // the tests is built from it.
    QString dir_;

    // Returns the key as the emulator sends it, with backslashes, or an empty string when no
    // answer came. It does not look at the status, so callers should use it for adapters that
    // exist.
    QString registryKeyOf(int adapter)
    {
        const auto answer = exchange(dir_, kAdapterRegistryKey, adapter);
        return answer ? textAt16(*answer) : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(emulator_.start());
        dir_ = emulator_.deviceDir();
        // Starting the emulator must also leave its directory in this process's environment, where
        // code under test can find it.
        QCOMPARE(qEnvironmentVariable("TARVIK_DEVICE_DIR"), dir_);
        QVERIFY(QFile::exists(dir_ + QStringLiteral("/LAN9500_IOCTL")));
        QVERIFY(QFile::exists(dir_ + QStringLiteral("/control")));
        // The mask keeps only the bits that would let group or others read, or others write; none
        // of them may be set.
        QCOMPARE(QFile::permissions(dir_) & (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther),
                 QFile::Permissions());
    }

    // Runs before each test function and each data row, so a fault left active by a test that
    // failed halfway does not spread to the next one.
    void init() { QCOMPARE(emulator_.control(QStringLiteral("fault clear")), QStringLiteral("ok")); }

    void cleanupTestCase()
    {
        emulator_.stop();
        emulator_.stop();  // twice is fine
        // Checked after both stops: the whole directory has to be gone, not just the sockets in
        // it.
        QVERIFY(!QFile::exists(dir_));
    }

    void defaultAdaptersAndBitmap()
    {
        QCOMPARE(emulator_.control(QStringLiteral("adapters")), QStringLiteral("ok 0,1"));
        QCOMPARE(emulator_.control(QStringLiteral("adapter add 33 Far Away")), QStringLiteral("ok"));
        // 95 is the highest index accepted: the list is three 32-bit words, 3 * 32 = 96 bits, so
        // 96 is refused. Adding 33 a second time is refused as a duplicate.
        QCOMPARE(emulator_.control(QStringLiteral("adapter add 95")), QStringLiteral("ok"));
        QVERIFY(emulator_.control(QStringLiteral("adapter add 96")).startsWith(QStringLiteral("error")));
        QVERIFY(emulator_.control(QStringLiteral("adapter add 33")).startsWith(QStringLiteral("error")));
        QCOMPARE(emulator_.control(QStringLiteral("adapters")), QStringLiteral("ok 0,1,33,95"));

        const auto answer = exchange(dir_, kAdapterList, 0);
        QVERIFY(answer);
        QCOMPARE(answer->systemError, 0u);
        QCOMPARE(status(*answer), 0u);
        // Adapter n is bit n % 32 of word n / 32. Adapters 0 and 1 give 0x3 in the first word, 33
        // gives bit 1 of the second (0x2), and 95 gives bit 31 of the third (0x80000000).
        QCOMPARE(wordAt(answer->buffer, 16), 0x3u);
        QCOMPARE(wordAt(answer->buffer, 20), 0x2u);
        QCOMPARE(wordAt(answer->buffer, 24), 0x80000000u);

        QCOMPARE(emulator_.control(QStringLiteral("adapter remove 95")), QStringLiteral("ok"));
        QCOMPARE(emulator_.control(QStringLiteral("adapter remove 33")), QStringLiteral("ok"));
        QCOMPARE(emulator_.control(QStringLiteral("adapter remove 0")), QStringLiteral("ok"));
        // The list does not depend on adapter 0, whose index the request carries.
        const auto without0 = exchange(dir_, kAdapterList, 0);
        QVERIFY(without0);
        QCOMPARE(status(*without0), 0u);
        QCOMPARE(wordAt(without0->buffer, 16), 0x2u);
        // Adapter 0 comes back under its former name because registryFile() later expects exactly
        // "Ethernet 2" for it.
        QCOMPARE(emulator_.control(QStringLiteral("adapter add 0 Ethernet 2")), QStringLiteral("ok"));
        QCOMPARE(emulator_.control(QStringLiteral("adapters")), QStringLiteral("ok 0,1"));
    }

    void queries()
    {
        const auto version = exchange(dir_, kDriverVersion, 0);
        QVERIFY(version);
        QCOMPARE(status(*version), 0u);
        // The version arrives as four separate 32-bit words. Joined with dots they must equal the
        // DriverVersion text in the registry file, so both sources are held to the same value.
        const QString printed = QStringLiteral("%1.%2.%3.%4")
                                    .arg(wordAt(version->buffer, 16))
                                    .arg(wordAt(version->buffer, 20))
                                    .arg(wordAt(version->buffer, 24))
                                    .arg(wordAt(version->buffer, 28));
        QSettings registry(dir_ + QStringLiteral("/registry.ini"), QSettings::IniFormat);
        QCOMPARE(registry
                     .value(kClassRoot + registryKeyOf(0).replace(QLatin1Char('\\'), QLatin1Char('/')) +
                            QStringLiteral("/DriverVersion"))
                     .toString(),
                 printed);

        const QString key0 = registryKeyOf(0);
        const QString key1 = registryKeyOf(1);
        // The key is the class GUID followed by a backslash and a part of its own for each
        // adapter, so the keys of two adapters must differ.
        QVERIFY(key0.startsWith(QStringLiteral("{4d36e972-e325-11ce-bfc1-08002be10318}\\")));
        QVERIFY(key0 != key1);

        for (quint32 command : {kAdapterLocation, kAdapterPdoName}) {
            const auto answer = exchange(dir_, command, 1);
            QVERIFY(answer);
            QCOMPARE(status(*answer), 0u);
            QVERIFY(!textAt16(*answer).isEmpty());
        }
        const auto port0 = exchange(dir_, kAdapterPort, 0);
        const auto port1 = exchange(dir_, kAdapterPort, 1);
        QVERIFY(port0 && port1);
        // Only the difference is checked, as the port numbers themselves are free to change.
        QVERIFY(wordAt(port0->buffer, 16) != wordAt(port1->buffer, 16));

        // No adapter addressed: the adapter list and the version still answer, adapter commands do not.
        const auto global = sendRaw(dir_, request(kAdapterList, -1));
        QVERIFY(global);
        QCOMPARE(status(*global), 0u);
        QCOMPARE(wordAt(global->buffer, 16), 0x3u);
        // With adapter -1, request() writes the other first header word and a zero index. The
        // refusal shows that this index is not taken for adapter 0, which does exist.
        const auto globalPhy = sendRaw(dir_, request(kReadPhy, -1, 2));
        QVERIFY(globalPhy);
        QCOMPARE(status(*globalPhy), 1u);
    }

    // The adapter list is left out on purpose, since it answers whatever index the request
    // carries.
    void unknownAdapter_data()
    {
        QTest::addColumn<quint32>("command");
        QTest::addColumn<QByteArray>("payload");
        for (quint32 command : {kDriverVersion, kReadRegister, kReadPhy, kRxStatistics, kTxStatistics, kAdapterLocation,
                                kAdapterRegistryKey, kAdapterPdoName, kAdapterPort})
            QTest::addRow("query %u", command) << command << QByteArray();
        // The write and set commands carry a payload of the size they take. Without one, a write
        // would end in system error 87, as in systemErrors_data(), and never get to the adapter
        // check.
        QTest::newRow("write register") << kWriteRegister << u32(1);
        QTest::newRow("write phy") << kWritePhy << u16(1);
        QTest::newRow("link mode") << kSetLinkMode << u32(1);
        QTest::newRow("link state") << kSetLinkState << u32(1);
    }

    void unknownAdapter()
    {
        QFETCH(quint32, command);
        QFETCH(QByteArray, payload);
        // One index just past the adapters present, the highest valid one, and one far outside the
        // bitmap; all must look the same to the client.
        for (int adapter : {2, 95, 1000}) {
            const auto answer = exchange(dir_, command, adapter, 0, payload);
            QVERIFY(answer);
            // An unknown adapter is reported in the status word of a complete answer, not as a
            // system error, so both layers are checked.
            QCOMPARE(answer->systemError, 0u);
            QCOMPARE(status(*answer), 1u);
            QCOMPARE(answer->buffer.size(), 4096);
        }
    }

    void controllerRegisters()
    {
        const auto id = exchange(dir_, kReadRegister, 0, 0x000);
        QVERIFY(id);
        const quint32 chipId = wordAt(id->buffer, 16);
        // Only the upper half is fixed here; the lower half may be any value, but it must stay the
        // same after the write below.
        QCOMPARE(chipId >> 16, 0x9500u);
        // Writing the identification register is accepted with status 0 and has no effect, so a
        // client can't tell from the status that the value was ignored.
        const auto write = exchange(dir_, kWriteRegister, 0, 0x000, u32(0x12345678));  // read-only
        QVERIFY(write);
        QCOMPARE(status(*write), 0u);
        QCOMPARE(wordAt(exchange(dir_, kReadRegister, 0, 0x000)->buffer, 16), chipId);

        QVERIFY(exchange(dir_, kWriteRegister, 1, 0x028, u32(0xA5A5A5A5)));
        QCOMPARE(wordAt(exchange(dir_, kReadRegister, 1, 0x028)->buffer, 16), 0xA5A5A5A5u);
        // This relies on no earlier test having written 0x028 on adapter 0; trace() does so, but
        // is declared later.
        QCOMPARE(wordAt(exchange(dir_, kReadRegister, 0, 0x028)->buffer, 16), 0u);  // adapters are separate
    }

    void phyAndMmdOverTheSocket()
    {
        // The control socket replies "ok <number>", and mid(3) drops the "ok " in front. Comparing
        // both routes shows that they read the same register.
        QCOMPARE(readPhy(dir_, 0, 2),
                 std::optional<quint16>(emulator_.control(QStringLiteral("phy 0 2")).mid(3).toUShort()));
        // readPhy() gives an empty optional on failure; value_or(0) turns that into a failed check
        // as well.
        QVERIFY(readPhy(dir_, 0, 2).value_or(0) != 0);
        // Indirect read of the PLCA map identifier 31.0xCA00.
        QVERIFY(writePhy(dir_, 0, 13, 31));
        QVERIFY(writePhy(dir_, 0, 14, 0xCA00));
        QVERIFY(writePhy(dir_, 0, 13, 0x4000 | 31));
        QCOMPARE(readPhy(dir_, 0, 14), std::optional<quint16>(0x0A10));
        // Indirect write of PLCA control 1, visible through the control socket, and only on adapter 0.
        QVERIFY(writePhy(dir_, 0, 13, 31));
        QVERIFY(writePhy(dir_, 0, 14, 0xCA02));
        QVERIFY(writePhy(dir_, 0, 13, 0x4000 | 31));
        QVERIFY(writePhy(dir_, 0, 14, 0x0800));
        // The control command takes decimal numbers: 51714 is 0xCA02 and 2048 is the 0x0800 just
        // written. Adapter 1 still shows 2303, or 0x08FF, so the write stayed on adapter 0.
        QCOMPARE(emulator_.control(QStringLiteral("mmd 0 31 51714")), QStringLiteral("ok 2048"));
        QCOMPARE(emulator_.control(QStringLiteral("mmd 1 31 51714")), QStringLiteral("ok 2303"));
        // The PHY answers registers 0 to 31 only.
        const auto beyond = exchange(dir_, kReadPhy, 0, 32);
        QVERIFY(beyond);
        QCOMPARE(status(*beyond), 1u);
        QVERIFY(writePhy(dir_, 0, 0, 0x8000));  // reset back to defaults for the other tests
    }

    void linkStateAndStatistics()
    {
        QVERIFY(exchange(dir_, kSetLinkState, 1, 0, u32(0)));
        // Bit 2 of PHY register 1 is the link status. value_or(0) would hide a failed read at this
        // point, but the check for 4 further down needs a successful one.
        QCOMPARE(readPhy(dir_, 1, 1).value_or(0) & 0x4, 0);
        const auto up = exchange(dir_, kSetLinkState, 1, 0, u32(1));
        QVERIFY(up);
        QCOMPARE(status(*up), 0u);
        // The link bit latches low: after a loss, the first read still reports the link as down,
        // and only the read after it shows the present state.
        readPhy(dir_, 1, 1);  // the latched low is read away
        QCOMPARE(readPhy(dir_, 1, 1).value_or(0) & 0x4, 4);
        const auto bad = exchange(dir_, kSetLinkState, 1, 0, u32(7));
        QVERIFY(bad);
        // Status 1 is what an unknown adapter gets, so a bad value must give a different, higher
        // status.
        QVERIFY(status(*bad) > 1);

        // Counters grow while the link is up; the device socket and the control socket agree on the layout.
        QTRY_VERIFY_WITH_TIMEOUT(wordAt(exchange(dir_, kTxStatistics, 1)->buffer, 16) > 0, 5000);
        const auto tx = exchange(dir_, kTxStatistics, 1);
        const auto rx = exchange(dir_, kRxStatistics, 1);
        QVERIFY(tx && rx);
        // 48 bytes are 12 transmit counters and 40 bytes are 10 receive counters, each a 32-bit
        // word after the 16-byte header. Together they make the 22 values of the control reply,
        // with the receive part starting at index 12.
        QCOMPARE(tx->bytesReturned, 16u + 48u);
        QCOMPARE(rx->bytesReturned, 16u + 40u);
        QVERIFY(wordAt(rx->buffer, 16) > 0);
        const QStringList counters = emulator_.control(QStringLiteral("stats 1")).mid(3).split(QLatin1Char(','));
        QCOMPARE(counters.size(), 22);
        // The control reply is fetched after the two device answers and the counters keep running,
        // so it may be ahead of them but never behind.
        QVERIFY(counters.at(0).toUInt() >= wordAt(tx->buffer, 16));
        QVERIFY(counters.at(12).toUInt() >= wordAt(rx->buffer, 16));

        QCOMPARE(emulator_.control(QStringLiteral("link 1 down")), QStringLiteral("ok"));
        // With the link down, two snapshots 50 ms apart must be identical as text, which covers
        // all counters at once.
        const QString frozen = emulator_.control(QStringLiteral("stats 1"));
        QTest::qWait(50);
        QCOMPARE(emulator_.control(QStringLiteral("stats 1")), frozen);

        const auto mode = exchange(dir_, kSetLinkMode, 1, 0, u32(3));
        QVERIFY(mode);
        QCOMPARE(status(*mode), 0u);
    }

    void trace()
    {
        QCOMPARE(emulator_.control(QStringLiteral("trace clear")), QStringLiteral("ok"));
        // After a clear the reply is a bare "ok" with nothing behind it, so the list below holds
        // only the calls made here.
        QCOMPARE(emulator_.control(QStringLiteral("trace")), QStringLiteral("ok"));
        readPhy(dir_, 0, 3);
        writePhy(dir_, 0, 13, 0x401F);
        exchange(dir_, kSetLinkState, 1, 0, u32(1));
        exchange(dir_, kWriteRegister, 0, 0x28, u32(77));
        exchange(dir_, kSetLinkMode, 0, 0, u32(2));
        sendRaw(dir_, request(kAdapterList, -1));
        // Each entry is command:adapter:argument in decimal, with the payload value added for
        // writes and set commands: 0x401F shows up as 16415 and 0x28 as 40. The request without an
        // adapter is recorded as -1, not as the zero in its index field.
        QCOMPARE(emulator_.control(QStringLiteral("trace")),
                 QStringLiteral("ok 10:0:3 11:0:13:16415 22:1:0:1 9:0:40:77 16:0:0:2 17:-1:0"));
        // Puts register 13 back to zero so that later PHY access starts from address mode.
        writePhy(dir_, 0, 13, 0);
    }

    void systemErrors_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<quint32>("expected");
        const QByteArray body(4096, '\0');
        QTest::newRow("unknown control code") << request(kReadPhy, 0, 1, {}, -1, 0x00122404) << 1u;
        // Announces 4097 bytes but sends 4096. The refusal has to come from the length alone;
        // waiting for the missing byte would run into the client's timeout.
        QTest::newRow("input longer than 4096") << (u32(0x00122400) + u32(4097) + u32(4096) + body) << 87u;
        QTest::newRow("output not 4096") << (u32(0x00122400) + u32(16) + u32(100) + body.left(16)) << 87u;
        // No body follows at all. The lengths must be judged before anything is read or reserved
        // for them.
        QTest::newRow("huge lengths") << (u32(0x00122400) + u32(0xFFFFFFFF) + u32(0xFFFFFFFF)) << 87u;
        // The frame is consistent in itself, with 8 bytes announced and 8 sent, but the buffer
        // header needs 16.
        QTest::newRow("input shorter than the header") << request(kAdapterList, 0, 0, {}, 8) << 87u;
        QTest::newRow("write phy without payload") << request(kWritePhy, 0, 1, {}, 16) << 87u;
        // The frame holds 16 + 2 = 18 input bytes, while a register value takes 4. The same two
        // bytes would be enough for a PHY write.
        QTest::newRow("write register with 2 bytes") << request(kWriteRegister, 0, 1, u16(1)) << 87u;
    }

    void systemErrors()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(quint32, expected);
        const auto answer = sendRaw(dir_, bytes);
        QVERIFY(answer);
        QCOMPARE(answer->systemError, expected);
        // Even a refused request gets the whole 4104-byte answer; the error is in the first word,
        // and the length does not change.
        QCOMPARE(answer->total, 8 + 4096);
        QVERIFY(readPhy(dir_, 0, 2));  // still serving
    }

    void malformedFramesNeverStopTheEmulator()
    {
        // Cut-off headers and requests, then random bytes; every connection ends, and the emulator goes on.
        QVERIFY(sendRaw(dir_, QByteArray("\x00\x24\x12", 3), 2000, true));
        // 100 bytes hold the full 12-byte frame header but only 88 of the 4096 announced input
        // bytes.
        QVERIFY(sendRaw(dir_, request(kReadPhy, 0, 1).left(100), 2000, true));
        QVERIFY(sendRaw(dir_, QByteArray(), 2000, true));
        // A fixed seed gives the same sequence of numbers on each run, so a failure can be
        // repeated.
        QRandomGenerator random(20261217);
        for (int i = 0; i < 40; ++i) {
            QByteArray bytes(random.bounded(1, 200), '\0');
            for (auto& b : bytes)
                b = char(random.bounded(256));
            // Odd rounds put the start of a well-formed request in front, as long as the random
            // part, so that some input gets past the header checks. Pure noise would mostly stop
            // at the control code.
            if (i % 2)
                bytes =
                    request(random.bounded(30), random.bounded(-1, 3), random.bounded(40)).left(bytes.size()) + bytes;
            // Only the end of the connection within two seconds counts; the content of the answer
            // is left open, as some of these frames have no defined reply.
            QVERIFY(sendRaw(dir_, bytes, 2000, true));
        }
        QVERIFY(readPhy(dir_, 0, 2));
    }

    void manyClientsAtOnce()
    {
        // Every client asks for a different register; each must get its own answer.
        const QByteArray path = (dir_ + QStringLiteral("/LAN9500_IOCTL")).toLocal8Bit();
        // The sockets stay open together, so this is also the number of connections the emulator
        // has to hold at the same time.
        constexpr int kClients = 48;
        int fds[kClients];
        QByteArray requests[kClients];
        for (int i = 0; i < kClients; ++i) {
            fds[i] = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
            QCOMPARE(::connect(fds[i], reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
            // Odd clients read controller register 0 of adapter 1. Even ones read PHY registers of
            // adapter 0: register 2 when i is a multiple of 4, register 3 otherwise. An answer
            // sent to the wrong client therefore tends to show in the value.
            requests[i] = request(i % 2 ? kReadRegister : kReadPhy, i % 2, i % 2 ? 0 : quint32(i % 4 == 0 ? 2 : 3));
        }
        // Interleave: the first half of every request, then the rest.
        for (int half = 0; half < 2; ++half) {
            for (int i = 0; i < kClients; ++i) {
                // Client 0 is cut after 7 bytes, inside the 12-byte frame header, client 1 after
                // 57 and client 47 after 2357. Every cut lies within the 4108-byte request, so
                // both parts are non-empty and the emulator must keep partial input for each
                // connection.
                const qsizetype split = 7 + i * 50;
                const QByteArray part = half == 0 ? requests[i].left(split) : requests[i].mid(split);
                QCOMPARE(::send(fds[i], part.constData(), size_t(part.size()), MSG_NOSIGNAL), ssize_t(part.size()));
            }
        }
        // Read over two further connections while the answers of the 48 clients are still
        // uncollected, and used as the expected values below.
        const quint16 id1 = readPhy(dir_, 0, 2).value();
        const quint16 id2 = readPhy(dir_, 0, 3).value();
        for (int i = 0; i < kClients; ++i) {
            QByteArray received;
            // One recv() may return only part of an answer, so reading goes on until the emulator
            // closes its side.
            for (;;) {
                pollfd p{fds[i], POLLIN, 0};
                QVERIFY(::poll(&p, 1, 5000) > 0);
                char chunk[8192];
                const ssize_t n = ::recv(fds[i], chunk, sizeof(chunk), 0);
                if (n <= 0)
                    break;
                received.append(chunk, n);
            }
            ::close(fds[i]);
            QCOMPARE(received.size(), 8 + 4096);
            const QByteArray buffer = received.mid(8);
            QCOMPARE(wordAt(buffer, 8), 0u);
            if (i % 2)
                QCOMPARE(wordAt(buffer, 16) >> 16, 0x9500u);
            else
                QCOMPARE(halfAt(buffer, 16), i % 4 == 0 ? id1 : id2);
        }
    }

    void faults()
    {
        // status with a count: two answers with the status, then normal again
        QCOMPARE(emulator_.control(QStringLiteral("fault status 1 2")), QStringLiteral("ok"));
        // The count is used up by requests: the first two fail, and the plain read after the loop
        // must succeed again.
        for (int i = 0; i < 2; ++i) {
            const auto answer = exchange(dir_, kReadPhy, 0, 2);
            QVERIFY(answer);
            QCOMPARE(answer->systemError, 0u);
            QCOMPARE(status(*answer), 1u);
        }
        QVERIFY(readPhy(dir_, 0, 2));

        // status without count stays until cleared; a failed write changes nothing
        QCOMPARE(emulator_.control(QStringLiteral("fault status 5")), QStringLiteral("ok"));
        // The write is refused and so is the adapter list, so the fault is not tied to one
        // command. Register 16 is read through the control socket afterwards to show that 0x3F was
        // not stored.
        QCOMPARE(status(*exchange(dir_, kWritePhy, 0, 16, u16(0x3F))), 5u);
        QCOMPARE(status(*exchange(dir_, kAdapterList, 0)), 5u);
        QCOMPARE(emulator_.control(QStringLiteral("fault clear")), QStringLiteral("ok"));
        QCOMPARE(emulator_.control(QStringLiteral("phy 0 16")), QStringLiteral("ok 0"));

        QCOMPARE(emulator_.control(QStringLiteral("fault error 31 1")), QStringLiteral("ok"));
        const auto failed = exchange(dir_, kReadPhy, 0, 2);
        QVERIFY(failed);
        QCOMPARE(failed->systemError, 31u);
        // An injected system error still comes in a full-length answer, unlike the drop and short
        // faults below.
        QCOMPARE(failed->total, 8 + 4096);
        QVERIFY(readPhy(dir_, 0, 2));

        QCOMPARE(emulator_.control(QStringLiteral("fault drop 1")), QStringLiteral("ok"));
        const auto dropped = exchange(dir_, kReadPhy, 0, 2);
        // A dropped connection is an Answer with no bytes, not an empty optional, because the
        // socket did end in time.
        QVERIFY(dropped);
        QCOMPARE(dropped->total, 0);
        QVERIFY(readPhy(dir_, 0, 2));

        QCOMPARE(emulator_.control(QStringLiteral("fault short 1")), QStringLiteral("ok"));
        const auto cut = exchange(dir_, kReadPhy, 0, 2);
        QVERIFY(cut);
        QVERIFY(cut->closedEarly);
        // Some bytes but fewer than 4104, which sets this case apart from the drop above.
        QVERIFY(cut->total > 0);
        QVERIFY(readPhy(dir_, 0, 2));

        // delay: the slow answer does not hold up other clients
        // (Judged by order, not by wall time, so that a loaded machine does not fail it.)
        QCOMPARE(emulator_.control(QStringLiteral("trace clear")), QStringLiteral("ok"));
        QCOMPARE(emulator_.control(QStringLiteral("fault delay 3000 1")), QStringLiteral("ok"));
        QElapsedTimer timer;
        timer.start();
        std::optional<Answer> slow;
        // The client timeout of 10 s is well above the 3 s delay. The thread writes to slow by
        // reference, so slow may be read only after wait() has returned.
        QThread* thread = QThread::create([&] { slow = sendRaw(dir_, request(kReadPhy, 0, 2), 10000); });
        thread->start();
        // The slow request is the only exchange since the trace was cleared.
        QTRY_COMPARE_WITH_TIMEOUT(emulator_.control(QStringLiteral("trace")), QStringLiteral("ok 10:0:2"), 2500);
        QVERIFY(readPhy(dir_, 0, 3));
        // The other client has its answer by now, and the thread must still be waiting for its
        // own.
        QVERIFY2(thread->isRunning(), "the slow answer held up another client");
        QVERIFY(thread->wait(10000));
        delete thread;
        // Guards against a delay that was accepted but not applied.
        QVERIFY(timer.elapsed() >= 3000);
        QVERIFY(slow);
        QCOMPARE(slow->systemError, 0u);
        QCOMPARE(status(*slow), 0u);

        // hang: no answer until the client gives up; the emulator goes on
        QCOMPARE(emulator_.control(QStringLiteral("fault hang 1")), QStringLiteral("ok"));
        // An empty optional is the expected result here: 400 ms pass without an end, and sendRaw()
        // closes its socket. The count of 1 is then used up, so the following read works.
        QVERIFY(!sendRaw(dir_, request(kReadPhy, 0, 2), 400));
        QVERIFY(readPhy(dir_, 0, 2));

        // Covers missing values, a non-number, a zero count, an unknown kind and a surplus
        // argument. The line itself is the failure message.
        for (const char* bad :
             {"fault", "fault delay", "fault status x", "fault drop 0", "fault nonsense", "fault hang 1 2"})
            QVERIFY2(emulator_.control(QLatin1String(bad)).startsWith(QStringLiteral("error")), bad);
    }

    // Uses its own socket instead of sendRaw(), because the connection has to stay open through
    // the hang and be shut down in both directions by hand.
    void hungCallEndsWhenTheClientShutsDown()
    {
        QCOMPARE(emulator_.control(QStringLiteral("fault hang")), QStringLiteral("ok"));
        const QByteArray path = (dir_ + QStringLiteral("/LAN9500_IOCTL")).toLocal8Bit();
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        const QByteArray bytes = request(kReadPhy, 0, 2);
        QCOMPARE(::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL), ssize_t(bytes.size()));
        pollfd p{fd, POLLIN, 0};
        // Zero means that the 200 ms passed with neither data nor a close from the emulator.
        QCOMPARE(::poll(&p, 1, 200), 0);  // hangs
        ::shutdown(fd, SHUT_RDWR);        // what a cancel does
        char byte;
        QCOMPARE(::recv(fd, &byte, 1, 0), ssize_t(0));
        ::close(fd);
        // The hang was set without a count and applies to each request until cleared, so the final
        // read would hang too without this line.
        QCOMPARE(emulator_.control(QStringLiteral("fault clear")), QStringLiteral("ok"));
        QVERIFY(readPhy(dir_, 0, 2));
    }

    void registryFile()
    {
        QSettings registry(dir_ + QStringLiteral("/registry.ini"), QSettings::IniFormat);
        for (int adapter : {0, 1}) {
            const QString driver = kClassRoot + registryKeyOf(adapter).replace(QLatin1Char('\\'), QLatin1Char('/'));
            // Inside the group the names are relative. endGroup() has to come before the lookups
            // under the network root, or they would be searched below the driver key.
            registry.beginGroup(driver);
            for (const char* name : {"DriverDesc", "DriverVersion", "ProviderName", "DriverDate", "InfPath",
                                     "*SelectiveSuspend", "*SSIdleTimeout", "SleepPhyOnLinkDown", "NetCfgInstanceId"})
                QVERIFY2(!registry.value(QLatin1String(name)).toString().isEmpty(), name);
            QCOMPARE(registry.value(QStringLiteral("SleepPhyOnLinkDown")).toString(), QStringLiteral("1"));
            QCOMPARE(registry.value(QStringLiteral("*SelectiveSuspend")).toString(), QStringLiteral("1"));
            const QString guid = registry.value(QStringLiteral("NetCfgInstanceId")).toString();
            registry.endGroup();
            QVERIFY(guid.startsWith(QLatin1Char('{')) && guid.endsWith(QLatin1Char('}')));
            // NetCfgInstanceId links the three places: the driver key holds the GUID, and the
            // connection name and the IP settings are stored under that same GUID.
            QCOMPARE(registry.value(kNetworkRoot + guid + QStringLiteral("/Connection/Name")).toString(),
                     adapter == 0 ? QStringLiteral("Ethernet 2") : QStringLiteral("Ethernet 3"));
            registry.beginGroup(kInterfacesRoot + guid);
            QVERIFY(registry.contains(QStringLiteral("EnableDHCP")));
            QVERIFY(!registry.value(QStringLiteral("IPAddress")).toStringList().isEmpty());
            QVERIFY(!registry.value(QStringLiteral("SubnetMask")).toStringList().isEmpty());
            registry.endGroup();
        }

        // Changes through the control socket reach the file; renames reach the connection name.
        const QString driver0 = kClassRoot + registryKeyOf(0).replace(QLatin1Char('\\'), QLatin1Char('/'));
        QCOMPARE(emulator_.control(QStringLiteral("registry 0 DriverDesc A new description")), QStringLiteral("ok"));
        QCOMPARE(emulator_.control(QStringLiteral("registry-remove 0 SleepPhyOnLinkDown")), QStringLiteral("ok"));
        QCOMPARE(emulator_.control(QStringLiteral("adapter rename 1 Lab Segment")), QStringLiteral("ok"));
        // This object has already read the file, so sync() is needed to pick up what another
        // process has changed since.
        registry.sync();
        QCOMPARE(registry.value(driver0 + QStringLiteral("/DriverDesc")).toString(),
                 QStringLiteral("A new description"));
        QVERIFY(!registry.contains(driver0 + QStringLiteral("/SleepPhyOnLinkDown")));
        const QString guid1 = registry
                                  .value(kClassRoot + registryKeyOf(1).replace(QLatin1Char('\\'), QLatin1Char('/')) +
                                         QStringLiteral("/NetCfgInstanceId"))
                                  .toString();
        QCOMPARE(registry.value(kNetworkRoot + guid1 + QStringLiteral("/Connection/Name")).toString(),
                 QStringLiteral("Lab Segment"));
        // Name and SleepPhyOnLinkDown go back to their former values; the changed DriverDesc stays
        // for the rest of the run.
        QCOMPARE(emulator_.control(QStringLiteral("adapter rename 1 Ethernet 3")), QStringLiteral("ok"));
        QCOMPARE(emulator_.control(QStringLiteral("registry 0 SleepPhyOnLinkDown 1")), QStringLiteral("ok"));

        // Administrator mode is a marker file next to the registry.
        const QString marker = dir_ + QStringLiteral("/registry.noadmin");
        QVERIFY(!QFile::exists(marker));
        QCOMPARE(emulator_.control(QStringLiteral("admin off")), QStringLiteral("ok"));
        QVERIFY(QFile::exists(marker));
        QCOMPARE(emulator_.control(QStringLiteral("admin on")), QStringLiteral("ok"));
        QVERIFY(!QFile::exists(marker));
    }

    void commandLineDefaultsAndSignals()
    {
        // Without arguments: the device directory from TARVIK_DEVICE_DIR, adapters 0 and 1.
        QByteArray pattern("/tmp/tc-XXXXXX");
        QVERIFY(::mkdtemp(pattern.data()));
        const QString dir = QString::fromLocal8Bit(pattern) + QStringLiteral("/dev");
        const QString program = QStringLiteral(TARVIK_EMULATOR_PATH);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Set only in the environment given to the child processes, so the emulator shared by the
        // other tests is not affected.
        environment.insert(QStringLiteral("TARVIK_DEVICE_DIR"), dir);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, {});
        // The line doubles as the ready signal: the permission check and the control calls below
        // need the directory and the sockets to exist.
        QVERIFY(process.waitForReadyRead(10000));
        QCOMPARE(QString::fromLocal8Bit(process.readLine()).trimmed(),
                 QStringLiteral("Tarvik emulator listening on ") + dir);
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther;
        const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        QCOMPARE(QFile::permissions(dir) & (others | owner), owner);  // mode 0700

        // Runs the same program a second time to its end and returns its exit code. It gets the
        // same environment, so "--control" reaches the emulator started above without naming a
        // directory.
        auto client = [&](const QStringList& args, QString* output) {
            QProcess control;
            control.setProcessEnvironment(environment);
            control.start(program, args);
            control.waitForFinished(10000);
            *output = QString::fromLocal8Bit(control.readAllStandardOutput()).trimmed();
            return control.exitCode();
        };
        QString output;
        QCOMPARE(client({QStringLiteral("--control"), QStringLiteral("adapters")}, &output), 0);
        QCOMPARE(output, QStringLiteral("ok 0,1"));
        // The exit code follows the reply: 0 for "ok" and 1 for "error", so scripts need not parse
        // the text.
        QCOMPARE(client({QStringLiteral("--control"), QStringLiteral("bogus")}, &output), 1);
        QVERIFY(output.startsWith(QStringLiteral("error")));
        QSettings registry(dir + QStringLiteral("/registry.ini"), QSettings::IniFormat);
        registry.beginGroup(kNetworkRoot);
        QStringList names;
        for (const QString& guid : registry.childGroups())
            names << registry.value(guid + QStringLiteral("/Connection/Name")).toString();
        // The groups are named by GUID and their order says nothing about the adapter index, so
        // the names are sorted before the comparison.
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("Ethernet 2"), QStringLiteral("Ethernet 3")}));

        // A second emulator on the same directory refuses to start and leaves the first one alone.
        QCOMPARE(client({QStringLiteral("--dir"), dir}, &output), 1);
        QCOMPARE(client({QStringLiteral("--control"), QStringLiteral("adapters")}, &output), 0);
        // A bad argument gives 2, distinct from the 1 used when a command or a start fails.
        QCOMPARE(client({QStringLiteral("--adapter"), QStringLiteral("96")}, &output), 2);

        process.terminate();  // SIGTERM
        QVERIFY(process.waitForFinished(5000));
        // The process has to handle the signal and exit by itself; being killed by it would count
        // as a crash and leave both socket files behind.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY(!QFile::exists(dir + QStringLiteral("/LAN9500_IOCTL")));
        QVERIFY(!QFile::exists(dir + QStringLiteral("/control")));
        // With no emulator left to connect to, the control client must fail with 1 and not wait.
        QCOMPARE(client({QStringLiteral("--control"), QStringLiteral("adapters")}, &output), 1);
        QDir(QString::fromLocal8Bit(pattern)).removeRecursively();
    }

    // Each line breaks one rule: an unknown word, a missing or surplus argument, an adapter that
    // does not exist, or a number just past its range, such as PHY register 32 or address 65536.
    // The empty line has to be answered as well.
    void controlErrors_data()
    {
        QTest::addColumn<QString>("line");
        for (const char* line : {"",
                                 "bogus",
                                 "adapters 1",
                                 "link 0",
                                 "link 7 up",
                                 "link 0 sideways",
                                 "phy 0 32",
                                 "phy 9 1",
                                 "mmd 0 32 0",
                                 "mmd 0 1 65536",
                                 "stats",
                                 "admin maybe",
                                 "netsh lang fr",
                                 "netsh hang",
                                 "adapter rename 0",
                                 "adapter noreturn 0 perhaps",
                                 "registry 0 Name",
                                 "plca-coordinator 0",
                                 "trace everything",
                                 "quit now"})
            QTest::newRow(line) << QString::fromLatin1(line);
    }

    void controlErrors()
    {
        QFETCH(QString, line);
        // The space after "error" is part of the check, so a bare "error" without a text behind it
        // fails.
        QVERIFY(emulator_.control(line).startsWith(QStringLiteral("error ")));
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The moc include has to follow
// the class, because Q_OBJECT is used in a source file and the generated code needs the full
// definition.
QTEST_GUILESS_MAIN(EmulatorDeviceTest)
#include "tst_emulator_device.moc"
