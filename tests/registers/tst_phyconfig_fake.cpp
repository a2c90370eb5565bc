// PhyConfig over the real Adapter and driver, against a scripted device socket whose requests can
// be inspected byte by byte and whose answers can fail on purpose.
#include "dongle/adapter.h"
#include "dongle/phyconfig.h"
#include "fakedevice.h"
#include "lan9500/await.h"

#include <QTest>

namespace {

// steps() uses these command words to tell register reads from writes; an exchange with any other
// word is listed by its number.
constexpr std::uint32_t kReadPhy = 10;
constexpr std::uint32_t kWritePhy = 11;

// "W13=0x0003" for a write, "R14" for a read. The driver reads a register back after writing it;
// that read belongs to the write and is not listed.
QStringList steps(const QList<FakeDevice::Exchange>& exchanges)
{
    QStringList out;
    for (qsizetype i = 0; i < exchanges.size(); ++i) {
        const FakeDevice::Exchange& e = exchanges[i];
        if (e.command() == kReadPhy) {
            // Only the exchange directly before is looked at. In a Clause 45 read the final read
            // of 14 follows the read back of 13, so it is listed, while a read of 14 right after a
            // write to 14 is taken as that write's read back.
            if (i > 0 && exchanges[i - 1].command() == kWritePhy && exchanges[i - 1].word(12) == e.word(12))
                continue;
            out << QStringLiteral("R%1").arg(e.word(12));
        } else if (e.command() == kWritePhy) {
            const auto* p = reinterpret_cast<const unsigned char*>(e.input.constData());
            // The value is little-endian in bytes 16 and 17: 0x03 and 0x40 give 0x4003. Input
            // shorter than 18 bytes gives 0xFFFFFFFF, which matches no expected step.
            const unsigned value = e.input.size() >= 18 ? unsigned(p[16] | (p[17] << 8)) : 0xFFFFFFFF;
            out << QStringLiteral("W%1=0x%2").arg(e.word(12)).arg(value, 4, 16, QLatin1Char('0'));
        } else {
            // Other commands are kept in the list, so an unexpected exchange makes the comparison
            // of steps fail.
            out << QStringLiteral("C%1").arg(e.command());
        }
    }
    return out;
}

FakeDevice::Reply failedReply()
{
    FakeDevice::Reply reply;
    reply.buffer = FakeDevice::emptyBuffer(1);
    return reply;
}

}  // namespace

class TestPhyConfigFake : public QObject
{
    Q_OBJECT

    FakeDevice device;
    // One PhyConfig serves the whole run, so the tests read its error message only after an access
    // of their own has failed.
    PhyConfig& phy = Singleton<PhyConfig>::get();

    // Fails the exchange with this 1-based number (counted from the last clear); 0 = none.
    void failExchange(int number)
    {
        // The lambda holds the counter through a shared pointer, so it outlives this call and
        // copies of the lambda count together. Counting starts when the override is set; that
        // agrees with the recorded exchanges because init() has just emptied them.
        auto count = std::make_shared<std::atomic<int>>(0);
        device.setOverride([count, number](const FakeDevice::Exchange&) -> std::optional<FakeDevice::Reply> {
            // Counting before comparing gives the first exchange the number 1, so 0 matches none.
            if (++*count == number)
                return failedReply();
            return std::nullopt;
        });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(device.start());
        Adapter::get().selectDevice(0);
        await(Adapter::get().readRegister(0));  // lets the selection's own driver calls finish
    }

    // Clears only the override and the recorded exchanges. Register contents and write masks stay,
    // so a test that changes a mask has to put it back.
    void init()
    {
        device.setOverride(nullptr);
        device.clearExchanges();
    }

    void clause45ReadSequence()
    {
        const std::optional<unsigned> value = await(phy.readRegister45(3, 0x0800));
        QCOMPARE(steps(device.exchanges()), (QStringList{"W13=0x0003", "W14=0x0800", "W13=0x4003", "R14"}));
        QVERIFY(value.has_value());
        // Compared with the device's plain register 14, not with an MMD register: this shows that
        // the result comes from the read in step 4, while the step list above shows what was
        // selected.
        QCOMPARE(*value, device.phy(0, 14));
    }

    void clause45WriteSequence()
    {
        QVERIFY(await(phy.writeRegister45(31, 0xCA02, 0x0804, true)));
        QCOMPARE(steps(device.exchanges()), (QStringList{"W13=0x001f", "W14=0xca02", "W13=0x401f", "W14=0x0804"}));
    }

    void failingStep_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<int>("failing");
        for (int step = 1; step <= 4; ++step) {
            QTest::addRow("read, step %d", step) << false << step;
            QTest::addRow("write, step %d", step) << true << step;
        }
    }

    void failingStep()
    {
        QFETCH(bool, write);
        QFETCH(int, failing);
        // Steps 1 to 3 are writes of two exchanges each, so step 3 begins at exchange 5 and step 4
        // at exchange 7, whether that last step reads or writes. The fault hits the write itself,
        // not its read back.
        failExchange(2 * failing - 1);
        bool failed = false;
        if (write)
            failed = !await(phy.writeRegister45(3, 0x0800, 0x1234, false));
        else
            failed = !await(phy.readRegister45(3, 0x0800)).has_value();
        QVERIFY(failed);
        // Each write is an exchange plus its read back; nothing is sent after the failing step.
        const int failingExchange = 2 * failing - 1;
        // The failing exchange is counted too, so an exact match also rules out a retry or a read
        // back after it.
        QCOMPARE(device.exchanges().size(), failingExchange);
        QVERIFY2(phy.getErrorMessage().startsWith(failing == 4 && !write ? QLatin1String("Unable to read register due to: ")
                                                                         : QLatin1String("Unable to write register due to: ")),
                 qPrintable(phy.getErrorMessage()));
    }

    void writeVerifyMismatch()
    {
        // The mask applies to step 2 as well, but the address 0x0800 has a zero low nibble and is
        // stored whole. Only the data suffers: 0x1234 is kept as 0x1230, so all four steps are
        // sent and the mismatch shows at the end.
        device.setPhy(0, 14, 0, 0xFFF0);  // the low nibble of the data register ignores writes
        QVERIFY(!await(phy.writeRegister45(3, 0x0800, 0x1234, true)));
        QCOMPARE(steps(device.exchanges()), (QStringList{"W13=0x0003", "W14=0x0800", "W13=0x4003", "W14=0x1234"}));
        QCOMPARE(phy.getErrorMessage(), QStringLiteral("Writing value 0x1234 failed. Register value: 0x1230"));
        // Later tests need all bits writable again: mapRegisters() writes 0x0055 through register
        // 14 with verification, and under the old mask it would read back 0x0050.
        device.setPhy(0, 14, 0, 0xFFFF);
    }

    void abortInFlight()
    {
        auto count = std::make_shared<std::atomic<int>>(0);
        device.setOverride([count](const FakeDevice::Exchange&) -> std::optional<FakeDevice::Reply> {
            if (++*count == 3) {  // the write of step 2
                FakeDevice::Reply reply;
                reply.kind = FakeDevice::Reply::Hang;
                return reply;
            }
            return std::nullopt;
        });
        QFuture<std::optional<unsigned>> future = phy.readRegister45(3, 0x0800);
        // Waiting for the third exchange makes sure that the abort lands while step 2 hangs, after
        // step 1 and its read back are through.
        QTRY_COMPARE(device.exchanges().size(), 3);
        Adapter::get().abort();
        QVERIFY(!await(future).has_value());
        QCOMPARE(device.exchanges().size(), 3);
        QVERIFY2(phy.getErrorMessage().contains(QLatin1String("abort")), qPrintable(phy.getErrorMessage()));
    }

    // The register under test has address 2 and selector 3. Clause 22 goes straight to register 2
    // and ignores the selector; Clause 45 puts 3 into register 13 and 2 into register 14. Method 7
    // is neither and is accessed like Clause 22.
    void mapRegisters_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QStringList>("readSteps");
        QTest::addColumn<QStringList>("writeSteps");
        QTest::newRow("clause 22") << 1 << QStringList{"R2"} << QStringList{"W2=0x0055"};
        QTest::newRow("clause 45") << 2 << QStringList{"W13=0x0003", "W14=0x0002", "W13=0x4003", "R14"}
                                   << QStringList{"W13=0x0003", "W14=0x0002", "W13=0x4003", "W14=0x0055"};
        QTest::newRow("unknown method") << 7 << QStringList{"R2"} << QStringList{"W2=0x0055"};
    }

    void mapRegisters()
    {
        QFETCH(int, method);
        QFETCH(QStringList, readSteps);
        QFETCH(QStringList, writeSteps);
        const Register reg(static_cast<RegisterAccessMethod>(method), 2, 3);
        QVERIFY(await(phy.readMapRegister(reg)).has_value());
        QCOMPARE(steps(device.exchanges()), readSteps);
        // Without this the second list would begin with the steps of the read.
        device.clearExchanges();
        QVERIFY(await(phy.writeMapRegister(reg, 0x55, true)));
        QCOMPARE(steps(device.exchanges()), writeSteps);
    }

    // A negative selector stands for a Clause 22 access, zero or more for a Clause 45 access with
    // that selector. A hit needs the same kind of access as well as the same address.
    void isMapRegister_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("regSelector");
        QTest::addColumn<int>("regAddress");
        QTest::addColumn<int>("selector");
        QTest::addColumn<unsigned>("address");
        QTest::addColumn<bool>("hit");
        QTest::newRow("c22 hit") << 1 << 0 << 2 << -1 << 2u << true;
        QTest::newRow("c22 other negative selector") << 1 << 0 << 2 << -5 << 2u << true;
        QTest::newRow("c22 by clause 45 access") << 1 << 0 << 2 << 0 << 2u << false;
        QTest::newRow("c22 other address") << 1 << 0 << 3 << -1 << 2u << false;
        // 0x10002 cut to 16 bits is 2, the stored address.
        QTest::newRow("c22 address compared in 16 bits") << 1 << 0 << 2 << -1 << 0x10002u << true;
        QTest::newRow("c22 with stored selector") << 1 << 7 << 2 << 7 << 2u << false;
        QTest::newRow("c45 hit") << 2 << 3 << 0x0800 << 3 << 0x0800u << true;
        QTest::newRow("c45 other selector") << 2 << 3 << 0x0800 << 4 << 0x0800u << false;
        QTest::newRow("c45 by clause 22 access") << 2 << 3 << 0x0800 << -1 << 0x0800u << false;
        QTest::newRow("c45 other address") << 2 << 3 << 0x0800 << 3 << 0x0801u << false;
        // Selector 0 is a real Clause 45 selector, so the limit between the two kinds lies below
        // zero.
        QTest::newRow("c45 selector 0") << 2 << 0 << 5 << 0 << 5u << true;
        QTest::newRow("unknown method as c22") << 9 << 3 << 2 << -1 << 2u << true;
        QTest::newRow("unknown method ignores selector") << 9 << 3 << 2 << 3 << 2u << false;
    }

    void isMapRegister()
    {
        QFETCH(int, method);
        QFETCH(int, regSelector);
        QFETCH(int, regAddress);
        QFETCH(int, selector);
        QFETCH(unsigned, address);
        QFETCH(bool, hit);
        // The constructor takes the address before the selector, the reverse of the column order
        // in the table.
        const Register reg(static_cast<RegisterAccessMethod>(method), static_cast<quint16>(regAddress),
                           static_cast<quint16>(regSelector));
        QCOMPARE(PhyConfig::isMapRegister(reg, selector, address), hit);
    }
};

QTEST_GUILESS_MAIN(TestPhyConfigFake)
#include "tst_phyconfig_fake.moc"
