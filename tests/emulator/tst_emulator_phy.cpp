// The emulated PHY and adapter models, driven directly with a controllable clock.

#include "base/singleton.h"
#include "core/adapter.h"
#include "core/phy.h"
#include "coresupport.h"
#include "registers/registerloader.h"
#include "settings/config.h"

#include <QRegularExpression>
#include <QTest>

using emu::PhyModel;

namespace {

struct FakeClock
{
    qint64 now = 1000;
    PhyModel::Clock function()
    {
        return [this] { return now; };
    }
};

// Indirect access as the app does it.
quint16 readMmd(PhyModel& phy, int devad, quint16 address)
{
    phy.write(13, quint16(devad));
    phy.write(14, address);
    phy.write(13, quint16(0x4000 | devad));
    return phy.read(14);
}

void writeMmd(PhyModel& phy, int devad, quint16 address, quint16 value)
{
    phy.write(13, quint16(devad));
    phy.write(14, address);
    phy.write(13, quint16(0x4000 | devad));
    phy.write(14, value);
}

// A register of the built-in register map as the program loads it (internal ones included): where it is
// (selector -1 for Clause 22) and the bits its fields mark read-write.
struct MapRegister
{
    QString name;
    int selector;
    quint16 address;
    quint16 readWrite;
};

QList<MapRegister> builtInMap()
{
    testsupport::initCoreResources();
    QList<QString> groups;
    QList<QSharedPointer<Register>> registers;
    QList<MapRegister> map;
    if (!Singleton<RegisterLoader>::get().load(QString::fromLatin1(Configuration::kBuiltInRegisterMap), groups,
                                               registers, true))
        return map;
    for (const QSharedPointer<Register>& reg : std::as_const(registers)) {
        quint16 readWrite = 0;
        for (const RegisterSegment& field : reg->getSegments())
            for (int bit = field.getLowBit(); bit <= field.getHighBit(); ++bit)
                if (field.getAccessType() == RegisterAccessType::RW)
                    readWrite |= quint16(1u << bit);
        map.append({reg->getName(), accessMethodUsesSelector(reg->getAccesssMethod()) ? int(reg->getSelector()) : -1,
                    reg->getAddress(), readWrite});
    }
    return map;
}

}  // namespace

class EmulatorPhyTest : public QObject
{
    Q_OBJECT

private slots:
    // Every register of the map, as the program reads it, is emulated with the bits its read-write fields
    // mark as the bits a write changes (where the map describes one register twice, those of either). A
    // register named after an MMD address ("OTP Test 2 (30.18)") is emulated there too, wherever the map
    // reaches it.
    void everyMapRegisterIsModelled_data()
    {
        QTest::addColumn<int>("selector");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("readWrite");
        const QList<MapRegister> map = builtInMap();
        QVERIFY(!map.isEmpty());
        static const QRegularExpression mmdAddress(QStringLiteral(R"(\((\d+)\.(\d+)\)$)"));
        for (const MapRegister& reg : map) {
            quint16 readWrite = 0;
            for (const MapRegister& view : map)
                if (view.selector == reg.selector && view.address == reg.address)
                    readWrite |= view.readWrite;
            QTest::newRow(qPrintable(reg.name)) << reg.selector << int(reg.address) << int(readWrite);
            const QRegularExpressionMatch named = mmdAddress.match(reg.name);
            if (named.hasMatch())
                QTest::addRow("%s, at the address of its name", qPrintable(reg.name))
                    << named.captured(1).toInt() << named.captured(2).toInt() << int(reg.readWrite);
        }
    }

    void everyMapRegisterIsModelled()
    {
        QFETCH(int, selector);
        QFETCH(int, address);
        QFETCH(int, readWrite);
        const PhyModel::RegisterSpec* spec = PhyModel::find(selector, quint16(address));
        QVERIFY(spec);
        QCOMPARE(int(spec->writable), readWrite);
        // Self-clearing bits are among the writable ones and read 0 after reset.
        QCOMPARE(spec->selfClearing & ~spec->writable, 0);
        QCOMPARE(spec->reset & spec->selfClearing, 0);
        if (selector >= 0)
            QVERIFY(PhyModel::mmdPresent(selector));
    }

    void resetValues_data()
    {
        QTest::addColumn<int>("selector");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("value");
        QTest::newRow("identifier 2") << -1 << 2 << int(PhyModel::kIdentifier1);
        QTest::newRow("identifier 3") << -1 << 3 << int(PhyModel::kIdentifier2);
        QTest::newRow("status, link down") << -1 << 1 << 0x0801;
        for (int mmd : {1, 3, 30, 31}) {
            QTest::addRow("devices in package %d.5", mmd) << mmd << 5 << 0x000B;
            QTest::addRow("devices in package %d.6", mmd) << mmd << 6 << 0xC000;
        }
        QTest::newRow("T1S able") << 1 << 0x0012 << 0x0008;
        QTest::newRow("PMA/PMD type") << 1 << 0x0834 << 0x0003;
        QTest::newRow("PMA status") << 1 << 0x08FA << 0x2C00;
        QTest::newRow("PCS control half duplex") << 3 << 0x08F3 << 0x0100;
        QTest::newRow("PLCA map id") << 31 << 0xCA00 << 0x0A10;
        QTest::newRow("PLCA control 1 unconfigured") << 31 << 0xCA02 << 0x08FF;
        QTest::newRow("PLCA TO timer") << 31 << 0xCA04 << 0x0020;
        QTest::newRow("PLCA burst") << 31 << 0xCA05 << 0x0080;
        QTest::newRow("tweaks 2") << 30 << 0x1001 << 0x2CA1;
        QTest::newRow("unused MMD register") << 31 << 0x1234 << 0;
        QTest::newRow("absent MMD") << 7 << 5 << 0;
    }

    void resetValues()
    {
        QFETCH(int, selector);
        QFETCH(int, address);
        QFETCH(int, value);
        FakeClock clock;
        PhyModel phy(clock.function());
        if (selector < 0) {
            QCOMPARE(int(phy.read(unsigned(address))), value);
        } else {
            QCOMPARE(int(phy.peekMmd(selector, quint16(address))), value);
            QCOMPARE(int(readMmd(phy, selector, quint16(address))), value);
        }
    }

    void identifierIsMadeUp()
    {
        // OUI in the reserved quadrant of the locally administered space: no maker owns it.
        QCOMPARE(PhyModel::kOui >> 16 & 0x0F, 0x6u);
        QCOMPARE(quint32(PhyModel::kIdentifier1) << 6 | (PhyModel::kIdentifier2 >> 10), PhyModel::kOui & 0x3FFFFF);
    }

    void indirectAccessSequence()
    {
        FakeClock clock;
        PhyModel phy(clock.function());
        phy.write(13, 3);
        phy.write(14, 0x0800);
        QCOMPARE(phy.read(14), quint16(0x0800));  // function 00 reads the address back
        phy.write(13, 0x4003);
        QCOMPARE(phy.read(14), quint16(0));  // 3.0x0800 is not defined: reads 0
        phy.write(14, 0xFFFF);               // and ignores writes
        QCOMPARE(phy.peekMmd(3, 0x0800), quint16(0));

        writeMmd(phy, 31, 0xCA02, 0x0501);
        QCOMPARE(readMmd(phy, 31, 0xCA02), quint16(0x0501));
        QCOMPARE(phy.peekMmd(31, 0xCA02), quint16(0x0501));
        // Writes to read-only registers and fields are ignored.
        writeMmd(phy, 31, 0xCA00, 0x1234);
        QCOMPARE(readMmd(phy, 31, 0xCA00), quint16(0x0A10));
        writeMmd(phy, 31, 0x8002, 0xFFFF);
        QCOMPARE(readMmd(phy, 31, 0x8002), quint16(0x8803));
        // MMDs that are not present: data and address read 0 and ignore writes.
        writeMmd(phy, 7, 5, 0x1111);
        QCOMPARE(readMmd(phy, 7, 5), quint16(0));
        phy.write(13, 7);
        phy.write(14, 0x55);
        QCOMPARE(phy.read(14), quint16(0));
        // Reserved bits of register 13 read 0.
        phy.write(13, 0xFFFF);
        QCOMPARE(phy.read(13), quint16(0xC01F));
    }

    void postIncrement_data()
    {
        QTest::addColumn<int>("function");
        QTest::addColumn<int>("afterRead");
        QTest::addColumn<int>("afterWrite");
        QTest::newRow("data, no increment") << 1 << 0 << 0;
        QTest::newRow("increment on read and write") << 2 << 1 << 1;
        QTest::newRow("increment on write only") << 3 << 0 << 1;
    }

    void postIncrement()
    {
        QFETCH(int, function);
        QFETCH(int, afterRead);
        QFETCH(int, afterWrite);
        FakeClock clock;
        PhyModel phy(clock.function());
        phy.write(13, 31);
        phy.write(14, 0xCA04);
        phy.write(13, quint16(function << 14 | 31));
        QCOMPARE(phy.read(14), quint16(0x0020));  // TO timer
        phy.write(14, 0x0011);                    // to 0xCA04 + afterRead
        phy.write(13, 31);
        QCOMPARE(int(phy.read(14)), 0xCA04 + afterRead + afterWrite);
        QCOMPARE(phy.peekMmd(31, quint16(0xCA04 + afterRead)), quint16(0x0011));

        // Past 0xFFFF the address wraps to 0.
        phy.write(14, 0xFFFF);
        phy.write(13, quint16(function << 14 | 31));
        phy.read(14);
        phy.write(14, 0);
        phy.write(13, 31);
        QCOMPARE(int(phy.read(14)), (0xFFFF + afterRead + afterWrite) & 0xFFFF);
    }

    void eachMmdHasItsOwnAddress()
    {
        FakeClock clock;
        PhyModel phy(clock.function());
        phy.write(13, 1);
        phy.write(14, 0x08FB);
        phy.write(13, 31);
        phy.write(14, 0xCA01);
        phy.write(13, 1);
        QCOMPARE(phy.read(14), quint16(0x08FB));
        phy.write(13, 0x8000 | 1);
        phy.write(14, 0x2000);  // test mode 1, address moves on to 0x08FC
        phy.write(13, 31);
        QCOMPARE(phy.read(14), quint16(0xCA01));
        QCOMPARE(phy.peekMmd(1, 0x08FB), quint16(0x2000));
    }

    void readOnlyBitsIgnoreWrites()
    {
        FakeClock clock;
        PhyModel phy(clock.function());
        phy.write(2, 0x0000);
        QCOMPARE(phy.read(2), PhyModel::kIdentifier1);
        phy.write(1, 0x0000);
        QCOMPARE(phy.read(1), quint16(0x0801));
        phy.write(0, 0x7FFF);                    // everything but reset
        QCOMPARE(phy.read(0), quint16(0x5C80));  // loopback, AN, power down, isolate, collision test; 9 clears
        phy.write(16, 0xFFFF);
        QCOMPARE(phy.read(16), quint16(0x003F));
        writeMmd(phy, 1, 0x08F9, 0x0400);  // MULT is read-only
        QCOMPARE(readMmd(phy, 1, 0x08F9), quint16(0));
    }

    void resetRestoresDefaults()
    {
        FakeClock clock;
        PhyModel phy(clock.function());
        phy.setCableLink(true);
        phy.write(16, 0x0003);
        writeMmd(phy, 31, 0xCA02, 0x0400);
        writeMmd(phy, 30, 0x1001, 0x0000);
        writeMmd(phy, 1, 0x08FB, 0x4000);
        writeMmd(phy, 3, 0x08F3, 0x4000);

        // PLCA reset: self-clearing, configuration kept.
        writeMmd(phy, 31, 0xCA01, 0xC000);
        QCOMPARE(readMmd(phy, 31, 0xCA01), quint16(0x8000));
        QCOMPARE(phy.peekMmd(31, 0xCA02), quint16(0x0400));
        // PCS reset: MMD 3 only.
        writeMmd(phy, 3, 0x08F3, 0x8000);
        QCOMPARE(phy.peekMmd(3, 0x08F3), quint16(0x0100));
        QCOMPARE(phy.peekMmd(1, 0x08FB), quint16(0x4000));
        // PMA reset: MMD 1 only.
        writeMmd(phy, 1, 0x08F9, 0x8000);
        QCOMPARE(phy.peekMmd(1, 0x08FB), quint16(0));
        QCOMPARE(phy.peekMmd(1, 0x08F9), quint16(0));
        QCOMPARE(phy.peekMmd(30, 0x1001), quint16(0x0000));
        // Control reset: every register back to its default, the bit reads 0 again.
        phy.write(0, 0x8000);
        QCOMPARE(phy.read(0), quint16(0));
        QCOMPARE(phy.read(16), quint16(0));
        QCOMPARE(phy.read(13), quint16(0));
        QCOMPARE(phy.peekMmd(31, 0xCA02), quint16(0x08FF));
        QCOMPARE(phy.peekMmd(31, 0xCA01), quint16(0));
        QCOMPARE(phy.peekMmd(30, 0x1001), quint16(0x2CA1));
        // The cable is still there.
        QCOMPARE(phy.read(1) & 0x4, 0x4);
    }

    void linkStatusLatchesLow()
    {
        FakeClock clock;
        PhyModel phy(clock.function());
        QCOMPARE(phy.read(1) & 0x4, 0);
        phy.setCableLink(true);
        QCOMPARE(phy.peek(1) & 0x4, 0);  // the earlier low is still latched; peeking does not re-arm
        QCOMPARE(phy.read(1) & 0x4, 0);
        QCOMPARE(phy.read(1) & 0x4, 0x4);
        // A short drop is seen by the next read even though the link is back.
        phy.setCableLink(false);
        phy.setCableLink(true);
        QCOMPARE(phy.read(1) & 0x4, 0);
        QCOMPARE(phy.read(1) & 0x4, 0x4);
        // Power down takes the link away.
        phy.write(0, 0x0800);
        QCOMPARE(phy.read(1) & 0x4, 0);
        phy.write(0, 0x0000);
        phy.read(1);
        QCOMPARE(phy.read(1) & 0x4, 0x4);
        // Link changes are flagged in the interrupt status, which a read clears.
        QCOMPARE(phy.read(17) & 0x1, 0x1);
        QCOMPARE(phy.read(17) & 0x1, 0x0);
    }

    void plcaStatus_data()
    {
        QTest::addColumn<bool>("enable");
        QTest::addColumn<int>("nodeId");
        QTest::addColumn<bool>("coordinator");
        QTest::addColumn<int>("pmaControl");
        QTest::addColumn<bool>("active");
        QTest::newRow("disabled") << false << 0 << true << 0 << false;
        QTest::newRow("coordinator node") << true << 0 << false << 0 << true;
        QTest::newRow("follower without coordinator") << true << 3 << false << 0 << false;
        QTest::newRow("follower with coordinator") << true << 3 << true << 0 << true;
        QTest::newRow("unconfigured id") << true << 255 << true << 0 << false;
        QTest::newRow("transmitter disabled") << true << 0 << true << 0x4000 << false;
        QTest::newRow("low power") << true << 0 << true << 0x0800 << false;
    }

    void plcaStatus()
    {
        QFETCH(bool, enable);
        QFETCH(int, nodeId);
        QFETCH(bool, coordinator);
        QFETCH(int, pmaControl);
        QFETCH(bool, active);
        FakeClock clock;
        PhyModel phy(clock.function());
        phy.setCableLink(true);
        phy.setCoordinatorPresent(coordinator);
        writeMmd(phy, 31, 0xCA02, quint16(0x0800 | nodeId));
        writeMmd(phy, 1, 0x08F9, quint16(pmaControl));
        writeMmd(phy, 31, 0xCA01, enable ? 0x8000 : 0x0000);
        QCOMPARE(readMmd(phy, 31, 0xCA03), quint16(active ? 0x8000 : 0));
        writeMmd(phy, 31, 0xCA03, 0x0000);  // read-only
        QCOMPARE(phy.peekMmd(31, 0xCA03), quint16(active ? 0x8000 : 0));
    }

    void collisionCounter()
    {
        FakeClock clock;
        PhyModel phy(clock.function());
        clock.now += 60000;  // no link: nothing
        QCOMPARE(readMmd(phy, 3, 0x08F6), quint16(0));
        phy.setCableLink(true);
        clock.now += 9500;
        QCOMPARE(phy.peekMmd(3, 0x08F6), quint16(3));
        QCOMPARE(phy.peekMmd(3, 0x08F6), quint16(3));  // peeking keeps it
        QCOMPARE(readMmd(phy, 3, 0x08F6), quint16(3));
        QCOMPARE(readMmd(phy, 3, 0x08F6), quint16(0));  // cleared by reading
        clock.now += qint64(3000) * 70000;
        QCOMPARE(readMmd(phy, 3, 0x08F6), quint16(0xFFFF));  // saturates
        // With PLCA running there are no collisions.
        writeMmd(phy, 31, 0xCA02, 0x0800);
        writeMmd(phy, 31, 0xCA01, 0x8000);
        clock.now += 60000;
        QCOMPARE(readMmd(phy, 3, 0x08F6), quint16(0));
    }

    void adapterCountersGrowWhileTheLinkIsUp()
    {
        FakeClock clock;
        emu::EmulatedAdapter adapter(3, QStringLiteral("Ethernet 5"), clock.function());
        clock.now += 10000;
        QCOMPARE(adapter.txCounters()[0], 0u);
        adapter.setLinkState(true);
        clock.now += 2000;
        const quint32 tx = adapter.txCounters()[0];
        const quint32 rx = adapter.rxCounters()[0];
        QVERIFY(tx > 0 && rx > 0);
        adapter.setLinkState(false);
        clock.now += 10000;
        QCOMPARE(adapter.txCounters()[0], tx);
        adapter.setLinkState(true);
        clock.now += 1000;
        QVERIFY(adapter.txCounters()[0] > tx);
        adapter.restart();
        QCOMPARE(adapter.txCounters()[0], 0u);
        QVERIFY(!adapter.linkState());
    }
};

QTEST_GUILESS_MAIN(EmulatorPhyTest)
#include "tst_emulator_phy.moc"
