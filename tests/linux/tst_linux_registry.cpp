// The registry values of a kernel dongle in the linux flavour, made from what the kernel and sysfs tell:
// which paths are a kernel dongle's, the values there, and that nothing is ever written.

#include "lan9500/linux/kernelregistry_linux.h"
#include "lan9500/protocol.h"
#include "sysfstree.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>

using lan9500::registry::openKernelStore;

namespace {

// Takes everything after the fixed part of the path, "Linux\" included, so that the rows can also
// build malformed and emulated keys.
QString driverPath(const QString& key)
{
    return QString::fromLatin1(lan9500::kRegistryDriver).arg(key);
}

// The same for the connection's path, which is built from its own template.
QString networkPath(const QString& instance)
{
    return QString::fromLatin1(lan9500::kRegistryNetwork).arg(instance);
}

}  // namespace

class LinuxRegistryTest : public QObject
{
    Q_OBJECT

private slots:
    void pathsOfKernelDongles_data();
    void pathsOfKernelDongles();
    void driverValues();
    void connectionName();
    void nothingIsWritten();
};

// Each rejected row differs from a good path in one respect: the form of the key, the interface
// name, or the part before it.
void LinuxRegistryTest::pathsOfKernelDongles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("kernel");
    QTest::newRow("driver key") << driverPath(QStringLiteral("Linux\\enxa")) << true;
    QTest::newRow("connection") << networkPath(QStringLiteral("Linux\\enxa")) << true;
    QTest::newRow("emulated driver key") << driverPath(QStringLiteral("{4d36e972-e325-11ce-bfc1-08002be10318}\\0007"))
                                         << false;
    QTest::newRow("emulated connection") << networkPath(QStringLiteral("{12345678-1234-1234-1234-123456789abc}"))
                                         << false;
    QTest::newRow("name with a separator") << driverPath(QStringLiteral("Linux\\enxa\\..")) << false;
    // A Linux interface name has at most 15 characters, IFNAMSIZ being 16 with the closing NUL.
    // This one is longer.
    QTest::newRow("name of 16 characters") << driverPath(QStringLiteral("Linux\\enx0123456789abcd")) << false;
    QTest::newRow("name with a slash") << driverPath(QStringLiteral("Linux\\a/b")) << false;
    // As a folder name under sysfs, ".." would lead out of the interface's own folder, so it is no
    // interface name although it is short and has no slash.
    QTest::newRow("name \"..\"") << driverPath(QStringLiteral("Linux\\..")) << false;
    QTest::newRow("empty name") << driverPath(QStringLiteral("Linux\\")) << false;
    QTest::newRow("other path") << QStringLiteral("HKLM\\SOFTWARE\\Linux\\enxa") << false;
}

void LinuxRegistryTest::pathsOfKernelDongles()
{
    QFETCH(QString, path);
    QFETCH(bool, kernel);
    // A null store is the answer for a path that is not a kernel dongle's, so callers have to test
    // for it before use.
    QCOMPARE(openKernelStore(path) != nullptr, kernel);
}

void LinuxRegistryTest::driverValues()
{
    // Without the access service there is no autosuspend to tell (tst_linux_power has it through the service).
    qputenv("TARVIK_ACCESS_DIR", "/nonexistent/tarvik-access");
    // The test sets up no interface enxa, and the store opens all the same: the path alone
    // decides. NetCfgInstanceId below is likewise the "Linux\enxa" of the path.
    const auto store = openKernelStore(driverPath(QStringLiteral("Linux\\enxa")));
    QVERIFY(store);
    QVERIFY(!store->contains(QStringLiteral("*SelectiveSuspend")));
    // No Linux counterpart: not there rather than a made-up value.
    QVERIFY(!store->contains(QStringLiteral("SleepPhyOnLinkDown")));
    QCOMPARE(store->value(QStringLiteral("NetCfgInstanceId")).toString(), QStringLiteral("Linux\\enxa"));
    QVERIFY(store->value(QStringLiteral("DriverDesc")).toString().contains(QLatin1String("Linux kernel driver")));
    store->setValue(QStringLiteral("*SelectiveSuspend"), QStringLiteral("0"));
    // With no service to pass the write on, setting the autosuspend has to end in an error rather
    // than be dropped silently.
    QCOMPARE(store->writeError(), lan9500::ErrorCode::AccessDenied);
}

void LinuxRegistryTest::connectionName()
{
    // "enx" and twelve hex digits make 15 characters, the longest name allowed, so this also
    // covers the upper limit from the accepted side.
    const auto store = openKernelStore(networkPath(QStringLiteral("Linux\\enx00800f123456")));
    QVERIFY(store);
    QCOMPARE(store->value(QStringLiteral("Name")).toString(), QStringLiteral("enx00800f123456"));
}

void LinuxRegistryTest::nothingIsWritten()
{
    const auto store = openKernelStore(networkPath(QStringLiteral("Linux\\enxa")));
    QVERIFY(store);
    // The error is None before the first write, so the AccessDenied at the end can only come from
    // the calls in between.
    QCOMPARE(store->writeError(), lan9500::ErrorCode::None);
    store->setValue(QStringLiteral("Name"), QStringLiteral("other"));
    store->sync();
    // Read after sync(), so neither a pending nor a flushed write may have changed the name.
    QCOMPARE(store->value(QStringLiteral("Name")).toString(), QStringLiteral("enxa"));
    QCOMPARE(store->writeError(), lan9500::ErrorCode::AccessDenied);
}

QTEST_GUILESS_MAIN(LinuxRegistryTest)
#include "tst_linux_registry.moc"
