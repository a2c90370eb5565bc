// The power-saving check of a dongle of the Linux kernel: "Selective Suspend" is the USB autosuspend of the
// dongle's USB device, read and set through the access service (here tarvik-access-standin over a sysfs tree
// of the test's own); "Sleep PHY on inactive" has no Linux counterpart and is skipped with a log line.

#include "dongle/adapter.h"
#include "lan9500/linux/kernelregistry_linux.h"
#include "lan9500/protocol.h"
#include "boundedawait.h"
#include "logcapture.h"
#include "standinservice.h"
#include "sysfstree.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

namespace {

using testwait::waitFor;

// Fills the "%1" of kRegistryDriver with "Linux\" and the interface name: "enxa" becomes
// "Linux\enxa", the form openKernelStore() takes for a kernel dongle.
QString driverKey(const QString& interface)
{
    return QString::fromLatin1(lan9500::kRegistryDriver).arg(QStringLiteral("Linux\\") + interface);
}

// The store shows the autosuspend under this name as text, "1" where power/control says "auto" and
// "0" where it says "on".
const QString kSuspend = QStringLiteral("*SelectiveSuspend");

}  // namespace

class LinuxPowerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void autosuspendReadThroughTheService_data();
    void autosuspendReadThroughTheService();
    void autosuspendSetThroughTheService();
    void checkTurnsAutosuspendOffAndSkipsThePhySleep();
    void checkThatCannotReadBackClaimsNothing();

private:
    // The service works on the tree, and the tree lies in the directory. Members are destroyed in
    // reverse order, so keep this order: even without cleanup() the service goes first.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<SysfsTree> sysfs;
    std::unique_ptr<testsupport::StandinService> service;
};

// Qt Test runs this before each test function and before each data row, so a power/control file
// written by one row is gone for the next.
void LinuxPowerTest::init()
{
    dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/tarvik-pw-XXXXXX"));
    QVERIFY(dir->isValid());
    sysfs = std::make_unique<SysfsTree>(dir->filePath(QStringLiteral("sys")));
    sysfs->add("enxa", "usb", "drv", "usb-001:002:01", "1-2");
    const QString accessDir = dir->filePath(QStringLiteral("acc"));
    // The variables belong to the whole process and name this run's directory, so they must be set
    // before a test opens a store or selects a device.
    qputenv("TARVIK_ACCESS_DIR", QFile::encodeName(accessDir));
    qputenv("TARVIK_DEVICE_DIR", QFile::encodeName(dir->filePath(QStringLiteral("noemulator"))));
    service = std::make_unique<testsupport::StandinService>();
    QVERIFY(service->start(QStringLiteral(TARVIK_ACCESS_STANDIN_PATH), accessDir, QString::fromStdString(sysfs->path()),
                           {QStringLiteral("enxa:1")}));
}

void LinuxPowerTest::cleanup()
{
    // Adapter::get() outlives the single test, so its selection is dropped here, while the service
    // still runs. Left in place, it would carry over into the next test.
    Adapter::get().deselectDevice();
    // The service stops before the tree and the directory under it are removed; QTemporaryDir
    // deletes its folder with everything in it.
    service.reset();
    sysfs.reset();
    dir.reset();
}

// An unknown text gets the same expectation as a missing file. Neither may be reported as on or
// off.
void LinuxPowerTest::autosuspendReadThroughTheService_data()
{
    QTest::addColumn<QString>("control");   // empty: no power/control file
    QTest::addColumn<QVariant>("suspend");  // invalid: not there
    QTest::newRow("autosuspend allowed") << QStringLiteral("auto") << QVariant(QStringLiteral("1"));
    QTest::newRow("never suspended") << QStringLiteral("on") << QVariant(QStringLiteral("0"));
    QTest::newRow("no power control") << QString() << QVariant();
    QTest::newRow("unknown text") << QStringLiteral("sometimes") << QVariant();
}

void LinuxPowerTest::autosuspendReadThroughTheService()
{
    QFETCH(QString, control);
    QFETCH(QVariant, suspend);
    // For the empty row power() is not called at all, so the control file stays missing rather
    // than being written empty.
    if (!control.isEmpty())
        sysfs->power("1-2", control.toStdString());
    const auto store = lan9500::registry::openKernelStore(driverKey(QStringLiteral("enxa")));
    QVERIFY(store);
    // An invalid QVariant stands for "the store does not contain the value"; the value itself is
    // compared only where one is expected.
    QCOMPARE(store->contains(kSuspend), suspend.isValid());
    if (suspend.isValid())
        QCOMPARE(store->value(kSuspend), suspend);
    QVERIFY(!store->contains(QStringLiteral("SleepPhyOnLinkDown")));
}

void LinuxPowerTest::autosuspendSetThroughTheService()
{
    sysfs->power("1-2", "auto");
    auto store = lan9500::registry::openKernelStore(driverKey(QStringLiteral("enxa")));
    QVERIFY(store);
    // setValue() reports nothing itself. The result is checked in three places: writeError(), the
    // value read back, and the file, where "0" has to arrive as "on".
    store->setValue(kSuspend, QStringLiteral("0"));
    QCOMPARE(store->writeError(), lan9500::ErrorCode::None);
    QCOMPARE(store->value(kSuspend), QVariant(QStringLiteral("0")));
    QCOMPARE(sysfs->line("devices/usb/1-2/power/control"), std::string("on"));

    // Nothing but autosuspend is written, and a dongle the service does not list is not reached.
    store->setValue(QStringLiteral("DriverDesc"), QStringLiteral("other"));
    QCOMPARE(store->writeError(), lan9500::ErrorCode::AccessDenied);
    // Opening succeeds even for a dongle the service does not list. That it is out of reach shows
    // only in the missing value and in the refused write.
    store = lan9500::registry::openKernelStore(driverKey(QStringLiteral("enxz")));
    QVERIFY(store);
    QVERIFY(!store->contains(kSuspend));
    store->setValue(kSuspend, QStringLiteral("1"));
    QCOMPARE(store->writeError(), lan9500::ErrorCode::AccessDenied);
    // The refused write asked for "1", which would have left "auto" in the file. "on" therefore
    // shows that it did not land on enxa's device instead.
    QCOMPARE(sysfs->line("devices/usb/1-2/power/control"), std::string("on"));
}

void LinuxPowerTest::checkTurnsAutosuspendOffAndSkipsThePhySleep()
{
    sysfs->power("1-2", "auto");
    Adapter::get().selectDevice(64);  // the service's first dongle
    LogCapture log;
    auto report = Adapter::get().disablePowerSaving(QStringLiteral("enxa"));
    // The check runs asynchronously, so result() is read only after this bounded wait has
    // succeeded.
    QVERIFY(waitFor(report));
    QCOMPARE(report.result().turnedOff, QStringList{QStringLiteral("Selective Suspend")});
    QVERIFY(report.result().failures.isEmpty());
    QVERIFY(report.result().unchecked.isEmpty());
    QCOMPARE(sysfs->line("devices/usb/1-2/power/control"), std::string("on"));
    QCOMPARE(log.matching(QStringLiteral(
                              "Power saving: Sleep PHY on inactive of \"enxa\" is skipped, Linux has no such option"))
                 .size(),
             1);
    QVERIFY(log.matching(QStringLiteral("Power saving: Selective Suspend of \"enxa\" is on, turning it off")).size() ==
            1);
    // Nothing claims the PHY's sleep is off.
    QVERIFY(log.matching(QStringLiteral("Sleep PHY on inactive of \"enxa\" is off")).isEmpty());
    QVERIFY(log.matching(QStringLiteral("Sleep PHY on inactive of \"enxa\" turned off")).isEmpty());

    // Without clearing, the lines of the first run would be counted with those of the second.
    log.clear();
    // The second run starts from the "on" the first one left, so it has nothing to turn off and
    // must not list it as turned off.
    report = Adapter::get().disablePowerSaving(QStringLiteral("enxa"));
    QVERIFY(waitFor(report));
    QVERIFY(report.result().turnedOff.isEmpty());
    QCOMPARE(log.matching(QStringLiteral("Power saving: Selective Suspend of \"enxa\" is off already")).size(), 1);
}

void LinuxPowerTest::checkThatCannotReadBackClaimsNothing()
{
    // A power/control file that is a link is refused by the service: the check cannot tell the state.
    sysfs->power("1-2", "auto");
    const std::string file = sysfs->path() + "/devices/usb/1-2/power/control";
    // create_symlink() fails on a name that exists, so the regular file has to go first.
    std::filesystem::remove(file);
    std::filesystem::create_symlink(sysfs->path() + "/class/net/enxa/device", file);
    Adapter::get().selectDevice(64);
    auto report = Adapter::get().disablePowerSaving(QStringLiteral("enxa"));
    QVERIFY(waitFor(report));
    QVERIFY(report.result().turnedOff.isEmpty());
    // The problem may be reported as unchecked or as a failure, but exactly once. This also
    // guarantees the joined list below has a first element.
    QCOMPARE(report.result().unchecked.size() + report.result().failures.size(), 1);
    const QString problem = (report.result().unchecked + report.result().failures).constFirst();
    QVERIFY2(problem.startsWith(QLatin1String("\"enxa\": Selective Suspend")), qPrintable(problem));
}

QTEST_GUILESS_MAIN(LinuxPowerTest)
#include "tst_linux_power.moc"
