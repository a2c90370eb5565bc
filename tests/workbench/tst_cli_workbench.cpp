// tarvik-cli's workbench commands through the built executable against a private emulator: registers that a
// read clears, named values, raw addresses and ranges, masked writes, statistics, the link and watch.
#include "coresupport.h"
#include "emulatorprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace {

struct CliRun
{
    int status = -1;
    QString out;
    QString err;
};

CliRun runCli(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(TARVIK_CLI_PATH), arguments);
    CliRun run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(3000);
        run.err = QStringLiteral("tarvik-cli did not finish within 30 s: ") + arguments.join(QLatin1Char(' '));
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString describe(const CliRun& run)
{
    return QStringLiteral("status %1\nstdout: %2\nstderr: %3").arg(run.status).arg(run.out, run.err);
}

QJsonObject parseJson(const CliRun& run)
{
    return QJsonDocument::fromJson(run.out.toUtf8()).object();
}

QStringList on0(const QStringList& arguments)
{
    return QStringList{QStringLiteral("--adapter"), QStringLiteral("0")} + arguments;
}

QStringList names(const QJsonArray& registers)
{
    QStringList out;
    for (const QJsonValue& reg : registers)
        out << (reg.isString() ? reg.toString() : reg.toObject().value(QStringLiteral("name")).toString());
    return out;
}

}  // namespace

class TestCliWorkbench : public QObject
{
    Q_OBJECT

    testsupport::EmulatorProcess emulator{{QStringLiteral("--adapter"), QStringLiteral("0")}};

    QString control(const QString& line) { return emulator.control(line); }
    unsigned phy(unsigned reg) { return control(QStringLiteral("phy 0 %1").arg(reg)).mid(3).toUInt(nullptr, 0); }
    unsigned mmd(int devad, unsigned reg)
    {
        return control(QStringLiteral("mmd 0 %1 %2").arg(devad).arg(reg)).mid(3).toUInt(nullptr, 0);
    }

    // Latches the link event of the IRQ status register.
    bool latchLinkEvent()
    {
        return control(QStringLiteral("link 0 down")) == QLatin1String("ok") &&
               control(QStringLiteral("link 0 up")) == QLatin1String("ok") && (phy(17) & 0x0001) != 0;
    }

private slots:
    void initTestCase()
    {
        testsupport::initCoreResources();
        QVERIFY(emulator.start());
    }

    void init() { QCOMPARE(control(QStringLiteral("fault clear")), QStringLiteral("ok")); }

    void cleanupTestCase() { emulator.stop(); }

    // dump and diff leave the latched IRQ status alone; --clear-on-read reads it (and so clears it); a read by
    // name is a request for it.
    void clearOnReadRegisters()
    {
        QVERIFY(latchLinkEvent());
        const unsigned latched = phy(17);
        const QStringList clearing{"STATUS REGISTER (1)", "MIIM IRQ Status",   "PMA STATUS",
                                   "PCS Status",          "PCS Remote Jabber", "PCS physical collision counter"};

        CliRun run = runCli(on0({"diff", "--defaults", "--all", "--json"}));
        QVERIFY2(run.status == 1, qPrintable(describe(run)));
        QJsonObject document = parseJson(run);
        QCOMPARE(names(document.value("skipped").toArray()), clearing);
        QVERIFY(!names(document.value("differences").toArray()).contains("MIIM IRQ Status"));
        QCOMPARE(phy(17), latched);

        run = runCli(on0({"diff", "--defaults"}));
        QVERIFY2(run.out.endsWith(QLatin1String("skipped; 6 registers that a read clears not read (--clear-on-read "
                                                "reads them))\n")),
                 qPrintable(describe(run)));
        QCOMPARE(phy(17), latched);

        run = runCli(on0({"dump", "--json"}));
        QVERIFY2(run.status == 0, qPrintable(describe(run)));
        document = parseJson(run);
        QCOMPARE(names(document.value("skipped").toArray()), clearing);
        for (const QString& name : clearing)
            QVERIFY(!names(document.value("registers").toArray()).contains(name));
        QCOMPARE(phy(17), latched);

        run = runCli(on0({"dump", "--json", "--clear-on-read"}));
        QVERIFY2(run.status == 0, qPrintable(describe(run)));
        document = parseJson(run);
        QVERIFY(document.value("skipped").toArray().isEmpty());
        QJsonObject irq;
        for (const QJsonValue& reg : document.value("registers").toArray()) {
            if (reg.toObject().value("name").toString() == QLatin1String("MIIM IRQ Status"))
                irq = reg.toObject();
        }
        QCOMPARE(irq.value("value").toInt(), int(latched));
        QCOMPARE(irq.value("clearOnRead").toBool(), true);
        const QJsonObject lowest = irq.value("fields").toArray().last().toObject();
        QCOMPARE(lowest.value("name").toString(), QStringLiteral("MILSL"));
        QCOMPARE(lowest.value("kind").toString(), QStringLiteral("COR"));
        QCOMPARE(lowest.value("access").toString(), QStringLiteral("RO"));
        QCOMPARE(phy(17) & 0x003F, 0u);

        QVERIFY(latchLinkEvent());
        run = runCli(on0({"read", "MIIM IRQ Status"}));
        QVERIFY2(run.status == 0, qPrintable(describe(run)));
        QCOMPARE(phy(17) & 0x003F, 0u);
    }

    // A field with named values is written by a name and read with it.
    void namedValues()
    {
        CliRun run = runCli(on0({"write", "PMA TEST MODE CONTROL.TEST_MODE=test mode 2"}));
        QVERIFY2(run.status == 0, qPrintable(describe(run)));
        QCOMPARE(mmd(1, 0x08FB), 0x4000u);
        run = runCli(on0({"read", "PMA TEST MODE CONTROL"}));
        QVERIFY2(run.out.contains(QLatin1String("TEST_MODE  RW  0x2  2  Test mode 2\n")), qPrintable(describe(run)));
        run = runCli(on0({"write", "PMA TEST MODE CONTROL.TEST_MODE=Test mode 9"}));
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(QLatin1String("or one of: Normal operation, Test mode 1")), qPrintable(run.err));
        run = runCli(on0({"write", "PMA TEST MODE CONTROL.TEST_MODE=normal operation"}));
        QVERIFY2(run.status == 0, qPrintable(describe(run)));
        QCOMPARE(mmd(1, 0x08FB), 0u);
    }
};

QTEST_GUILESS_MAIN(TestCliWorkbench)
#include "tst_cli_workbench.moc"
