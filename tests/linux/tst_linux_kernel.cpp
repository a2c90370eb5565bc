// The kernel access code: PHY access against the stand-in kernel (the USB driver's behaviours over the
// emulator's PHY model), adapter discovery and statistics on sysfs trees built here, the messages, and the
// real calls on a veth pair in a network namespace of their own.

#include "kernel/adapters.h"
#include "kernel/kernelerrors.h"
#include "kernel/phyaccess.h"
#include "kernelstandin.h"
#include "sysfstree.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Keeps the order of the list, so one comparison in discovery checks both which adapters were
// found and how they are sorted.
std::vector<std::string> names(const std::vector<kernel::KernelAdapter>& adapters)
{
    std::vector<std::string> out;
    for (const auto& adapter : adapters)
        out.push_back(adapter.interface);
    return out;
}

// The state the port is in when the call is made. phyAccess turns each value into one flag on the
// port or its interface, with Up leaving the defaults alone.
enum class Setup { Up, Down, NoCapability, Gone, Unplugging, DropWrites };
enum class Operation { Read, Write };

}  // namespace

// QTest columns and QFETCH pass values through QVariant, which needs the metatype declared. The
// macro has to stand at global scope, after the unnamed namespace that holds the enums.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Operation)

class LinuxKernelTest : public QObject
{
    Q_OBJECT

private slots:
    void phyAccess_data();
    void phyAccess();
    void clause45ThroughRegisters13And14();
    void errorMessages_data();
    void errorMessages();
    void phyAddressFromDeviceName_data();
    void phyAddressFromDeviceName();
    void discovery();
    void counters();
    void carrier();
    void vethInNetworkNamespace();
};

// A row gives the state of the port, the call and what must come of it: error is an errno value or
// 0, took says whether the write shows in the register afterwards, and kernelCalled tells a
// refusal by the kernel from one made before it is asked.
void LinuxKernelTest::phyAccess_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<unsigned>("reg");
    QTest::addColumn<unsigned>("value");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("took");
    QTest::addColumn<bool>("kernelCalled");

    const auto read = Operation::Read;
    const auto write = Operation::Write;
    QTest::newRow("read, up") << Setup::Up << read << 2u << 0u << 0 << false << true;
    QTest::newRow("read, down: EINVAL") << Setup::Down << read << 2u << 0u << EINVAL << false << true;
    QTest::newRow("read, no capability") << Setup::NoCapability << read << 2u << 0u << EPERM << false << true;
    QTest::newRow("read, unplugged") << Setup::Gone << read << 2u << 0u << ENODEV << false << true;
    // An unplugging dongle must give ENODEV and not a successful read with the value 0, which a
    // caller could not tell from real register contents.
    QTest::newRow("read of 0 during unplug") << Setup::Unplugging << read << 2u << 0u << ENODEV << false << true;
    // Clause 22 registers run from 0 to 31, so 32 is the first one out of range. It is refused
    // with ERANGE before any kernel call.
    QTest::newRow("register 32 refused") << Setup::Up << read << 32u << 0u << ERANGE << false << false;
    QTest::newRow("write, takes") << Setup::Up << write << 13u << 0x001Fu << 0 << true << true;
    // Register 2 is the identifier that the read rows expect, and it does not change. The call
    // reports no error, yet took is false because the register does not hold 0x1234 afterwards.
    QTest::newRow("write, read-only bits") << Setup::Up << write << 2u << 0x1234u << 0 << false << true;
    // The same write as in the row that takes, so the dropped write is the only difference. The
    // error stays 0, which leaves the read-back as the only sign that nothing was stored.
    QTest::newRow("write that does not take") << Setup::DropWrites << write << 13u << 0x001Fu << 0 << false << true;
    QTest::newRow("write, down") << Setup::Down << write << 13u << 0x001Fu << EINVAL << false << true;
    QTest::newRow("write, no capability") << Setup::NoCapability << write << 13u << 1u << EPERM << false << true;
    QTest::newRow("write during unplug") << Setup::Unplugging << write << 13u << 1u << ENODEV << false << true;
    // 0x10000 needs 17 bits. Cut to 16 bits it would become 0 and be written as a valid value, so
    // it must be refused before the kernel sees it.
    QTest::newRow("value above 0xFFFF refused") << Setup::Up << write << 13u << 0x10000u << ERANGE << false << false;
    QTest::newRow("register 32 write refused") << Setup::Up << write << 32u << 1u << ERANGE << false << false;
}

// Every row gets a new port, so the call counts checked at the end belong to one read or one
// write.
void LinuxKernelTest::phyAccess()
{
    QFETCH(Setup, setup);
    QFETCH(Operation, operation);
    QFETCH(unsigned, reg);
    QFETCH(unsigned, value);
    QFETCH(int, error);
    QFETCH(bool, took);
    QFETCH(bool, kernelCalled);

    KernelStandIn port;
    KernelStandIn::Interface& dongle = port.add("enx1", 3);
    dongle.phy->setCableLink(true);
    switch (setup) {
    case Setup::Up:
        break;
    case Setup::Down:
        dongle.up = false;
        break;
    case Setup::NoCapability:
        port.capability = false;
        break;
    case Setup::Gone:
        dongle.gone = true;
        break;
    case Setup::Unplugging:
        dongle.unplugging = true;
        break;
    case Setup::DropWrites:
        dongle.dropWrites = true;
        break;
    }
    // The PHY address 3 is the one the interface was added with above; the two have to agree.
    const kernel::KernelAdapter adapter{"enx1", "stand-in", "1-2", 3};
    // Peeks at the model directly and not through the port, so it is no kernel call. The mask
    // keeps the index valid for the refused rows: 32 & 0x1F is 0.
    const quint16 before = dongle.phy->peek(reg & 0x1F);

    if (operation == Operation::Read) {
        const kernel::PhyRead result = kernel::readPhy(port, adapter, reg);
        QCOMPARE(result.error, error);
        // The successful read row uses register 2, hence the fixed identifier. With an error the
        // value must be 0, not something left over.
        QCOMPARE(result.value, error == 0 ? emu::PhyModel::kIdentifier1 : quint16(0));
    } else {
        const kernel::PhyWrite result = kernel::writePhy(port, adapter, reg, value);
        QCOMPARE(result.error, error);
        QCOMPARE(result.took, took);
        if (error == 0) {
            // The read-back is the register as it is now, whatever the kernel said about the write.
            QCOMPARE(result.readBack, dongle.phy->peek(reg));
            // A write that did not take must leave the old value; one that took may equal it only
            // if the register already held the value. For 0x1234 on register 2, took is false, so
            // the read-back has to equal before.
            QCOMPARE(result.readBack == before, !took || before == value);
        } else {
            // A failed or refused write must not have touched the register. The index is masked as
            // for before, since the refused rows include register 32.
            QCOMPARE(dongle.phy->peek(reg & 0x1F), before);
        }
    }
    // Only whether the kernel was called is checked, not how often, because a write also reads the
    // register back.
    QCOMPARE(port.miiCalls > 0, kernelCalled);
    QCOMPARE(port.clause45Requests, 0);
}

// Reaches an MMD register through the clause 22 pair 13 (control) and 14 (address or data). The
// order matters: register 14 means an address or data depending on what was last written to 13.
void LinuxKernelTest::clause45ThroughRegisters13And14()
{
    KernelStandIn port;
    KernelStandIn::Interface& dongle = port.add("enx1", 0);
    const kernel::KernelAdapter adapter{"enx1", "stand-in", "1-2", 0};
    // PLCA map identifier (MMD 31, 0xCA00) the way the program reads it: address, then data.
    QCOMPARE(kernel::writePhy(port, adapter, 13, 0x001F).error, 0);
    // With the function bits of register 13 at 00 (address), this write selects 0xCA00 within MMD
    // 31 and stores no data.
    QCOMPARE(kernel::writePhy(port, adapter, 14, 0xCA00).error, 0);
    // 0x401F keeps device 31 (0x1F) and sets the top two bits to 01, data without post increment.
    // From here on register 14 gives the contents of 0xCA00.
    QCOMPARE(kernel::writePhy(port, adapter, 13, 0x401F).error, 0);
    const kernel::PhyRead read = kernel::readPhy(port, adapter, 14);
    QCOMPARE(read.error, 0);
    QCOMPARE(read.value, dongle.phy->peekMmd(31, 0xCA00));
    // Without this the comparison above would also pass if both sides were 0.
    QVERIFY(read.value != 0);
    QCOMPARE(port.clause45Requests, 0);
}

void LinuxKernelTest::errorMessages_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("EINVAL") << EINVAL << QStringLiteral("the interface is down: bring it up (link on)");
    QTest::newRow("EPERM") << EPERM
                           << QStringLiteral("Tarvik's access service is not running or you are not in its group");
    QTest::newRow("ENODEV") << ENODEV << QStringLiteral("the dongle was unplugged");
    // EIO stands for the errors without a message of their own. The expected text is taken from
    // strerror at run time, so the row does not depend on the wording of the C library.
    QTest::newRow("other: the system's text") << EIO << QString::fromLocal8Bit(std::strerror(EIO));
}

void LinuxKernelTest::errorMessages()
{
    QFETCH(int, error);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(kernel::kernelErrorMessage(error)), text);
}

// The address is the part after the last colon, read as hexadecimal. -1 means that the name holds
// no usable PHY address.
void LinuxKernelTest::phyAddressFromDeviceName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("address");
    QTest::newRow("usb bus, 1") << QStringLiteral("usb-001:005:01") << 1;
    // 1f is 31, the highest address a PHY can have on the bus.
    QTest::newRow("hex") << QStringLiteral("usb-002:003:1f") << 31;
    // Hexadecimal 20 is 32, one too many. A decimal reading would give 20 and wrongly accept it.
    QTest::newRow("above 31") << QStringLiteral("usb-002:003:20") << -1;
    QTest::newRow("no colon") << QStringLiteral("phy0") << -1;
    QTest::newRow("empty address") << QStringLiteral("usb-001:") << -1;
    // The whole last part has to be a number; the leading 01 alone is not enough.
    QTest::newRow("trailing text") << QStringLiteral("usb-001:005:01x") << -1;
    QTest::newRow("empty") << QString() << -1;
}

void LinuxKernelTest::phyAddressFromDeviceName()
{
    QFETCH(QString, name);
    QFETCH(int, address);
    QCOMPARE(kernel::phyAddressFromDeviceName(name.toStdString()), address);
}

void LinuxKernelTest::discovery()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SysfsTree sysfs(dir.path());
    // Added ahead of enxa, while the result must list enxa first.
    sysfs.add("enxb", "usb", "drv_one", "usb-001:004:01", "1-4");
    sysfs.add("enxa", "usb", "drv_two", "usb-001:003:1f", "1-3.2");
    // A USB adapter without a PHY device name has no address to talk to, so it must be left out.
    sysfs.add("enxnophy", "usb", "drv_one", "");
    sysfs.add("eth0", "pci", "drv_pci", "stmmac-0:00");
    fs::create_directories(fs::path(sysfs.path()) / "class/net/lo");  // no device at all

    // An empty driver list means no filter by driver, not that nothing matches.
    const auto all = kernel::findAdapters(sysfs.path(), {});
    QCOMPARE(names(all), (std::vector<std::string>{"enxa", "enxb"}));
    // A failed QCOMPARE leaves the test, so the indexing here is reached only with exactly two
    // adapters in the list.
    QCOMPARE(all[0].phyAddress, std::uint16_t(31));
    QCOMPARE(all[0].driver, std::string("drv_two"));
    QCOMPARE(all[0].usbDevice, std::string("1-3.2"));
    QCOMPARE(all[1].phyAddress, std::uint16_t(1));

    QCOMPARE(names(kernel::findAdapters(sysfs.path(), {"drv_one"})), std::vector<std::string>{"enxb"});
    // Naming the driver of eth0 does not bring it in: the list of drivers narrows the USB adapters
    // and does not widen the search to other buses.
    QCOMPARE(names(kernel::findAdapters(sysfs.path(), {"drv_pci", "drv_two"})), std::vector<std::string>{"enxa"});
    QVERIFY(kernel::findAdapters(sysfs.path(), {"drv_none"}).empty());
    // A sysfs root that does not exist gives an empty list, the same as a machine without
    // adapters.
    QVERIFY(kernel::findAdapters(dir.path().toStdString() + "/missing", {}).empty());
}

void LinuxKernelTest::counters()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SysfsTree sysfs(dir.path());
    sysfs.add("enxa", "usb", "drv", "usb-001:004:01");
    sysfs.write("enxa", "statistics/tx_packets", "4294967301");  // above 32 bits: the low ones
    sysfs.write("enxa", "statistics/rx_packets", "17");
    sysfs.write("enxa", "statistics/rx_crc_errors", "2");
    sysfs.write("enxa", "statistics/rx_errors", "garbage");
    // Linux has the file but does not count it for these adapters: not available, not 0.
    sysfs.write("enxa", "statistics/collisions", "0");
    sysfs.write("enxa", "statistics/tx_carrier_errors", "0");

    kernel::Counters counters;
    QCOMPARE(kernel::readCounters(sysfs.path(), "enxa", counters), 0);
    // 4294967301 is 2^32 + 5, so the low 32 bits are 5.
    QCOMPARE(counters.values[kernel::TxGoodFrames], 5u);
    QCOMPARE(counters.values[kernel::RxGoodFrames], 17u);
    QCOMPARE(counters.values[kernel::RxCrcErrors], 2u);
    // Bit c of the unavailable mask is set when counter c could not be given, so a clear bit means
    // that its value counts.
    const auto available = [&](kernel::Counter c) { return (counters.unavailable & (1u << c)) == 0; };
    QVERIFY(available(kernel::TxGoodFrames));
    QVERIFY(available(kernel::RxGoodFrames));
    QVERIFY(available(kernel::RxCrcErrors));
    QVERIFY(!available(kernel::RxBadFrames));         // unreadable
    QVERIFY(!available(kernel::TxBadFrames));         // missing file
    QVERIFY(!available(kernel::TxSingleCollisions));  // not kept
    QVERIFY(!available(kernel::TxCarrierErrors));
    QVERIFY(!available(kernel::TxPauseFrames));
    // No bit may be set beyond the last counter, or the mask would name counters that do not
    // exist.
    QCOMPARE(counters.unavailable >> kernel::CounterCount, 0u);

    sysfs.remove("enxa");
    QCOMPARE(kernel::readCounters(sysfs.path(), "enxa", counters), ENODEV);
    // A name that is a path gets the same answer as an interface that is gone.
    QCOMPARE(kernel::readCounters(sysfs.path(), "../enxa", counters), ENODEV);
}

void LinuxKernelTest::carrier()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SysfsTree sysfs(dir.path());
    sysfs.add("enxa", "usb", "drv", "usb-001:004:01");
    // Starts as false and is first read as 1, then as 0, so each successful read has to change the
    // variable to pass.
    bool carrier = false;
    sysfs.write("enxa", "carrier", "1");
    QCOMPARE(kernel::readCarrier(sysfs.path(), "enxa", carrier), 0);
    QVERIFY(carrier);
    sysfs.write("enxa", "carrier", "0");
    QCOMPARE(kernel::readCarrier(sysfs.path(), "enxa", carrier), 0);
    QVERIFY(!carrier);
    sysfs.remove("enxa");
    QCOMPARE(kernel::readCarrier(sysfs.path(), "enxa", carrier), ENODEV);
}

void LinuxKernelTest::vethInNetworkNamespace()
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"));
    if (unshare.isEmpty() || ip.isEmpty())
        QSKIP("unshare (util-linux) or ip (iproute2) is not installed: the veth pair cannot be made");
    // A user and network namespace of our own, with sysfs mounted for it, so that the pair is ours alone.
    QProcess process;
    // unshare -rnm maps the user to root in new user, network and mount namespaces. The argument
    // after the script of sh -c becomes $0, so exec "$0" runs the probe program in place of the
    // shell and its exit code arrives here.
    process.start(unshare, {QStringLiteral("-rnm"), QStringLiteral("sh"), QStringLiteral("-c"),
                            QStringLiteral("mount -t sysfs sysfs /sys && ip link add v0 type veth peer name v1 && "
                                           "exec \"$0\" v0 v1"),
                            QStringLiteral(TARVIK_KERNEL_PROBE)});
    QVERIFY(process.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    // The probe's first line shows that the namespace was set up. This has to come before the exit
    // code check: a machine that forbids namespaces also ends with an error, and there the test is
    // skipped, not failed.
    if (!output.startsWith(QLatin1String("probe=1")))
        QSKIP(qPrintable(QStringLiteral("this machine does not allow a network namespace of our own "
                                        "(unshare -rnm): %1")
                             .arg(QString::fromLocal8Bit(process.readAllStandardError()).trimmed())));
    QCOMPARE(process.exitCode(), 0);

    // One answer per line as name=value, split at the first equals sign. "upafter=0:1" gives the
    // key upafter and the value 0:1, an error number followed by the state that was read.
    QMap<QString, QString> answers;
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        answers.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    const QString eopnotsupp = QString::number(EOPNOTSUPP);
    const QString enodev = QString::number(ENODEV);
    QCOMPARE(answers.value("listed"), QStringLiteral("0"));  // no USB adapter with a PHY
    QCOMPARE(answers.value("present"), QStringLiteral("1"));
    QCOMPARE(answers.value("presentmissing"), QStringLiteral("0"));
    QCOMPARE(answers.value("upbefore"), QStringLiteral("0:0"));
    QCOMPARE(answers.value("setup"), QStringLiteral("0"));
    // A veth end has carrier only while both ends are up, so the peer is needed for the carrier
    // answer below.
    QCOMPARE(answers.value("setpeerup"), QStringLiteral("0"));
    QCOMPARE(answers.value("upafter"), QStringLiteral("0:1"));
    QCOMPARE(answers.value("carrier"), QStringLiteral("0:1"));
    // A veth has no PHY behind it, so the kernel itself refuses the register calls. This differs
    // from ENODEV, which the missing interface gets.
    QCOMPARE(answers.value("miiread"), eopnotsupp);
    QCOMPARE(answers.value("miiwrite"), eopnotsupp);
    QCOMPARE(answers.value("miimissing"), enodev);
    QCOMPARE(answers.value("drvinfo"), QStringLiteral("0:1"));
    QVERIFY(answers.value("counters").startsWith(QLatin1String("0:")));
    QCOMPARE(answers.value("setdown"), QStringLiteral("0"));
    QCOMPARE(answers.value("updown"), QStringLiteral("0:0"));
    QCOMPARE(answers.value("carrierdown"), QStringLiteral("0:0"));
    QCOMPARE(answers.value("setmissing"), enodev);
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(LinuxKernelTest)
#include "tst_linux_kernel.moc"
