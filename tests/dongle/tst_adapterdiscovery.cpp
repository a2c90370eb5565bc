// Adapter discovery over a scripted device: change signal, unplug, unnamed adapters, renames.

#include "fakedevice.h"
#include "logcapture.h"

#include "dongle/adapter.h"
#include "dongle/adapterdiscoveryservice.h"
#include "boundedawait.h"
#include "base/await.h"

#include <QSignalSpy>
#include <QTest>

using Map = QMap<QString, quint32>;

class TestAdapterDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        device = std::make_unique<FakeDevice>();
        QVERIFY(device->start());
        device->setPresent({0, 2});
        device->setConnectionName(0, "Ethernet 2");
        device->setConnectionName(2, "Ethernet 3");
        // Every test starts from the empty map.
        device->setOverride([this](const FakeDevice::Exchange& e) -> std::optional<FakeDevice::Reply> {
            if (empty && e.command() == 17)
                return FakeDevice::Reply{FakeDevice::Reply::Answer, 0, FakeDevice::emptyBuffer()};
            return std::nullopt;
        });
        empty = true;
        refreshAndSettle();
        empty = false;
        QCOMPARE(service().getAdapters(), Map());
    }
    void cleanup() { device.reset(); }

    void sameAdaptersSignalOnce();
    void unplugEmptiesMap();
    void driverMissingEmptiesMap();
    void unnamedAdapterLeftOut();
    void renameChangesMap();
    void sameNameKeepsLaterIndex();
    void pollingTimer();
    void olderAnswerDoesNotReplaceNewer();
    void failingPollKeepsTheList();

private:
    static AdapterDiscoveryService& service() { return AdapterDiscoveryService::get(); }

    // refresh() returns at once. Its list query is followed, in the worker's order, by the
    // query below, which therefore completes only after refresh's continuation has started;
    // the continuation's own nested waits unwind before this wait can return.
    static void refreshAndSettle()
    {
        service().refresh();
        AWAIT(Adapter::get().getDevices());
    }

    std::unique_ptr<FakeDevice> device;
    std::atomic<bool> empty{false};
};

void TestAdapterDiscovery::sameAdaptersSignalOnce()
{
    QSignalSpy changed(&service(), &AdapterDiscoveryService::onAdaptersChanged);
    refreshAndSettle();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(service().getAdapters(), (Map{{"Ethernet 2", 0}, {"Ethernet 3", 2}}));
    refreshAndSettle();
    QCOMPARE(changed.size(), 1);
}

void TestAdapterDiscovery::unplugEmptiesMap()
{
    refreshAndSettle();
    QSignalSpy changed(&service(), &AdapterDiscoveryService::onAdaptersChanged);
    device->setPresent({});
    refreshAndSettle();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(service().getAdapters(), Map());
}

void TestAdapterDiscovery::driverMissingEmptiesMap()
{
    refreshAndSettle();
    QSignalSpy changed(&service(), &AdapterDiscoveryService::onAdaptersChanged);
    LogCapture log;
    device.reset();  // the socket goes away
    refreshAndSettle();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(service().getAdapters(), Map());
    QVERIFY(Adapter::get().getErrorMessage().startsWith(
        "Unable to get device list due to: LAN9500 driver is not available (ERROR_FILE_NOT_FOUND)"));
}

void TestAdapterDiscovery::unnamedAdapterLeftOut()
{
    device->removeConnectionName(0);
    QSignalSpy changed(&service(), &AdapterDiscoveryService::onAdaptersChanged);
    refreshAndSettle();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(service().getAdapters(), (Map{{"Ethernet 3", 2}}));
}

void TestAdapterDiscovery::renameChangesMap()
{
    refreshAndSettle();
    QSignalSpy changed(&service(), &AdapterDiscoveryService::onAdaptersChanged);
    device->setConnectionName(2, "Bench PHY");
    refreshAndSettle();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(service().getAdapters(), (Map{{"Bench PHY", 2}, {"Ethernet 2", 0}}));
}

void TestAdapterDiscovery::sameNameKeepsLaterIndex()
{
    device->setConnectionName(0, "Ethernet 3");
    refreshAndSettle();
    QCOMPARE(service().getAdapters(), (Map{{"Ethernet 3", 2}}));
}

void TestAdapterDiscovery::pollingTimer()
{
    QSignalSpy changed(&service(), &AdapterDiscoveryService::onAdaptersChanged);
    service().start(10);
    QVERIFY(changed.wait(10000));
    service().stop();
    QCOMPARE(service().getAdapters().size(), 2);
}

// Two refreshes overlap: the first one's list query sees one dongle, the second one's sees the
// second dongle plugged in as well. The first one's name query waits while the second finishes,
// so the first answer arrives last; it must not take the second dongle out again.
void TestAdapterDiscovery::olderAnswerDoesNotReplaceNewer()
{
    device->setPresent({0});
    std::atomic<int> listQueries{0};
    device->setOverride([this, &listQueries](const FakeDevice::Exchange& e) -> std::optional<FakeDevice::Reply> {
        if (e.command() == 17 && ++listQueries == 2)
            device->setPresent({0, 2});
        return std::nullopt;
    });
    QSignalSpy changed(&service(), &AdapterDiscoveryService::onAdaptersChanged);
    service().refresh();
    refreshAndSettle();
    QCOMPARE(listQueries.load(), 3);
    QCOMPARE(service().getAdapters(), (Map{{"Ethernet 2", 0}, {"Ethernet 3", 2}}));
    QCOMPARE(changed.size(), 1);
    device->setOverride({});
}

// A passing failure met by a poll does not take the dongles away (a selected one would be
// deselected and selected again); an explicit refresh still reports it as an empty list.
void TestAdapterDiscovery::failingPollKeepsTheList()
{
    refreshAndSettle();
    const Map listed{{"Ethernet 2", 0}, {"Ethernet 3", 2}};
    QCOMPARE(service().getAdapters(), listed);
    std::atomic<int> failed{0};
    device->setOverride([&failed](const FakeDevice::Exchange& e) -> std::optional<FakeDevice::Reply> {
        if (e.command() != 17)
            return std::nullopt;
        ++failed;
        return FakeDevice::Reply{FakeDevice::Reply::Answer, 31, FakeDevice::emptyBuffer()};
    });
    QSignalSpy changed(&service(), &AdapterDiscoveryService::onAdaptersChanged);
    service().start(10);
    QTRY_VERIFY(failed >= 3);
    service().stop();
    AWAIT(Adapter::get().getDeviceName(0));
    QCOMPARE(service().getAdapters(), listed);
    QCOMPARE(changed.size(), 0);

    refreshAndSettle();
    QCOMPARE(service().getAdapters(), Map());
    QCOMPARE(changed.size(), 1);
    device->setOverride({});
}

QTEST_GUILESS_MAIN(TestAdapterDiscovery)
#include "tst_adapterdiscovery.moc"
