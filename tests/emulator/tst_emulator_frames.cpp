// The device socket's frame parser and the driver's request handling, fed directly.

#include "core/driver.h"
#include "core/frame.h"

#include <QRandomGenerator>
#include <QTest>

using emu::Driver;
using emu::frame::Parser;

namespace {

// Feeds hand-built request frames to Parser and passes completed ones to Driver in the same
// process, with no socket between them. The helpers nest: buffer lays out the four-word driver
// request that becomes the input part of frameOf. runFrame takes the bytes through parsing,
// beginExchange and execute, and returns the parser state with the driver's outcome. Tests that
// check the plan call the driver steps themselves, beginExchange first, because execute needs the
// plan it returned.
QByteArray u32(quint32 value)
{
    QByteArray bytes(4, '\0');
    emu::frame::writeU32(bytes, 0, value);
    return bytes;
}

// The declared lengths n and m are written as given and not derived from input, so a test can make
// the header disagree with the bytes that follow.
QByteArray frameOf(quint32 code, quint32 n, quint32 m, const QByteArray& input)
{
    return u32(code) + u32(n) + u32(m) + input;
}

// The four words take 16 bytes, so payload starts at offset 16. Answers use the same layout: the
// tests read a status at offset 8 and data from 16.
QByteArray buffer(quint32 kind, quint32 command, quint32 adapter, quint32 argument, const QByteArray& payload = {})
{
    return u32(kind) + u32(command) + u32(adapter) + u32(argument) + payload;
}

// outcome stays default-constructed unless state is Complete, so check state before relying on it.
struct Result
{
    Parser::State state;
    Driver::Outcome outcome;
};

Result runFrame(Driver& driver, const QByteArray& bytes, QRandomGenerator* chunks = nullptr)
{
    Parser parser;
    qsizetype pos = 0;
    // Feeding stops once the parser leaves NeedMore, so later bytes are not passed on. Empty input
    // skips the loop and reports NeedMore.
    while (pos < bytes.size() && parser.state() == Parser::State::NeedMore) {
        // bounded() excludes its upper limit, so random chunks are 1 to 63 bytes long; without a
        // generator everything goes in at once.
        const qsizetype size = chunks ? chunks->bounded(1, 64) : bytes.size();
        // The last chunk is cut to what is left: at pos 60 of 100, a size of 63 feeds 40 bytes,
        // and pos then passes the end and stops the loop.
        parser.feed(bytes.constData() + pos, std::min(size, bytes.size() - pos));
        pos += size;
    }
    Result result{parser.state(), {}};
    if (parser.state() == Parser::State::Complete) {
        // The plan's delay and action are not acted on here; execute runs straight away.
        const Driver::Plan plan = driver.beginExchange(parser.request());
        result.outcome = driver.execute(parser.request(), plan);
    }
    return result;
}

}  // namespace

class EmulatorFramesTest : public QObject
{
    Q_OBJECT

private slots:
    void parserStates_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("state");
        QTest::addColumn<quint32>("error");
        const int needMore = int(Parser::State::NeedMore), complete = int(Parser::State::Complete),
                  invalid = int(Parser::State::Invalid);
        QTest::newRow("nothing") << QByteArray() << needMore << 0u;
        QTest::newRow("half a header") << QByteArray(6, '\0') << needMore << 0u;
        // One byte short of the declared 20.
        QTest::newRow("header, input missing") << frameOf(0x00122400, 20, 4096, QByteArray(19, 'x')) << needMore << 0u;
        QTest::newRow("empty input") << frameOf(0x00122400, 0, 4096, {}) << complete << 0u;
        QTest::newRow("full input") << frameOf(0x00122400, 4096, 4096, QByteArray(4096, 'x')) << complete << 0u;
        QTest::newRow("trailing bytes ignored") << frameOf(0x00122400, 4, 4096, QByteArray(100, 'x')) << complete << 0u;
        // No input follows, yet the state is already Invalid: the header alone decides, without
        // waiting for 4097 bytes.
        QTest::newRow("input too long") << frameOf(0x00122400, 4097, 4096, {}) << invalid << 87u;
        QTest::newRow("output too short") << frameOf(0x00122400, 16, 4095, {}) << invalid << 87u;
        QTest::newRow("output too long") << frameOf(0x00122400, 16, 8192, {}) << invalid << 87u;
        // The code is judged before the lengths, so the error is 1 and not 87 although both
        // lengths are bad too.
        QTest::newRow("unknown code, bad lengths") << frameOf(0x1234, 0xFFFFFFFF, 0, {}) << invalid << 1u;
    }

    void parserStates()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, state);
        QFETCH(quint32, error);
        // Whole, and one byte at a time: the same outcome.
        Parser whole;
        whole.feed(bytes);
        Parser bytewise;
        // Goes on feeding after the parser has finished, so Complete and Invalid must both survive
        // further bytes.
        for (char byte : bytes)
            bytewise.feed(&byte, 1);
        for (const Parser* parser : {&whole, &bytewise}) {
            QCOMPARE(int(parser->state()), state);
            if (state == int(Parser::State::Invalid))
                QCOMPARE(parser->errorCode(), error);
            if (state == int(Parser::State::Complete))
                QCOMPARE(parser->request().input.size(), qsizetype(parser->request().inputLength));
        }
    }

    void responseLayout()
    {
        // The second word is stored as passed: 16 here, although only 10 data bytes are given and
        // the rest is zero padding.
        const QByteArray response = emu::frame::encodeResponse(87, 16, QByteArray(10, 'a'));
        QCOMPARE(response.size(), 8 + 4096);
        QCOMPARE(emu::frame::readU32(response, 0), 87u);
        QCOMPARE(emu::frame::readU32(response, 4), 16u);
        QCOMPARE(response.mid(8, 10), QByteArray(10, 'a'));
        QCOMPARE(response.mid(18), QByteArray(4096 - 10, '\0'));
        QCOMPARE(emu::frame::encodeResponse(0, 0, QByteArray(5000, 'b')).size(), 8 + 4096);
    }

    void textResults()
    {
        Driver driver;
        driver.addAdapter(4, QStringLiteral("Ethernet 6"));
        const auto result =
            runFrame(driver, frameOf(0x00122400, 4096, 4096, buffer(0x00020001, 19, 4, 0).leftJustified(4096, '\0')));
        QCOMPARE(result.outcome.systemError, 0u);
        QCOMPARE(emu::frame::readU32(result.outcome.buffer, 8), 0u);
        QString text;
        // Text starts after the 16-byte header as UTF-16, low byte first, and ends at a zero unit.
        for (qsizetype i = 16; i + 1 < 4096; i += 2) {
            // Without the quint8 casts, a byte of 0x80 or more would be sign-extended where char
            // is signed and would overwrite the high byte.
            const char16_t unit =
                char16_t(quint8(result.outcome.buffer[i]) | quint8(result.outcome.buffer[i + 1]) << 8);
            if (!unit)
                break;
            text += QChar(unit);
        }
        QCOMPARE(text, driver.adapter(4)->driverKey());
        // The count includes the header and the terminating zero unit: 10 characters would give 16
        // + 2 * 11 = 38.
        QCOMPARE(result.outcome.bytesReturned, quint32(16 + 2 * (text.size() + 1)));
    }

    void faultCounts()
    {
        Driver driver;
        driver.addAdapter(0, QStringLiteral("Ethernet 2"));
        const QByteArray request =
            frameOf(0x00122400, 4096, 4096, buffer(0x00020001, 10, 0, 2).leftJustified(4096, '\0'));
        // A count of 2 covers two exchanges, hence 9, 9, 0, 0 below, while the delay set with -1
        // is still there in all four.
        driver.setFault(Driver::FaultKind::Status, 9, 2);
        driver.setFault(Driver::FaultKind::Delay, 700, -1);
        for (quint32 expected : {9u, 9u, 0u, 0u}) {
            Parser parser;
            parser.feed(request);
            const Driver::Plan plan = driver.beginExchange(parser.request());
            QCOMPARE(plan.delayMs, 700);
            QCOMPARE(emu::frame::readU32(driver.execute(parser.request(), plan).buffer, 8), expected);
        }
        // With both armed, Hang wins. The same exchange also uses up the Drop, since the next one
        // is answered.
        driver.setFault(Driver::FaultKind::Drop, 0, 1);
        driver.setFault(Driver::FaultKind::Hang, 0, 1);
        Parser parser;
        parser.feed(request);
        QCOMPARE(driver.beginExchange(parser.request()).action, Driver::Plan::Action::Hang);
        QCOMPARE(driver.beginExchange(parser.request()).action, Driver::Plan::Action::Answer);
        driver.clearFaults();
        QCOMPARE(driver.beginExchange(parser.request()).delayMs, 0);
    }

    // Seeded random input: raw garbage, cut-off and bent requests, random chunking. Nothing may crash, every
    // complete request gets a 4096-byte buffer, and the answer is one the client can interpret.
    void randomInputNeverBreaksTheParserOrTheDriver()
    {
        // The fixed seed lets the same build replay a failing round. Contents and chunk sizes
        // share this generator, so an extra draw changes everything after it.
        QRandomGenerator random(0x7A5u);
        Driver driver([] { return qint64(0); });
        driver.addAdapter(0, QStringLiteral("Ethernet 2"));
        driver.addAdapter(33, QStringLiteral("Ethernet 35"));
        for (int round = 0; round < 4000; ++round) {
            QByteArray bytes;
            switch (round % 4) {
            case 0:  // garbage
                bytes.resize(random.bounded(0, 64));
                for (auto& b : bytes)
                    b = char(random.bounded(256));
                break;
            case 1: {  // a plausible request with random fields
                const quint32 n = quint32(random.bounded(0, 4097));
                QByteArray input =
                    buffer(random.bounded(2) ? 0x00020001 : (random.bounded(2) ? 0x00010002 : random.generate()),
                           quint32(random.bounded(0, 30)), quint32(random.bounded(-2, 100)),
                           quint32(random.bounded(0, 70)), u32(random.generate()));
                // Padding or cutting to n keeps the declared length true: for n = 5 only the first
                // 5 of the 20 bytes remain.
                input = input.leftJustified(n, '\0', true);
                bytes = frameOf(random.bounded(10) ? 0x00122400 : random.generate(), n, 4096, input);
                break;
            }
            case 2: {  // a valid request cut off somewhere
                const QByteArray full =
                    frameOf(0x00122400, 4096, 4096, buffer(0x00020001, 10, 0, 1).leftJustified(4096, '\0'));
                // The cut is at most size - 1, so at least one byte is missing and these rounds
                // never reach the driver.
                bytes = full.left(random.bounded(0, int(full.size())));
                break;
            }
            case 3: {  // random header words, then random bytes
                bytes = u32(random.bounded(2) ? 0x00122400 : random.generate()) + u32(random.generate() % 5000) +
                        u32(random.bounded(2) ? 4096 : random.generate());
                QByteArray tail(random.bounded(0, 300), '\0');
                for (auto& b : tail)
                    b = char(random.bounded(256));
                bytes += tail;
                break;
            }
            }
            const Result result = runFrame(driver, bytes, &random);
            if (result.state == Parser::State::Complete) {
                QCOMPARE(result.outcome.buffer.size(), 4096);
                const quint32 error = result.outcome.systemError;
                QVERIFY2(error == 0 || error == 1 || error == 87, qPrintable(QString::number(error)));
                QVERIFY(result.outcome.bytesReturned <= 4096);
            }
        }
        // The driver still works normally afterwards.
        const Result result =
            runFrame(driver, frameOf(0x00122400, 4096, 4096, buffer(0x00020001, 17, 0, 0).leftJustified(4096, '\0')));
        // The answer is a bit mask in 32-bit words: adapter 0 is bit 0 of the first word (1),
        // adapter 33 is bit 33 - 32 = 1 of the second (2).
        QCOMPARE(emu::frame::readU32(result.outcome.buffer, 16), 1u);
        QCOMPARE(emu::frame::readU32(result.outcome.buffer, 20), 2u);
    }
};

QTEST_GUILESS_MAIN(EmulatorFramesTest)
#include "tst_emulator_frames.moc"
