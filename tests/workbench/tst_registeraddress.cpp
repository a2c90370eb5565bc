// Raw register addresses, ranges and masked writes as typed, and the names of the statistics counters.
#include "dongle/adapter.h"
#include "dongle/statisticscounters.h"
#include "registers/registeraddress.h"

#include <QSet>
#include <QTest>

// Checks the text parsers for register addresses, ranges and masked writes, and the lookup between
// counter indexes and names, without a dongle or emulator. Each parser has a data function whose
// rows pair the typed text with one expected string: a canonical rendering if the text is
// accepted, the exact error message if it is refused. The matching test function parses the row's
// text and compares whichever of the two came out. The rows share no state, so they can run alone
// or in any order.
class TestRegisterAddress : public QObject
{
    Q_OBJECT

private slots:
    // The error wording is part of what is tested, so a changed message in the parser needs a
    // change here too. The column names must match the names fetched in addresses().
    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed");  // RegisterAddress::text(), or the error
        QTest::newRow("c22 decimal") << "c22:20"
                                     << "c22:20";
        QTest::newRow("c22 hexadecimal") << "c22:0x1f"
                                         << "c22:31";
        // Prefix and hexadecimal marker are accepted in either case, but text() gives one form: a
        // lower-case prefix and, for Clause 22, a decimal address.
        QTest::newRow("c22 upper case") << "C22:0X1F"
                                        << "c22:31";
        QTest::newRow("c45") << "c45:31:0xCA10"
                             << "c45:31:0xca10";
        // 51728 is 0xca10, so this row and the one before must give the same text: the MMD in
        // decimal, the address in hexadecimal.
        QTest::newRow("c45 decimal MMD in hex") << "c45:0x1f:51728"
                                                << "c45:31:0xca10";
        QTest::newRow("c45 last address") << "c45:0:0xffff"
                                          << "c45:0:0xffff";
        QTest::newRow("c22 beyond 31") << "c22:32"
                                       << "Malformed register \"c22:32\": the Clause 22 address must be a number "
                                          "from 0 to 31";
        QTest::newRow("c22 with an MMD") << "c22:1:2"
                                         << "Malformed register \"c22:1:2\": expected c22:ADDR";
        QTest::newRow("c45 without MMD") << "c45:2048"
                                         << "Malformed register \"c45:2048\": expected c45:MMD:ADDR";
        QTest::newRow("MMD 32") << "c45:32:1"
                                << "Malformed register \"c45:32:1\": the MMD must be a number from 0 to 31";
        QTest::newRow("c45 address too large")
            << "c45:1:0x10000"
            << "Malformed register \"c45:1:0x10000\": the address must be a number from 0 to 0xffff";
        QTest::newRow("negative") << "c22:-1"
                                  << "Malformed register \"c22:-1\": the Clause 22 address must be a number from 0 "
                                     "to 31";
        // Number conversion in Qt tolerates surrounding blanks, so the parser has to refuse " 1"
        // by itself.
        QTest::newRow("blank inside") << "c22: 1"
                                      << "Malformed register \"c22: 1\": the Clause 22 address must be a number from "
                                         "0 to 31";
        QTest::newRow("a range is not one address")
            << "c22:0-3"
            << "Malformed register \"c22:0-3\": the Clause 22 address must be a number from 0 to 31";
        QTest::newRow("no prefix") << "20"
                                   << "Malformed register \"20\": expected c22:ADDR or c45:MMD:ADDR";
    }
    void addresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        QString error;
        const std::optional<RegisterAddress> address = registeraddress::parse(text, &error);
        QCOMPARE(address ? address->text() : error, parsed);
        // The prefix alone decides here: malformed text such as "c22:32" still counts as address
        // text, and only the row without a prefix does not. A new row without a prefix must also
        // begin with "20", or this condition must change.
        QCOMPARE(registeraddress::isAddressText(text), !text.startsWith(QLatin1String("20")));
    }

    void ranges_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed");  // first text, count; or the error
        QTest::newRow("whole Clause 22") << "c22:0-31"
                                         << "c22:0 32";
        QTest::newRow("hexadecimal ends") << "c22:0x10-0x1f"
                                          << "c22:16 16";
        QTest::newRow("c45") << "c45:31:0xCA00-0xCA05"
                             << "c45:31:0xca00 6";
        QTest::newRow("one register") << "c45:31:0xca02"
                                      << "c45:31:0xca02 1";
        QTest::newRow("same ends") << "c22:5-5"
                                   << "c22:5 1";
        // Both ends count, so 0 to 0xffff is 65536 registers, one more than 16 bits can hold. A
        // count kept in a quint16 would wrap to 0.
        QTest::newRow("every Clause 45 address") << "c45:1:0-0xffff"
                                                 << "c45:1:0x0000 65536";
        QTest::newRow("downwards") << "c22:5-4"
                                   << "Malformed register \"c22:5-4\": the range must run upwards (FIRST-LAST)";
        QTest::newRow("end beyond 31") << "c22:0-32"
                                       << "Malformed register \"c22:0-32\": the Clause 22 address must be a number "
                                          "from 0 to 31";
        QTest::newRow("open end") << "c22:3-"
                                  << "Malformed register \"c22:3-\": the Clause 22 address must be a number from 0 "
                                     "to 31";
        // Wherever the text is split, one side keeps a dash ("1-2" or "2-3") and fails as a
        // number, hence the address message and not one about the range.
        QTest::newRow("two dashes") << "c22:1-2-3"
                                    << "Malformed register \"c22:1-2-3\": the Clause 22 address must be a number from "
                                       "0 to 31";
        QTest::newRow("a range of MMDs") << "c45:1-3:0"
                                         << "Malformed register \"c45:1-3:0\": the MMD must be a number from 0 to 31";
    }
    void ranges()
    {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        QString error;
        const std::optional<RegisterAddressRange> range = registeraddress::parseRange(text, &error);
        // The count is last minus first plus one: 0x10 to 0x1f gives 16. Refused text takes the
        // error branch and skips the expansion below.
        QCOMPARE(range ? QStringLiteral("%1 %2").arg(range->first.text()).arg(range->count()) : error, parsed);
        if (range) {
            // The expanded list must agree with the range at both ends. The last end is a bare
            // address, so the kind and MMD of the last entry are compared with those of the first.
            const QList<RegisterAddress> all = range->addresses();
            QCOMPARE(all.size(), range->count());
            QCOMPARE(all.first(), range->first);
            QCOMPARE(all.last().address, range->last);
            QCOMPARE(all.last().clause45, range->first.clause45);
            QCOMPARE(all.last().mmd, range->first.mmd);
        }
    }

    void maskedWrites_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed");  // "ADDRESS VALUE MASK" in hexadecimal, or the error
        QTest::newRow("masked") << "c22:20=0x0040/0x00C0"
                                << "c22:20 40 c0";
        QTest::newRow("decimal") << "c22:20=64/192"
                                 << "c22:20 40 c0";
        // Leaving out the mask means 0xffff, a write of the whole register, whereas an explicit
        // mask of 0 is accepted and selects no bit.
        QTest::newRow("no mask: every bit") << "c45:31:0xca02=0x0805"
                                            << "c45:31:0xca02 805 ffff";
        QTest::newRow("zero mask") << "c22:20=0/0"
                                   << "c22:20 0 0";
        // 0x0140 is 0x0100 plus 0x0040, and 0x0100 is not in the mask 0x00c0. Such a write is
        // refused and not cut down to the mask.
        QTest::newRow("value outside the mask")
            << "c22:20=0x0140/0x00C0"
            << "Malformed write \"c22:20=0x0140/0x00C0\": the value 0x0140 has bits outside the mask 0x00c0";
        QTest::newRow("value too wide") << "c22:20=0x10000"
                                        << "Malformed write \"c22:20=0x10000\": VALUE and MASK must be numbers from 0 "
                                           "to 0xffff";
        // Cut to 16 bits this mask would be 1 and the write would look valid, so the range must be
        // checked before narrowing.
        QTest::newRow("mask too wide") << "c22:20=1/0x10001"
                                       << "Malformed write \"c22:20=1/0x10001\": VALUE and MASK must be numbers from 0 "
                                          "to 0xffff";
        QTest::newRow("no value") << "c22:20="
                                  << "Malformed write \"c22:20=\": VALUE and MASK must be numbers from 0 to 0xffff";
        QTest::newRow("no equals") << "c22:20"
                                   << "Malformed write \"c22:20\": expected ADDRESS=VALUE[/MASK]";
        // The address error passes through unchanged: it speaks of a register and quotes only the
        // part before the equals sign.
        QTest::newRow("bad address") << "c22:40=1"
                                     << "Malformed register \"c22:40\": the Clause 22 address must be "
                                        "a number from 0 to 31";
    }
    void maskedWrites()
    {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        QString error;
        const std::optional<MaskedWrite> write = registeraddress::parseMaskedWrite(text, &error);
        // Value and mask are printed in base 16 without prefix or padding, so 0x0040/0x00C0
        // appears as "40 c0".
        QCOMPARE(
            write
                ? QStringLiteral("%1 %2 %3").arg(write->target.text()).arg(write->value, 0, 16).arg(write->mask, 0, 16)
                : error,
            parsed);
    }

    void counterNames()
    {
        QSet<QString> keys;
        for (int i = 0; i < Adapter::Statistics::kCounterCount; ++i) {
            const QString key = statisticscounters::key(i);
            QVERIFY(!key.isEmpty() && !statisticscounters::label(i).isEmpty());
            keys << key;
            // Looking up the upper-case key must lead back to the same index, so names are matched
            // without regard to case.
            QCOMPARE(statisticscounters::indexOf(key.toUpper()), std::optional<int>(i));
        }
        // A set drops duplicates, so its size reaches the counter count only if the keys are
        // distinct.
        QCOMPARE(keys.size(), Adapter::Statistics::kCounterCount);
        QCOMPARE(statisticscounters::key(0), QStringLiteral("txGoodFrames"));
        QCOMPARE(statisticscounters::key(10), QStringLiteral("rxGoodFrames"));
        // The count itself is the first index out of range and yields an empty key. A mere
        // beginning of a name, as in the next check, finds nothing.
        QCOMPARE(statisticscounters::key(Adapter::Statistics::kCounterCount), QString());
        QCOMPARE(statisticscounters::indexOf(u"rxGood"), std::nullopt);
    }
};

// Nothing here needs widgets, so the test runs on a QCoreApplication and needs no display
// platform.
QTEST_GUILESS_MAIN(TestRegisterAddress)
#include "tst_registeraddress.moc"
