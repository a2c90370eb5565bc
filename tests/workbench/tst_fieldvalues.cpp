// Named values and access kinds of bit fields: their texts in a map file, the reader and writer (old maps read
// as before), the built-in map's marks and the registers a whole-map read leaves out.
#include "base/singleton.h"
#include "coresupport.h"
#include "registers/fieldvalues.h"
#include "registers/registerloader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

using RegisterList = QList<QSharedPointer<Register>>;

// Silences the loader's debug lines.
class QuietLog
{
public:
    // The handler is process-wide, so while an object of this class lives, messages of each type
    // are dropped, warnings too. Keep its scope as short as the loader call.
    QuietLog()
    {
        // Qt returns the handler that was in place. It is kept so that the destructor can put it
        // back, and nested objects unwind in the right order.
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    }
    ~QuietLog() { qInstallMessageHandler(previous); }

private:
    QtMessageHandler previous;
};

// Joins the entries as value:name in list order, without sorting, so a comparison also checks the
// order: {0, Off}, {2, Two} gives "0:Off|2:Two".
QString valuesText(const QList<NamedValue>& values)
{
    QStringList parts;
    for (const NamedValue& entry : values)
        parts << QStringLiteral("%1:%2").arg(entry.value).arg(entry.name);
    return parts.join(QLatin1Char('|'));
}

// A map of one register with the given bit elements.
QByteArray oneRegisterMap(const QByteArray& bits)
{
    // The bit elements are spliced in as they stand, so the caller passes well-formed XML whose
    // positions lie within 15 to 0.
    return "<?xml version=\"1.0\"?>\n<device><group name=\"g\"><register access=\"c22\" addr=\"17\" id=\"r\" "
           "name=\"R\" width=\"16\" default=\"0\"><description/><bits>" +
           bits + "</bits></register></group></device>\n";
}

}  // namespace

// Each _data slot supplies the rows for the test of the same name. The loading tests go through
// real files in a temporary directory, which Qt removes with the object, and share one loader
// instance.
class TestFieldValues : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Puts the bytes into a file, since the loader takes a path, and returns the registers it
    // fills in. A failed write gives an empty list, so callers check the size before they index.
    // The same name overwrites the earlier file.
    RegisterList load(const QByteArray& content, const QString& name = QStringLiteral("map.dev"))
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            return {};
        // Closing flushes the buffered bytes. Without it the loader, which opens the path on its
        // own, could see a short file.
        file.close();
        QList<QString> groups;
        RegisterList registers;
        QuietLog quiet;
        Singleton<RegisterLoader>::get().load(path, groups, registers, true);
        return registers;
    }

    // Writes through the loader and returns the bytes on disk. A failed save or an unreadable file
    // gives an empty array, which then fails the caller's comparison.
    QByteArray save(const RegisterList& registers, const QString& name)
    {
        const QString path = dir.filePath(name);
        QuietLog quiet;
        if (!Singleton<RegisterLoader>::get().save(path, registers))
            return {};
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        // Qt Test runs this slot once before the others, and a failed check here keeps them from
        // running.
        testsupport::initCoreResources();
        QVERIFY(dir.isValid());
    }

    void parseNamedValues_data()
    {
        QTest::addColumn<QString>("text");
        // The field's width in bits. A value fits up to 2^bits - 1, so 1 for one bit and 255 for
        // eight.
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("values");  // value:name|...
        QTest::newRow("two") << "0=CSMA/CD;1=PLCA" << 1 << "0:CSMA/CD|1:PLCA";
        QTest::newRow("hexadecimal, sorted, sparse")
            << "0xff=not configured;0=coordinator" << 8 << "0:coordinator|255:not configured";
        QTest::newRow("blanks trimmed") << " 2 =  two ; 3=three " << 2 << "2:two|3:three";
        QTest::newRow("wider than the field left out") << "1=one;2=two" << 1 << "1:one";
        // Each of the first four entries fails in its own way: no number, no equals sign, nothing
        // before the sign, a negative value. The bare "1" does not claim the value, so the later
        // "1=d" is taken.
        QTest::newRow("malformed entries left out") << "x=a;1;=b;-1=c;1=d" << 4 << "1:d";
        QTest::newRow("empty name left out") << "0=;1=one" << 1 << "1:one";
        QTest::newRow("a value twice: the first name") << "1=one;1=uno" << 1 << "1:one";
        // The first equals sign splits the entry, and later ones belong to the name.
        QTest::newRow("a name with = in it") << "1=a=b" << 1 << "1:a=b";
        // 4294967295 is 2^32 - 1, the largest value of a 32-bit field. The limit has to be worked
        // out without overflowing 32 bits.
        QTest::newRow("32-bit field") << "4294967295=all" << 32 << "4294967295:all";
        QTest::newRow("empty") << "" << 16 << "";
    }
    void parseNamedValues()
    {
        QFETCH(QString, text);
        QFETCH(int, bits);
        QFETCH(QString, values);
        QCOMPARE(valuesText(fieldvalues::parseNamedValues(text, bits)), values);
    }

    // What the writer puts into the attribute reads back the same; a ';' cannot end up inside a name.
    void namedValuesTextRoundTrip()
    {
        // Out of order on purpose, with a separator and outer blanks in the names, so the writer
        // must sort, replace and trim.
        const QList<NamedValue> values{{3, QStringLiteral("c;d")}, {1, QStringLiteral(" a ")}};
        const QString text = fieldvalues::namedValuesText(values);
        QCOMPARE(text, QStringLiteral("1=a;3=c,d"));
        // The text is compared with the normalized list because the raw one still has the blanks,
        // the semicolon and the old order. Two bits are just enough for the value 3.
        QCOMPARE(fieldvalues::parseNamedValues(text, 2), normalizedNamedValues(values));
    }

    void effects_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("effect");
        QTest::newRow("SC") << "SC" << int(FieldEffect::SelfClearing);
        QTest::newRow("self-clearing") << "Self-Clearing" << int(FieldEffect::SelfClearing);
        // Lower case here and mixed case in the row above: the texts are matched ignoring case.
        QTest::newRow("COR") << "cor" << int(FieldEffect::ClearOnRead);
        QTest::newRow("clear-on-read") << "clear-on-read" << int(FieldEffect::ClearOnRead);
        QTest::newRow("latched") << "latched" << int(FieldEffect::ClearOnRead);
        QTest::newRow("latched high") << "LH" << int(FieldEffect::ClearOnRead);
        QTest::newRow("latched low") << "LL" << int(FieldEffect::ClearOnRead);
        // An unknown text counts as no effect, the same as a missing attribute.
        QTest::newRow("unknown") << "WO" << int(FieldEffect::None);
        QTest::newRow("missing") << "" << int(FieldEffect::None);
    }
    void effects()
    {
        QFETCH(QString, text);
        QFETCH(int, effect);
        QCOMPARE(int(fieldvalues::parseEffect(text)), effect);
    }

    void accessKinds_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("effect");
        QTest::addColumn<QString>("kind");
        QTest::newRow("read-only") << int(RegisterAccessType::RO) << int(FieldEffect::None) << "RO read-only";
        QTest::newRow("read-write") << int(RegisterAccessType::RW) << int(FieldEffect::None) << "RW read-write";
        QTest::newRow("self-clearing") << int(RegisterAccessType::RW) << int(FieldEffect::SelfClearing)
                                       << "SC self-clearing";
        QTest::newRow("clear-on-read") << int(RegisterAccessType::RO) << int(FieldEffect::ClearOnRead)
                                       << "COR clear-on-read";
    }
    void accessKinds()
    {
        QFETCH(int, type);
        QFETCH(int, effect);
        QFETCH(QString, kind);
        RegisterSegment field(3);
        field.setAccessType(RegisterAccessType(type));
        field.setEffect(FieldEffect(effect));
        // Checks the short text and the long name in one string, both taken from the same kind:
        // "SC" and "self-clearing" give "SC self-clearing".
        QCOMPARE(accessKindText(accessKind(field)) + QLatin1Char(' ') + accessKindName(accessKind(field)), kind);
    }

    // Named values come before the pin options; a name is found ignoring case, and only when its value fits.
    void valueNames()
    {
        // Two bits, so the values 0 to 3 fit. The pin options below go by position: "zero" names 0
        // and "one" names 1.
        RegisterSegment field(1, 0);
        field.setPinOptions({QStringLiteral("zero"), QStringLiteral("one")});
        QCOMPARE(valueName(field, 1), QStringLiteral("one"));
        QCOMPARE(valueOfName(field, u"ONE"), std::optional<quint32>(1));
        // 2 fits the field but has no pin option, so the name is empty.
        QCOMPARE(valueName(field, 2), QString());

        field.setNamedValues({{2, QStringLiteral("Two")}, {0, QStringLiteral("Off")}});
        // The list comes sorted by value and, once there are named values, without the pin
        // options, although valueName still falls back to them. The leading :: is needed because
        // this slot hides the free function of the same name.
        QCOMPARE(::valueNames(field), (QList<QString>{"Off", "Two"}));
        QCOMPARE(valueName(field, 2), QStringLiteral("Two"));
        QCOMPARE(valueName(field, 1), QStringLiteral("one"));  // no named value: the pin option
        QCOMPARE(valueOfName(field, u"two"), std::optional<quint32>(2));
        QCOMPARE(valueOfName(field, u"three"), std::nullopt);

        // A name set for a value the field cannot hold (the field narrowed later) is never chosen.
        field.setRange(0, 0);
        // One bit holds 0 and 1, so the value 2 behind "Two" no longer fits and the lookup finds
        // nothing.
        QCOMPARE(valueOfName(field, u"Two"), std::nullopt);
    }

    // Both attributes are read from a bit element and written back only where a field has them.
    void readAndWrite()
    {
        // The four elements fill all 16 bits. MODE has three bits and holds 0 to 7, so its entry
        // for 9 is dropped on loading.
        const RegisterList registers = load(oneRegisterMap(
            "<bit position=\"15\" signal=\"RST\" access=\"RW\" kind=\"SC\">Reset</bit>"
            "<bit position=\"14..12\" signal=\"MODE\" access=\"RW\" values=\"0=Normal;4=Test 4;9=Too wide\"/>"
            "<bit position=\"11..1\" signal=\"-\" access=\"RO\"/>"
            "<bit position=\"0\" signal=\"EVT\" access=\"RO\" kind=\"latched\"/>"));
        QCOMPARE(registers.size(), 1);
        const QList<RegisterSegment>& fields = registers[0]->getSegments();
        QCOMPARE(fields.size(), 4);
        QCOMPARE(fields[0].getEffect(), FieldEffect::SelfClearing);
        QCOMPARE(fields[0].getDescription(), QStringLiteral("Reset"));
        QCOMPARE(valuesText(fields[1].getNamedValues()), QStringLiteral("0:Normal|4:Test 4"));
        QCOMPARE(fields[2].getEffect(), FieldEffect::None);
        QCOMPARE(fields[3].getEffect(), FieldEffect::ClearOnRead);
        // One clear-on-read field, here EVT, is enough to mark the whole register.
        QVERIFY(readClearsRegister(*registers[0]));

        const QByteArray saved = save(registers, QStringLiteral("saved.dev"));
        QVERIFY(saved.contains("signal=\"RST\" access=\"RW\" kind=\"SC\""));
        QVERIFY(saved.contains("access=\"RW\" values=\"0=Normal;4=Test 4\""));
        // The file said "latched", but the writer uses one spelling for this effect, so COR comes
        // back.
        QVERIFY(saved.contains("signal=\"EVT\" access=\"RO\" kind=\"COR\""));
        // Two kinds (RST and EVT) and one value list (MODE): fields without them get no empty
        // attributes.
        QCOMPARE(saved.count("kind="), 2);
        QCOMPARE(saved.count("values="), 1);

        const RegisterList again = load(saved, QStringLiteral("again.dev"));
        QCOMPARE(again.size(), 1);
        QCOMPARE(again[0]->getSegments(), registers[0]->getSegments());
    }

    // A map without the additions reads as before and is written without them: byte for byte what an older
    // writer wrote.
    void oldMapsUnchanged()
    {
        QFile builtIn(QStringLiteral(":/register_map.dev"));
        QVERIFY(builtIn.open(QIODevice::ReadOnly));
        QByteArray old = builtIn.readAll();
        old.replace(QByteArrayLiteral(" kind=\"SC\""), QByteArray());
        old.replace(QByteArrayLiteral(" kind=\"COR\""), QByteArray());
        const QByteArray values = QByteArrayLiteral(" values=\"");
        // Cuts from the blank before the attribute through its closing quote. With a match at 10
        // and a three-character list, the quote is at 22 and 22 + 1 - 10 = 13 bytes go.
        for (qsizetype at = old.indexOf(values); at >= 0; at = old.indexOf(values))
            old.remove(at, old.indexOf('"', at + values.size()) + 1 - at);
        // Catches marks the replacements above do not match, such as another spelling of a kind.
        QVERIFY(!old.contains("kind=") && !old.contains("values="));

        const RegisterList registers = load(old, QStringLiteral("old.dev"));
        // Tied to the built-in map: adding or removing a register there means changing this count.
        QCOMPARE(registers.size(), 37);
        for (const QSharedPointer<Register>& reg : registers) {
            QVERIFY2(!readClearsRegister(*reg), qPrintable(reg->getName()));
            for (const RegisterSegment& field : reg->getSegments()) {
                QCOMPARE(field.getEffect(), FieldEffect::None);
                QVERIFY(field.getNamedValues().isEmpty());
            }
        }
        // Compares bytes, so the built-in map itself has to keep the writer's layout, including
        // attribute order and white space.
        QCOMPARE(save(registers, QStringLiteral("old-saved.dev")), old);
    }

    // The built-in map marks the latched status bits and the counters that a read clears, and those registers
    // are the ones a whole-map read leaves out unless asked.
    void builtInMap()
    {
        const RegisterList registers = load(
            [] {
                QFile file(QStringLiteral(":/register_map.dev"));
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            }(),
            QStringLiteral("builtin.dev"));
        QStringList clearing;
        for (const QSharedPointer<Register>& reg : registers) {
            if (readClearsRegister(*reg))
                clearing << reg->getName();
        }
        // The names follow the order of the map, so moving one of these registers past another
        // changes this list as well as marking a new one.
        QCOMPARE(clearing, (QStringList{"STATUS REGISTER (1)", "MIIM IRQ Status", "PMA STATUS", "PCS Status",
                                        "PCS Remote Jabber", "PCS physical collision counter"}));

        const RegisterList bulk = bulkReadRegisters(registers, false);
        // The size shows that no other register was left out, and the loop below that none of the
        // clearing ones stayed in.
        QCOMPARE(bulk.size(), registers.size() - clearing.size());
        for (const QSharedPointer<Register>& reg : bulk)
            QVERIFY(!clearing.contains(reg->getName()));
        // Compares shared pointers, so the result must hold the same register objects in the same
        // order, not copies.
        QCOMPARE(bulkReadRegisters(registers, true), registers);

        // Looks a field up by register and field name and returns a copy of the first match. An
        // unknown name gives a default segment, so a renamed field shows up as a failed comparison
        // below.
        const auto field = [&](const QString& reg, const QString& name) {
            for (const QSharedPointer<Register>& r : registers) {
                for (const RegisterSegment& f : r->getSegments()) {
                    if (r->getName() == reg && f.getName() == name)
                        return f;
                }
            }
            return RegisterSegment();
        };
        QCOMPARE(accessKind(field("PLCA Control 0", "RST")), FieldAccessKind::SelfClearing);
        QCOMPARE(valueName(field("PLCA Control 0", "ENA"), 1), QStringLiteral("PLCA"));
        QCOMPARE(valueName(field("PMA TEST MODE CONTROL", "TEST_MODE"), 3), QStringLiteral("Test mode 3"));
        QCOMPARE(valueOfName(field("PMA TEST MODE CONTROL", "TEST_MODE"), u"normal operation"),
                 std::optional<quint32>(0));
    }
};

// Runs with a QCoreApplication, without a GUI, so nothing tested here may need widgets.
QTEST_GUILESS_MAIN(TestFieldValues)
#include "tst_fieldvalues.moc"
