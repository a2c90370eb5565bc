// Read and Write of a pinned group over a scripted device: a group whose fields lie in two registers,
// and reads or writes that fail on the way. The device's registers show what reached the PHY.

#include "fakedevice.h"

#include "base/await.h"
#include "dongle/adapter.h"
#include "registers/register.h"
#include "registers/registersegment.h"
#include "ui/pinnedgroupbox.h"

#include <QCheckBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

using Reply = FakeDevice::Reply;

namespace {

constexpr unsigned kFirst = 16;   // holds A (bits 3..0) and C (bit 8)
constexpr unsigned kSecond = 17;  // holds B (bit 5)
constexpr std::uint16_t kFirstBefore = 0xF0F0;
constexpr std::uint16_t kSecondBefore = 0x0F0F;
constexpr std::uint32_t kReadPhy = 10;
constexpr std::uint32_t kWritePhy = 11;

RegisterSegment field(quint8 low, quint8 high, const QString& name)
{
    RegisterSegment segment(low, high);
    segment.setName(name);
    segment.setPinGroup(QStringLiteral("Link"));
    return segment;
}

QSharedPointer<Register> c22(quint16 address)
{
    return QSharedPointer<Register>::create(RegisterAccessMethod::Clause22, address, 0);
}

// The PHY register accesses sent, as "R16" (a read, also the read back of a write) and "W16=0x0105".
QStringList accesses(const FakeDevice& device)
{
    QStringList out;
    for (const FakeDevice::Exchange& exchange : device.exchanges()) {
        if (exchange.command() == kReadPhy)
            out << QStringLiteral("R%1").arg(exchange.word(12));
        else if (exchange.command() == kWritePhy && exchange.input.size() >= 18)
            // The value is the request's last two bytes, little-endian.
            out << QStringLiteral("W%1=0x%2")
                       .arg(exchange.word(12))
                       .arg(quint8(exchange.input[16]) | quint8(exchange.input[17]) << 8, 4, 16, QLatin1Char('0'));
    }
    return out;
}

}  // namespace

class TestPinnedAccess : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void groupOverTwoRegisters();
    void failedAccessEndsTheWrite_data();
    void failedAccessEndsTheWrite();
    void failedReadLeavesNotRead();

private:
    // A / B / C: the spin box of the first register's low bits, the check box of the second
    // register's bit 5, the check box of the first register's bit 8 (added after B).
    QSpinBox* a() const { return m_box->findChild<QSpinBox*>(QStringLiteral("pin_Link_A")); }
    QCheckBox* b() const { return m_box->findChild<QCheckBox*>(QStringLiteral("pin_Link_B")); }
    QCheckBox* c() const { return m_box->findChild<QCheckBox*>(QStringLiteral("pin_Link_C")); }
    // Fails the n-th exchange (from 1) of the command on the register with "Access failed".
    void failExchange(std::uint32_t command, unsigned reg, int nth);

    std::unique_ptr<FakeDevice> m_device;
    std::unique_ptr<PinnedGroupBox> m_box;
    std::unique_ptr<QSignalSpy> m_finished;
};

void TestPinnedAccess::init()
{
    m_device = std::make_unique<FakeDevice>();
    QVERIFY(m_device->start());
    m_device->setPhy(0, kFirst, kFirstBefore);
    m_device->setPhy(0, kSecond, kSecondBefore);
    Adapter::get().selectDevice(0);
    // The selection's own calls are done when this one is.
    QVERIFY(await(Adapter::get().getDevices()).has_value());
    m_device->clearExchanges();

    m_box = std::make_unique<PinnedGroupBox>(QStringLiteral("Link"));
    const QSharedPointer<Register> first = c22(kFirst);
    const QSharedPointer<Register> second = c22(kSecond);
    m_box->addField(first, field(0, 3, QStringLiteral("A")));
    m_box->addField(second, field(5, 5, QStringLiteral("B")));
    m_box->addField(first, field(8, 8, QStringLiteral("C")));
    m_finished = std::make_unique<QSignalSpy>(m_box.get(), &PinnedGroupBox::finished);
    QVERIFY(a() && b() && c());
}

void TestPinnedAccess::cleanup()
{
    m_finished.reset();
    m_box.reset();
    Adapter::get().deselectDevice();
    m_device.reset();
}

void TestPinnedAccess::failExchange(std::uint32_t command, unsigned reg, int nth)
{
    auto seen = std::make_shared<int>(0);
    m_device->setOverride([command, reg, nth, seen](const FakeDevice::Exchange& exchange) -> std::optional<Reply> {
        if (exchange.command() != command || exchange.word(12) != reg || ++*seen != nth)
            return std::nullopt;
        return Reply{Reply::Answer, 0, FakeDevice::emptyBuffer(1)};
    });
}

// Each register is read, gets its own fields and keeps its other bits, and is written once; Read
// shows each field from its own register.
void TestPinnedAccess::groupOverTwoRegisters()
{
    a()->setValue(0x5);
    b()->setChecked(true);
    c()->setChecked(true);
    m_box->write();
    QCOMPARE(m_finished->size(), 1);
    QCOMPARE(m_finished->first(), (QVariantList{true, QStringLiteral("Link written")}));
    QCOMPARE(m_device->phy(0, kFirst), 0xF1F5);
    QCOMPARE(m_device->phy(0, kSecond), 0x0F2F);
    QCOMPARE(accesses(*m_device), (QStringList{"R16", "W16=0xf1f5", "R16", "R17", "W17=0x0f2f", "R17"}));

    m_device->setPhy(0, kFirst, 0x010A);
    m_device->setPhy(0, kSecond, 0x0000);
    m_box->read();
    QCOMPARE(m_finished->last(), (QVariantList{true, QStringLiteral("Link read")}));
    QCOMPARE(a()->value(), 0xA);
    QVERIFY(!b()->isChecked());
    QVERIFY(c()->isChecked());
}

void TestPinnedAccess::failedAccessEndsTheWrite_data()
{
    QTest::addColumn<uint>("command");
    QTest::addColumn<uint>("reg");
    QTest::addColumn<std::uint16_t>("firstAfter");
    QTest::addColumn<std::uint16_t>("secondAfter");
    QTest::addColumn<QStringList>("sent");
    // A read that fails writes nothing to that register (not the pinned bits over 0).
    QTest::newRow("first read") << uint(kReadPhy) << kFirst << kFirstBefore << kSecondBefore << QStringList{"R16"};
    // The register before stays written.
    QTest::newRow("second read") << uint(kReadPhy) << kSecond << std::uint16_t(0xF1F5) << kSecondBefore
                                 << QStringList{"R16", "W16=0xf1f5", "R16", "R17"};
    // A write that fails ends the whole write; it is not reported as written.
    QTest::newRow("first write") << uint(kWritePhy) << kFirst << kFirstBefore << kSecondBefore
                                 << QStringList{"R16", "W16=0xf1f5"};
    QTest::newRow("second write") << uint(kWritePhy) << kSecond << std::uint16_t(0xF1F5) << kSecondBefore
                                  << QStringList{"R16", "W16=0xf1f5", "R16", "R17", "W17=0x0f2f"};
}

void TestPinnedAccess::failedAccessEndsTheWrite()
{
    QFETCH(uint, command);
    QFETCH(uint, reg);
    QFETCH(std::uint16_t, firstAfter);
    QFETCH(std::uint16_t, secondAfter);
    QFETCH(QStringList, sent);
    a()->setValue(0x5);
    b()->setChecked(true);
    c()->setChecked(true);
    failExchange(command, reg, 1);
    m_box->write();
    QCOMPARE(m_finished->size(), 1);
    QCOMPARE(m_finished->first(), (QVariantList{false, QStringLiteral("Link write failed")}));
    QCOMPARE(m_device->phy(0, kFirst), firstAfter);
    QCOMPARE(m_device->phy(0, kSecond), secondAfter);
    QCOMPARE(accesses(*m_device), sent);
}

// What the editors showed before is not what the dongle holds: they show "not read", and a write leaves
// their bits as the dongle has them.
void TestPinnedAccess::failedReadLeavesNotRead()
{
    a()->setValue(0x3);
    b()->setChecked(true);
    failExchange(kReadPhy, kSecond, 1);
    m_box->read();
    QCOMPARE(m_finished->size(), 1);
    QCOMPARE(m_finished->first(), (QVariantList{false, QStringLiteral("Link read failed")}));
    for (const PinnedGroupBox::Field& field : m_box->fields()) {
        QVERIFY(m_box->isNotRead(field));
        QVERIFY(!m_box->editorValue(field).has_value());
    }
    QCOMPARE(a()->text(), QStringLiteral("not read"));
    QCOMPARE(b()->checkState(), Qt::PartiallyChecked);
    QCOMPARE(accesses(*m_device), (QStringList{"R16", "R17"}));
}

QTEST_MAIN(TestPinnedAccess)
#include "tst_pinnedaccess.moc"
