// The register editor's register by address: an address the map does not describe becomes an unnamed 16-bit
// register that loads and saves; one the map describes is the map's register; other text is refused.
#include "base/await.h"
#include "dongle/adapter.h"
#include "emulatorprocess.h"
#include "regedit/regeditwidget.h"
#include "settings/config.h"
#include "testsupport.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

class TestRawAddress : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    testsupport::EmulatorProcess emulator{{QStringLiteral("--adapter"), QStringLiteral("0")}};

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir::setCurrent(dir.path()));
        testsupport::initResources();
        Configuration::get().load();
        QVERIFY(emulator.start());
        Adapter::get().selectDevice(0, false);
        QVERIFY(await(Adapter::get().readRegister(0)).has_value());
    }

    void cleanupTestCase()
    {
        Adapter::get().deselectDevice();
        emulator.stop();
    }

    void registerByAddress()
    {
        RegEditWidget editor;
        const qsizetype mapped = editor.getRegisters().size();
        QVERIFY(editor.findChild<QPushButton*>(QStringLiteral("btn_address")));

        QString error;
        QVERIFY(!editor.showAddress(QStringLiteral("c22:40"), &error));
        QCOMPARE(error,
                 QStringLiteral("Malformed register \"c22:40\": the Clause 22 address must be a number from 0 to 31"));
        QVERIFY(!editor.showAddress(QStringLiteral("PLCA Control 1"), &error));
        QCOMPARE(editor.getRegisters().size(), mapped);

        // In the map: its register, nothing added.
        const QSharedPointer<Register> known = editor.showAddress(QStringLiteral("c45:31:0xCA02"));
        QVERIFY(known);
        QCOMPARE(known->getName(), QStringLiteral("PLCA Control 1"));
        QCOMPARE(editor.getRegisters().size(), mapped);

        // Not in the map: an unnamed 16-bit register of that address, selected, read and written as any other.
        const QSharedPointer<Register> raw = editor.showAddress(QStringLiteral("c45:0x1:18"));
        QVERIFY(raw);
        QCOMPARE(raw->getName(), QStringLiteral("c45:1:0x0012"));
        QCOMPARE(raw->getGroup(), QStringLiteral("Raw addresses"));
        QCOMPARE(raw->getWidth(), quint16(16));
        QCOMPARE(raw->getSelector(), quint16(1));
        QCOMPARE(raw->getAddress(), quint16(0x12));
        QCOMPARE(editor.getRegisters().size(), mapped + 1);
        QCOMPARE(editor.getSelectedRegister(), raw);
        QVERIFY(await(readRegister(raw)));
        QCOMPARE(QStringLiteral("ok %1").arg(regVal(raw)), emulator.control(QStringLiteral("mmd 0 1 18")));

        const QSharedPointer<Register> writable = editor.showAddress(QStringLiteral("c45:30:0x12"));
        QVERIFY(writable);
        setRegVal(writable, 0x0042);
        QVERIFY(await(writeRegister(writable)));
        QCOMPARE(emulator.control(QStringLiteral("mmd 0 30 18")), QStringLiteral("ok 66"));

        const QSharedPointer<Register> c22 = editor.showAddress(QStringLiteral("c22:20"));
        QVERIFY(c22);
        QCOMPARE(accessSelector(*c22), -1);
        QCOMPARE(editor.getRegisters().size(), mapped + 3);
    }
};

QTEST_MAIN(TestRawAddress)
#include "tst_rawaddress.moc"
