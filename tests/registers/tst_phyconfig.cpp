// PhyConfig over the real Adapter and driver, against the dongle emulator. The emulator's trace
// shows which exchanges were sent; its faults, planted at a chosen exchange, make single steps fail.
#include "dongle/adapter.h"
#include "dongle/phyconfig.h"
#include "emulatorprocess.h"
#include "exchangehook.h"
#include "base/await.h"

#include <QSemaphore>
#include <QTest>

class TestPhyConfig : public QObject
{
    Q_OBJECT

    testsupport::EmulatorProcess emulator;
    PhyConfig& phy = Singleton<PhyConfig>::get();

    // The exchanges since the last "trace clear" as steps: "W13=0x0003" for a write (the driver's
    // read back of the written register belongs to it and is not listed), "R14" for a read.
    QStringList steps() { return emulator.phySteps(true); }

    int exchangeCount()
    {
        return int(emulator.control(QStringLiteral("trace")).mid(2).split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
    }

    unsigned mmd(int devad, unsigned reg)
    {
        return emulator.control(QStringLiteral("mmd 0 %1 %2").arg(devad).arg(reg)).mid(3).toUInt();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(emulator.start());
        Adapter::get().selectDevice(0);
        // The worker runs calls in order: when this one is done, the selection's own calls are too.
        QVERIFY(await(Adapter::get().readRegister(0)).has_value());
    }

    void init()
    {
        QCOMPARE(emulator.control(QStringLiteral("fault clear")), QStringLiteral("ok"));
        QCOMPARE(emulator.control(QStringLiteral("trace clear")), QStringLiteral("ok"));
    }

    void cleanupTestCase()
    {
        Adapter::get().deselectDevice();
        emulator.stop();
    }

    void clause45ReadSequence()
    {
        const std::optional<unsigned> value = await(phy.readRegister45(3, 0x0800));
        QVERIFY(value.has_value());
        QCOMPARE(steps(), (QStringList{"W13=0x0003", "W14=0x0800", "W13=0x4003", "R14"}));
    }

    void clause45ReadsTheMmdRegister()
    {
        // PLCA map identifier and PMA status, as the emulator holds them.
        QCOMPARE(await(phy.readRegister45(31, 0xCA00)), std::optional<unsigned>(mmd(31, 0xCA00)));
        QCOMPARE(await(phy.readRegister45(1, 0x08FA)), std::optional<unsigned>(mmd(1, 0x08FA)));
        QCOMPARE(mmd(31, 0xCA00) >> 8, 0x0Au);
    }

    void clause45WriteSequence()
    {
        QVERIFY(await(phy.writeRegister45(31, 0xCA02, 0x0804, true)));
        QCOMPARE(steps(), (QStringList{"W13=0x001f", "W14=0xca02", "W13=0x401f", "W14=0x0804"}));
        QCOMPARE(mmd(31, 0xCA02), 0x0804u);
        QCOMPARE(await(phy.readRegister45(31, 0xCA02)), std::optional<unsigned>(0x0804));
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

    // A failing step ends the chain: nothing more is sent, the result is the failure value and
    // the reason is the one Adapter stored for that step.
    void failingStep()
    {
        QFETCH(bool, write);
        QFETCH(int, failing);
        // Each completed write is two exchanges (write, read back); the failing step's first
        // exchange gets the fault.
        QString reply;
        ExchangeHook hook(2 * (failing - 1) + 1, ExchangeHook::AtStart,
                          [this, &reply] { reply = emulator.control(QStringLiteral("fault status 1 1")); });

        bool failed = false;
        if (write)
            failed = !await(phy.writeRegister45(3, 0x0800, 0x1234, false));
        else
            failed = !await(phy.readRegister45(3, 0x0800)).has_value();
        QCOMPARE(reply, QStringLiteral("ok"));

        QVERIFY(failed);
        // Each completed write is two exchanges (write, read back); the failing one is the last.
        QCOMPARE(exchangeCount(), 2 * (failing - 1) + 1);
        // A read that fails at one of its selection steps (writes to 13 and 14) is still a read.
        QVERIFY2(phy.getErrorMessage().startsWith(write ? QLatin1String("Unable to write register due to: ")
                                                        : QLatin1String("Unable to read register due to: ")),
                 qPrintable(phy.getErrorMessage()));
    }

    void writeVerifyMismatch_data()
    {
        QTest::addColumn<int>("selector");
        QTest::addColumn<unsigned>("address");
        QTest::addColumn<QString>("message");
        // 3.0x0800 is not implemented: it ignores writes and reads 0.
        QTest::newRow("unimplemented") << 3 << 0x0800u << "Writing value 0x1234 failed. Register value: 0x0";
        // PMA tune 0: only bits 13..8 and 2..0 are writable.
        QTest::newRow("read-only bits") << 30 << 0x8003u << "Writing value 0x1234 failed. Register value: 0x1204";
    }

    void writeVerifyMismatch()
    {
        QFETCH(int, selector);
        QFETCH(unsigned, address);
        QFETCH(QString, message);
        QVERIFY(!await(phy.writeRegister45(unsigned(selector), address, 0x1234, true)));
        QCOMPARE(steps().size(), 4);  // all four steps were sent
        QCOMPARE(phy.getErrorMessage(), message);

        QCOMPARE(emulator.control(QStringLiteral("trace clear")), QStringLiteral("ok"));
        QVERIFY(await(phy.writeRegister45(unsigned(selector), address, 0x1234, false)));  // no verify: success
    }

    void abortInFlight()
    {
        QString reply;
        ExchangeHook hook(3, ExchangeHook::AtStart,
                          [this, &reply] { reply = emulator.control(QStringLiteral("fault hang 1")); });
        QFuture<std::optional<unsigned>> future = phy.readRegister45(3, 0x0800);
        QTRY_COMPARE(exchangeCount(), 3);  // step 1 (write, read back) and the hanging step 2
        QCOMPARE(reply, QStringLiteral("ok"));
        Adapter::get().abort();
        QVERIFY(!await(future).has_value());
        QCOMPARE(exchangeCount(), 3);
        QCOMPARE(phy.getErrorMessage(), QStringLiteral("Unable to read register due to: Command was aborted"));
    }

    // A step that ends as aborted, wherever the abort lands, is a failure and ends the access.
    void abortedStepIsFailure_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<int>("exchanges");
        QTest::newRow("read, between two exchanges") << false << false << 1;
        QTest::newRow("write, between two exchanges") << true << false << 1;
        QTest::newRow("read, queued") << false << true << 1;
        QTest::newRow("write, queued") << true << true << 1;
    }

    void abortedStepIsFailure()
    {
        QFETCH(bool, write);
        QFETCH(bool, queued);
        QFETCH(int, exchanges);
        Adapter& adapter = Adapter::get();
        auto between = std::make_shared<QSemaphore>();
        auto resume = std::make_shared<QSemaphore>();
        std::unique_ptr<ExchangeHook> hook;
        QFuture<std::optional<unsigned>> blocker;
        if (queued) {
            // A call hangs in the driver; the access waits behind it.
            QCOMPARE(emulator.control(QStringLiteral("fault hang 1")), QStringLiteral("ok"));
            blocker = adapter.readRegister(2);
            QTRY_COMPARE(exchangeCount(), 1);
        } else {
            hook = std::make_unique<ExchangeHook>(1, ExchangeHook::AtEnd, [between, resume] {
                between->release();
                resume->tryAcquire(1, 5000);
            });
        }
        QFuture<bool> writing;
        QFuture<std::optional<unsigned>> reading;
        if (write)
            writing = phy.writeRegister45(31, 0xCA02, 0x0804, true);
        else
            reading = phy.readRegister45(31, 0xCA00);
        if (!queued)
            QVERIFY2(between->tryAcquire(1, 5000), "the access did not get past its first exchange");
        adapter.abort();
        resume->release();
        if (write)
            QCOMPARE(await(writing), false);
        else
            QCOMPARE(await(reading), std::nullopt);
        if (queued)
            QCOMPARE(await(blocker), std::nullopt);
        QCOMPARE(exchangeCount(), exchanges);
        QCOMPARE(phy.getErrorMessage(), write ? QStringLiteral("Unable to write register due to: Command was aborted")
                                              : QStringLiteral("Unable to read register due to: Command was aborted"));
        hook.reset();
        QVERIFY(await(phy.readRegister45(31, 0xCA00)).has_value());
    }

    // Two Clause 45 accesses started together (no await in between) each reach their own
    // register: the four steps of one access are never split by the other's.
    void concurrentAccessesStayWhole()
    {
        QFuture<std::optional<unsigned>> first = phy.readRegister45(31, 0xCA00);
        QFuture<bool> second = phy.writeRegister45(31, 0xCA02, 0x0805, true);
        QFuture<std::optional<unsigned>> third = phy.readRegister45(1, 0x08FA);
        QCOMPARE(await(first), std::optional<unsigned>(mmd(31, 0xCA00)));
        QVERIFY(await(second));
        QCOMPARE(await(third), std::optional<unsigned>(mmd(1, 0x08FA)));
        QCOMPARE(mmd(31, 0xCA02), 0x0805u);
        QCOMPARE(steps(), (QStringList{"W13=0x001f", "W14=0xca00", "W13=0x401f", "R14",         //
                                       "W13=0x001f", "W14=0xca02", "W13=0x401f", "W14=0x0805",  //
                                       "W13=0x0001", "W14=0x08fa", "W13=0x4001", "R14"}));
    }

    void mapRegisters_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QStringList>("readSteps");
        QTest::addColumn<QStringList>("writeSteps");
        QTest::newRow("clause 22") << 1 << QStringList{"R17"} << QStringList{"W17=0x0000"};
        QTest::newRow("clause 45") << 2 << QStringList{"W13=0x001f", "W14=0x0011", "W13=0x401f", "R14"}
                                   << QStringList{"W13=0x001f", "W14=0x0011", "W13=0x401f", "W14=0x0000"};
        QTest::newRow("unknown method") << 7 << QStringList{"R17"} << QStringList{"W17=0x0000"};
    }

    void mapRegisters()
    {
        QFETCH(int, method);
        QFETCH(QStringList, readSteps);
        QFETCH(QStringList, writeSteps);
        const Register reg(static_cast<RegisterAccessMethod>(method), 17, 31);
        QVERIFY(await(phy.readMapRegister(reg)).has_value());
        QCOMPARE(steps(), readSteps);
        QCOMPARE(emulator.control(QStringLiteral("trace clear")), QStringLiteral("ok"));
        QVERIFY(await(phy.writeMapRegister(reg, 0, false)));
        QCOMPARE(steps(), writeSteps);
    }

    // A map register whose selector does not fit the MMD field (0x401F would select MMD 31's data
    // function and make the read a write of PLCA Control 1) is refused: nothing is sent.
    void outOfRangeMapRegisterIsNotSent_data()
    {
        QTest::addColumn<bool>("write");
        QTest::newRow("read") << false;
        QTest::newRow("write") << true;
    }

    void outOfRangeMapRegisterIsNotSent()
    {
        QFETCH(bool, write);
        const unsigned plcaControl1 = mmd(31, 0xCA01);
        const Register reg(RegisterAccessMethod::Clause45, 5, 0x401F);
        if (write)
            QVERIFY(!await(phy.writeMapRegister(reg, 5, false)));
        else
            QVERIFY(!await(phy.readMapRegister(reg)).has_value());
        QCOMPARE(exchangeCount(), 0);
        QCOMPARE(phy.getErrorMessage(), (write ? QStringLiteral("Unable to write register due to: ")
                                               : QStringLiteral("Unable to read register due to: ")) +
                                            "MMD 16415 is out of range (0 to 31)");
        QCOMPARE(mmd(31, 0xCA01), plcaControl1);
    }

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
        QTest::newRow("c22 other address") << 1 << 0 << 2 << -1 << 3u << false;
        QTest::newRow("c22 address compared in 16 bits") << 1 << 0 << 2 << -1 << 0x10002u << true;
        QTest::newRow("c22 with stored selector") << 1 << 7 << 2 << 7 << 2u << false;
        QTest::newRow("c45 hit") << 2 << 3 << 0x0800 << 3 << 0x0800u << true;
        QTest::newRow("c45 other selector") << 2 << 3 << 0x0800 << 4 << 0x0800u << false;
        QTest::newRow("c45 by clause 22 access") << 2 << 3 << 0x0800 << -1 << 0x0800u << false;
        QTest::newRow("c45 other address") << 2 << 3 << 0x0800 << 3 << 0x0801u << false;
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
        const Register reg(static_cast<RegisterAccessMethod>(method), static_cast<quint16>(regAddress),
                           static_cast<quint16>(regSelector));
        QCOMPARE(PhyConfig::isMapRegister(reg, selector, address), hit);
    }
};

QTEST_GUILESS_MAIN(TestPhyConfig)
#include "tst_phyconfig.moc"
