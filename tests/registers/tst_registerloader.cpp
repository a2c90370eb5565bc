/*
 * Checks how RegisterLoader reads and writes register maps by comparing registers, groups, log
 * lines and error texts with literal expectations. Most tests wrap a fragment of XML with
 * inDevice(), store it in a numbered file of one temporary folder with writeFile(), and load it
 * through loadText() or the loader itself. A slot ending in _data() fills the table for the slot
 * of the same name, which Qt Test then runs once per row. Many tests share the Singleton loader,
 * while those about pipes and shared copies build loaders of their own. Log lines are part of what
 * is tested: QTest::ignoreMessage() has to come before the call that logs, and an announced line
 * that does not arrive fails the test.
 */
#include "base/singleton.h"
#include "registers/registerloader.h"
#include "coresupport.h"
#include "logcapture.h"
#include "hostilemaps.h"
#include "registerchecks.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include "logcapture.h"

#include <memory>
#include <thread>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

using registerchecks::coversEveryBitOnce;
using registerchecks::layout;

using RegisterList = QList<QSharedPointer<Register>>;

// The layout() text of a 16-bit register made up of single bits, highest bit first. A field of
// several bits would show as a range such as 15..8 instead, so a one-bit field cannot be told from
// a default bit by this text.
const QString kSingles = QStringLiteral("15,14,13,12,11,10,9,8,7,6,5,4,3,2,1,0");

// Swallows the loader's debug lines while a test floods it with input.
class QuietLog
{
public:
    // Qt keeps one message handler for the whole process, so this silences other threads too. It
    // also displaces the handler of Qt Test, so lines announced with QTest::ignoreMessage() are
    // not counted as seen while the object lives.
    QuietLog()
    {
        // The lambda captures nothing, so it converts to the plain function pointer that Qt
        // expects.
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    }
    // Puts back what the constructor found. Objects that change the handler therefore have to end
    // in the reverse order of their creation, or an older handler is put back too early.
    ~QuietLog() { qInstallMessageHandler(previous); }

private:
    QtMessageHandler previous;
};

#ifdef Q_OS_LINUX
// Makes permission bits apply to the calling thread while it lives, also when the tests run as
// root: it drops the capabilities that let root ignore them from the thread's effective set.
class PermissionBitsApply
{
public:
    // If the capabilities cannot be read or lowered, m_lowered stays false and the thread runs on
    // unchanged. The constructor reports nothing, so a test has to find out by itself whether
    // permission bits apply, as saveIntoReadOnlyFolder() does with a probe file.
    PermissionBitsApply()
    {
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        // Version 3 of the interface splits the capability sets over two 32-bit structures. Both
        // have to be passed back, even though just the first one changes.
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        // The two capabilities have the numbers 1 and 2, so the mask cleared here is 0x6 and lies
        // in the first structure, which holds the numbers 0 to 31.
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        // Just the effective set is lowered. The permitted set keeps both capabilities, and that
        // is what allows the destructor to raise them again.
        m_lowered = syscall(SYS_capset, &m_header, lowered) == 0;
    }
    // Has to run on the thread that built the object, because the system call changes the
    // capabilities of the calling thread.
    ~PermissionBitsApply()
    {
        if (m_lowered)
            syscall(SYS_capset, &m_header, m_saved);
    }
    // A copy would restore the saved sets a second time, possibly while the first object still
    // needs them lowered.
    PermissionBitsApply(const PermissionBitsApply&) = delete;
    PermissionBitsApply& operator=(const PermissionBitsApply&) = delete;

private:
    // A pid of 0 addresses the calling thread. The version tells the kernel to expect two data
    // structures, which is why the arrays have two elements.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    // True once the lowered sets are in force. The destructor checks it so that it does not write
    // back sets that were not read or not changed.
    bool m_lowered = false;
};
#endif

}  // namespace

// Qt Test runs the private slots in the order of their declaration on this one object. The
// temporary folder and the file counter therefore last through the whole run, and the folder is
// removed with its contents when the object is destroyed.
class TestRegisterLoader : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Number of the last file written. It is raised before use, so the first file is map1.dev.
    // mutatedInput() reads it back to find the file that its latest writeFile() call made.
    int fileCounter = 0;

    // Writes the bytes as they are and returns the path. The local QFile closes on return, which
    // flushes the content before a loader opens the file.
    QString writeFile(const QByteArray& content)
    {
        // A new number for each call keeps one row's file from replacing another's, so a path
        // stays usable for the rest of the run.
        const QString path = dir.filePath(QStringLiteral("map%1.dev").arg(++fileCounter));
        QFile file(path);
        // QVERIFY returns without a value and cannot be used in a function that returns a path.
        // Ending the process also avoids a later failure that would seem to come from the loader.
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write test file");
        file.write(content);
        return path;
    }

    // Loads `content` (keeping internal registers unless told otherwise), expecting success.
    RegisterList loadText(const QByteArray& content, QList<QString>* groupsOut = nullptr, bool keepInternal = true)
    {
        // Fresh lists for each call: load() appends to what it is given, so leftovers would show
        // up in the counts that the callers compare.
        QList<QString> groups;
        RegisterList registers;
        const bool ok = Singleton<RegisterLoader>::get().load(writeFile(content), groups, registers, keepInternal);
        // Just a warning, for the same reason as in writeFile(). The caller notices a failed load
        // by the number of registers it gets.
        if (!ok)
            qWarning("load returned false");
        // Replaces the caller's list rather than adding to it, so one variable can serve several
        // calls.
        if (groupsOut)
            *groupsOut = groups;
        return registers;
    }

    // Puts the body into a single group named "g", so registers that are read from it report that
    // group.
    static QByteArray inDevice(const QByteArray& body)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<device><group name=\"g\">" + body + "</group></device>\n";
    }

private slots:
    // Qt Test runs this slot first and skips the other tests when it fails, so they can rely on
    // the folder being there.
    void initTestCase() { QVERIFY(dir.isValid()); }

    // The method column holds the number behind the access method: 1 for c22 and 2 for c45. Rows
    // with kept set to false end with three zeros that are not compared, since there is no
    // register to ask.
    void registerAttributes_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("selector");
        QTest::addColumn<int>("address");

        QTest::newRow("plain c22") << QByteArray(R"(<register access="c22" addr="2"/>)") << true << 1 << 0 << 2;
        QTest::newRow("c45 with selector")
            << QByteArray(R"(<register access="c45" addr="2048" selector="3"/>)") << true << 2 << 3 << 0x800;
        // mmd does the work of two attributes: it sets the selector to 30 and switches the
        // register to Clause 45.
        QTest::newRow("mmd alone") << QByteArray(R"(<register mmd="30" addr="1"/>)") << true << 2 << 30 << 1;
        // Attributes take effect in the order they are written. mmd first sets Clause 45 and
        // selector 30, then access sets the method back to 1, while the selector stays at 30.
        QTest::newRow("mmd then c22") << QByteArray(R"(<register mmd="30" access="c22" addr="1"/>)") << true << 1 << 30
                                      << 1;
        // The same two attributes the other way round: mmd comes last, so its switch to Clause 45
        // stands and the method is 2.
        QTest::newRow("c22 then mmd") << QByteArray(R"(<register access="c22" mmd="30" addr="1"/>)") << true << 2 << 30
                                      << 1;
        // selector replaces the 30 that mmd set but leaves the method alone. The address is not
        // given and reads as 0.
        QTest::newRow("later selector wins")
            << QByteArray(R"(<register mmd="30" selector="7"/>)") << true << 2 << 7 << 0;
        // The value of access is compared with its case, so C45 is unknown and the register is
        // dropped. Attribute names are treated differently, as the next row shows.
        QTest::newRow("C45 in capitals") << QByteArray(R"(<register access="C45" addr="1"/>)") << false << 0 << 0 << 0;
        QTest::newRow("ACCESS attribute")
            << QByteArray(R"(<register ACCESS="c45" Addr="5" SELECTOR="1"/>)") << true << 2 << 1 << 5;
        QTest::newRow("empty access") << QByteArray(R"(<register access="" addr="1"/>)") << false << 0 << 0 << 0;
        // The attribute drops the register although its value is "false": its presence counts
        // here, not what it says.
        QTest::newRow("mapped") << QByteArray(R"(<register access="c22" mapped="false" addr="1"/>)") << false << 0 << 0
                                << 0;
        // Element names are matched without regard to case, like the attribute names of a
        // register.
        QTest::newRow("upper case element")
            << QByteArray(R"(<REGISTER access="c22" addr="9"></REGISTER>)") << true << 1 << 0 << 9;
        // Text that is not a plain decimal number reads as 0 instead of dropping the register. The
        // same holds for the hexadecimal form in the next row.
        QTest::newRow("negative address") << QByteArray(R"(<register addr="-1"/>)") << true << 1 << 0 << 0;
        QTest::newRow("hex address") << QByteArray(R"(<register addr="0x10"/>)") << true << 1 << 0 << 0;
        // Both numbers sit on the upper end of their range, 0 to 31 and 0 to 65535, so a check
        // that is off by one would drop this register.
        QTest::newRow("largest MMD and address")
            << QByteArray(R"(<register access="c45" selector="31" addr="65535"/>)") << true << 2 << 31 << 65535;
        // A Clause 22 register never sends its selector.
        QTest::newRow("c22 with a selector beyond 31")
            << QByteArray(R"(<register access="c22" selector="40" addr="1"/>)") << true << 1 << 40 << 1;
    }

    // A register whose address or MMD does not fit would be reached through another register (the
    // MMD 0x401F turns a read into a write of MMD 31's register): it is left out with a warning
    // naming it and the file, checked on the numbers as written; the registers around it load.
    void outOfRangeRegisterIsLeftOut_data()
    {
        // The attributes go into the register between two valid ones. The reason is the end of the
        // expected warning, with the number as it was written in the map.
        QTest::addColumn<QByteArray>("attributes");
        QTest::addColumn<QString>("reason");
        // 16415 is 0x401F, whose low five bits are 31. Cutting it to five bits would turn it into
        // a valid MMD, so the check has to see the whole number.
        QTest::newRow("selector 0x401F") << QByteArray(R"(access="c45" selector="16415" addr="5")")
                                         << "MMD 16415 is out of range (0 to 31)";
        QTest::newRow("mmd 32") << QByteArray(R"(mmd="32" addr="5")") << "MMD 32 is out of range (0 to 31)";
        // 65567 is 65536 + 31. Kept in 16 bits it would become 31 and pass the range check.
        QTest::newRow("selector of 17 bits")
            << QByteArray(R"(access="c45" selector="65567" addr="5")") << "MMD 65567 is out of range (0 to 31)";
        // 4294967296 is 2 to the power of 32 and would become 0 in a 32-bit number, which is a
        // valid MMD.
        QTest::newRow("selector beyond 32 bits") << QByteArray(R"(access="c45" selector="4294967296" addr="5")")
                                                 << "MMD 4294967296 is out of range (0 to 31)";
        // A selector of 40 is accepted for Clause 22, but mmd then replaces it with 33 and makes
        // the register Clause 45. The range can therefore be judged only after the last attribute.
        QTest::newRow("c22 becoming c45")
            << QByteArray(R"(access="c22" selector="40" mmd="33")") << "MMD 33 is out of range (0 to 31)";
        // The limit depends on the method: 31 for a Clause 22 register, 65535 for a Clause 45
        // register. The two rows below probe the first number beyond each of them.
        QTest::newRow("address 65536") << QByteArray(R"(access="c22" addr="65536")")
                                       << "Clause 22 register 65536 is out of range (0 to 31)";
        QTest::newRow("Clause 22 register 32")
            << QByteArray(R"(access="c22" addr="32")") << "Clause 22 register 32 is out of range (0 to 31)";
        QTest::newRow("Clause 45 address 65536") << QByteArray(R"(access="c45" selector="3" addr="65536")")
                                                 << "register address 65536 is out of range (0 to 65535)";
        // Without access or mmd the register is Clause 22, so its selector of 65566 is no reason
        // to refuse it. The address is, although 65537 would shrink to 1 in 16 bits.
        QTest::newRow("address of 17 bits")
            << QByteArray(R"(addr="65537" selector="65566")") << "Clause 22 register 65537 is out of range (0 to 31)";
        // 4294967297 is 2 to the power of 32 plus 1, so it would pass as address 1 if it were read
        // into 32 bits.
        QTest::newRow("address beyond 32 bits")
            << QByteArray(R"(addr="4294967297")") << "Clause 22 register 4294967297 is out of range (0 to 31)";
        // A number beyond 64 bits is held at the largest one, 18446744073709551615, instead of
        // wrapping or reading as 0. The warning then shows that value in place of the digits.
        QTest::newRow("absurd digits") << QByteArray(R"(addr="99999999999999999999999999999")")
                                       << "Clause 22 register 18446744073709551615 is out of range (0 to 31)";
    }

    // Loads three registers of which the middle one is out of range, and checks the warning as
    // well as the survival of its neighbours.
    void outOfRangeRegisterIsLeftOut()
    {
        QFETCH(QByteArray, attributes);
        QFETCH(QString, reason);
        // The refused register has a description and a field. Leaving it out has to cover these
        // child elements too, or their content would end up in a neighbour.
        const QString path =
            writeFile(inDevice(R"(<register id="{1}" access="c22" addr="1" name="Before"/>)"
                               R"(<register id="{2}" name="Harmless Read" )" +
                               attributes +
                               R"(><description>d</description><bits><bit position="0" signal="S"/></bits></register>)"
                               R"(<register id="{3}" access="c45" selector="31" addr="2" name="After"/>)"));
        LogCapture log;
        QList<QString> groups;
        RegisterList regs;
        QVERIFY(Singleton<RegisterLoader>::get().load(path, groups, regs, true));
        // Compares the complete list of warnings, so a second warning for the same register, or
        // one for a neighbour, fails the test as well.
        QCOMPARE(log.matching(QStringLiteral("Warning:")),
                 QStringList{
                     QStringLiteral("Warning: Register \"Harmless Read\" of \"%1\" left out: %2").arg(path, reason)});
        QStringList names;
        for (const auto& reg : regs)
            names << reg->getName();
        QCOMPARE(names, (QStringList{"Before", "After"}));
    }

    // Loads one register per row. The attribute order inside the element matters, so the rows pass
    // the element as text instead of separate values.
    void registerAttributes()
    {
        QFETCH(QByteArray, element);
        QFETCH(bool, kept);
        QFETCH(int, method);
        QFETCH(int, selector);
        QFETCH(int, address);

        // The two rows with an unknown access value make the loader log a line. contains()
        // respects case, so the ACCESS="c45" row does not match "C45" and announces nothing.
        if (element.contains("C45") || element.contains("access=\"\""))
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Unexpected access method \"")));
        const RegisterList regs = loadText(inDevice(element));
        QCOMPARE(regs.size(), kept ? 1 : 0);
        // The list is empty here, so reading regs[0] below would go beyond its end.
        if (!kept)
            return;
        QCOMPARE(int(regs[0]->getAccesssMethod()), method);
        QCOMPARE(int(regs[0]->getSelector()), selector);
        QCOMPARE(int(regs[0]->getAddress()), address);
        QCOMPARE(regs[0]->getGroup(), QStringLiteral("g"));
    }

    // Covers the attributes that do not address the register, and the way the description is put
    // together from several places.
    void otherRegisterAttributes()
    {
        // The attribute is written COLOUR but reported as colour, because names are turned to
        // lower case before they are matched.
        QTest::ignoreMessage(QtDebugMsg, "Unexpected attribute \"colour\" of register :{id-1}");
        // The description is gathered from the attribute and then from the child elements in
        // document order. Each part is trimmed and joined to the next by a line break, which gives
        // four lines below.
        const RegisterList regs = loadText(
            inDevice(R"(<register id="{id-1}" name="  Some Name  " width="8" default="4294967295" COLOUR="red" )"
                     R"(internal="TRUE" description="  attr text  ">)"
                     R"(<description> first </description><extendeddescription> second </extendeddescription>)"
                     R"(<description>third</description></register>)"));
        QCOMPARE(regs.size(), 1);
        const Register& reg = *regs[0];
        QCOMPARE(reg.getId(), QStringLiteral("{id-1}"));
        QCOMPARE(reg.getName(), QStringLiteral("Some Name"));
        QCOMPARE(reg.getWidth(), 8);
        QCOMPARE(layout(reg), QStringLiteral("7,6,5,4,3,2,1,0"));
        // The default keeps its 32 bits although the register is 8 bits wide: reading does not cut
        // the value to the width.
        QCOMPARE(reg.getDefaultValue(), 0xFFFFFFFFu);
        QVERIFY(reg.isInternal());
        QCOMPARE(reg.getDescription(), QStringLiteral("attr text\nfirst\nsecond\nthird"));
    }

    // Descriptions copied from documentation may carry markup: the text of the child elements is
    // kept, and the rest of the register and of the map is read as usual.
    void descriptionWithMarkup_data()
    {
        // The text column is the description after trimming its outer blanks. Text of child
        // elements is joined without anything in between.
        QTest::addColumn<QByteArray>("description");
        QTest::addColumn<QString>("text");
        QTest::newRow("bold") << QByteArray("<description>Use <b>bold</b> text</description>")
                              << QStringLiteral("Use bold text");
        // The pieces a, b, c and d come from three levels of elements and are joined in document
        // order. The blanks at both ends go.
        QTest::newRow("nested") << QByteArray("<description> a<p>b<i>c</i></p>d </description>")
                                << QStringLiteral("abcd");
        QTest::newRow("empty element") << QByteArray("<description>x<br/>y</description>") << QStringLiteral("xy");
        // A bit element inside a description is text like other markup. If it were taken as a
        // field, the layout that the test compares would change.
        QTest::newRow("element named bit")
            << QByteArray("<description>see <bit>3</bit></description>") << QStringLiteral("see 3");
        // The two list items run together as "onetwo", since markup adds no separator. The line
        // break before them comes from joining two description elements.
        QTest::newRow("extended description")
            << QByteArray("<description>first</description><extendeddescription><ul><li>one</li>"
                          "<li>two</li></ul></extendeddescription>")
            << QStringLiteral("first\nonetwo");
    }

    // A field follows the description, and a second register follows the first. Both come out
    // right only if the reader has left the markup at exactly the closing tag of the description.
    void descriptionWithMarkup()
    {
        QFETCH(QByteArray, description);
        QFETCH(QString, text);
        QTest::ignoreMessage(QtDebugMsg, "Loaded 2 regs");
        const RegisterList regs = loadText(inDevice(R"(<register id="{a}" name="A">)" + description +
                                                    R"(<bits><bit position="15..8" signal="HI">field</bit></bits>)"
                                                    R"(</register><register id="{b}" name="B"/>)"));
        QCOMPARE(regs.size(), 2);
        QCOMPARE(regs[0]->getDescription(), text);
        QCOMPARE(layout(*regs[0]), QStringLiteral("15..8,7,6,5,4,3,2,1,0"));
        QCOMPARE(regs[0]->getSegments().first().getName(), QStringLiteral("HI"));
        QCOMPARE(regs[1]->getName(), QStringLiteral("B"));
    }

    // The value counts as true when it equals "true" in any case. It is not trimmed, so " true"
    // means false, as do words such as "yes".
    void internalValue_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("internal");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("TRUE") << QByteArray("TRUE") << true;
        QTest::newRow("True") << QByteArray("True") << true;
        QTest::newRow("yes") << QByteArray("yes") << false;
        QTest::newRow("1") << QByteArray("1") << false;
        QTest::newRow("padded") << QByteArray(" true") << false;
    }

    void internalValue()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, internal);
        const RegisterList regs = loadText(inDevice("<register internal=\"" + value + "\"/>"));
        QCOMPARE(regs.size(), 1);
        QCOMPARE(regs[0]->isInternal(), internal);
    }

    // Each row describes one bit element in a register of the default 16 bits. When the field is
    // dropped, the layout is kSingles and the name and writable columns are not compared.
    void bitAttributes_data()
    {
        QTest::addColumn<QByteArray>("attributes");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("writable");

        // What layout() gives when bits 15 to 8 form one field: the lower eight bits are filled up
        // with single ones.
        const QString upper8 = QStringLiteral("15..8,7,6,5,4,3,2,1,0");
        QTest::newRow("range") << QByteArray(R"(position="15..8" signal="X" access="RW")") << upper8 << "X" << true;
        // The ends of a range may come in either order: 8..15 gives the same field as 15..8. A bit
        // without a signal is named "-".
        QTest::newRow("reversed") << QByteArray(R"(position="8..15")") << upper8 << "-" << false;
        // The number of dots between the two ends does not matter. One, two and three dots give
        // the same field in these rows.
        QTest::newRow("one dot") << QByteArray(R"(position="15.8")") << upper8 << "-" << false;
        QTest::newRow("three dots") << QByteArray(R"(position="15...8")") << upper8 << "-" << false;
        // The signal name keeps its blanks, unlike the pin texts in pinAttributes_data(), which
        // are trimmed.
        QTest::newRow("single") << QByteArray(R"(position="7" signal=" S ")") << kSingles << " S " << false;
        // A missing position still gives a field of one bit. The layout does not show which bit it
        // is, so the test finds the field by its description.
        QTest::newRow("absent position") << QByteArray(R"(signal="Z")") << kSingles << "Z" << false;
        QTest::newRow("empty position") << QByteArray(R"(position="" signal="Z")") << kSingles << "Z" << false;
        // An end that is not a number reads as 0, so x..3 becomes 0..3 and is shown as 3..0.
        QTest::newRow("invalid position") << QByteArray(R"(position="x..3")") << "15,14,13,12,11,10,9,8,7,6,5,4,3..0"
                                          << "-" << false;
        QTest::newRow("position 20") << QByteArray(R"(position="20" signal="OUT")") << kSingles << "-" << false;
        // A range that reaches beyond bit 15 is dropped whole. It is not shortened to 15..8.
        QTest::newRow("range past width") << QByteArray(R"(position="16..8")") << kSingles << "-" << false;
        // Numbers past 255 would wrap around to a bit inside the register (264 to 8, 263..256 to
        // 7..0) unless they are held at 255, outside every register.
        QTest::newRow("wrapping number") << QByteArray(R"(position="264" signal="W" access="RW")") << kSingles << "-"
                                         << false;
        QTest::newRow("wrapping range") << QByteArray(R"(position="263..256" signal="W")") << kSingles << "-" << false;
        QTest::newRow("256") << QByteArray(R"(position="256" signal="W")") << kSingles << "-" << false;
        QTest::newRow("beyond 32 bits") << QByteArray(R"(position="4294967296")") << kSingles << "-" << false;
        // 300 is held at 255, so the range becomes 255..0. It covers the register, but its upper
        // end lies outside, and the field is dropped.
        QTest::newRow("beyond 8 bits") << QByteArray(R"(position="300..0")") << kSingles << "-" << false;
        // An empty signal is a name of its own and stays empty. The "-" stands for a signal that
        // is not given.
        QTest::newRow("empty signal") << QByteArray(R"(position="15..0" signal="")") << "15..0"
                                      << "" << false;
        // A value that begins with rw in any case makes the field writable, so RW/SC counts and
        // Read-Write does not. bitAccess() covers the finer cases.
        QTest::newRow("rw") << QByteArray(R"(position="3" access="rw")") << kSingles << "-" << true;
        QTest::newRow("rwc") << QByteArray(R"(position="3" access="rwc")") << kSingles << "-" << true;
        QTest::newRow("RW/SC") << QByteArray(R"(position="3" access="RW/SC")") << kSingles << "-" << true;
        QTest::newRow("Read-Write") << QByteArray(R"(position="3" access="Read-Write")") << kSingles << "-" << false;
        QTest::newRow("wo") << QByteArray(R"(position="3" access="wo")") << kSingles << "-" << false;
        QTest::newRow("ro") << QByteArray(R"(position="3" access="RO")") << kSingles << "-" << false;
        QTest::newRow("no access") << QByteArray(R"(position="3")") << kSingles << "-" << false;
        // Attribute names of a bit are matched with their case, unlike those of a register. ACCESS
        // is passed over here, and the field stays read-only.
        QTest::newRow("upper-case name ignored")
            << QByteArray(R"(position="3" ACCESS="rw")") << kSingles << "-" << false;
    }

    // Loads one bit element per row and then searches for the field that it produced, because a
    // single bit cannot be found by its layout.
    void bitAttributes()
    {
        QFETCH(QByteArray, attributes);
        QFETCH(QString, layout);
        QFETCH(QString, name);
        QFETCH(bool, writable);

        // The text inside the element becomes the description, trimmed to "text". It serves as the
        // mark by which the loop below knows the field.
        const RegisterList regs =
            loadText(inDevice("<register><bits><bit " + attributes + "> text \n</bit></bits></register>"));
        QCOMPARE(regs.size(), 1);
        // The local variable layout hides the function of that name, so the call has to name the
        // global scope.
        QCOMPARE(::layout(*regs[0]), layout);
        QVERIFY(coversEveryBitOnce(*regs[0]));
        // The field the bit element produced, if any: the first one that is not a default single bit.
        for (const RegisterSegment& s : regs[0]->getSegments()) {
            // Bits filled in by default have no description, so the first segment with one is the
            // field from the map.
            if (s.getDescription().isEmpty())
                continue;
            QCOMPARE(s.getDescription(), QStringLiteral("text"));
            QCOMPARE(s.getName(), name);
            QCOMPARE(s.getAccessType() == RegisterAccessType::RW, writable);
            return;
        }
        // Reached when no segment has a description. That is right just for the rows that expect
        // the field to be dropped.
        QVERIFY2(layout == kSingles, "no field was taken from the bit element, so the register keeps its single bits");
    }

    // Options are compared as a list, so their order counts. The group also decides whether the
    // field is pinned.
    void pinAttributes_data()
    {
        QTest::addColumn<QByteArray>("attributes");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("options");

        // Group and label are trimmed at their ends, while the blank inside "Phy Config" stays.
        // The options split into " A", " " and "B " and lose the blank one, which leaves A and B.
        QTest::newRow("options with blanks")
            << QByteArray(R"(pin=" Phy Config " label=" Mode " options=" A, ,B ")") << "Phy Config"
            << "Mode" << QStringList{"A", "B"};
        // The comma is the separator; the slash in CSMA/CD is part of the option.
        QTest::newRow("two options") << QByteArray(R"(pin="G" options="CSMA/CD,PLCA")") << "G"
                                     << "" << QStringList{"CSMA/CD", "PLCA"};
        QTest::newRow("only commas") << QByteArray(R"(pin="G" options=",,")") << "G"
                                     << "" << QStringList{};
        // Blanks alone trim to an empty group, so the field counts as not pinned although its
        // label is kept.
        QTest::newRow("blank pin") << QByteArray(R"(pin="  " label="L")") << ""
                                   << "L" << QStringList{};
    }

    // The bit element stands directly in the register, without a bits element around it, and is
    // read all the same.
    void pinAttributes()
    {
        QFETCH(QByteArray, attributes);
        QFETCH(QString, group);
        QFETCH(QString, label);
        QFETCH(QStringList, options);
        const RegisterList regs =
            loadText(inDevice(R"(<register><bit position="15" signal="S" )" + attributes + "/></register>"));
        QCOMPARE(regs.size(), 1);
        // Segments run from the highest bit down, so the field at bit 15 comes first.
        const RegisterSegment& s = regs[0]->getSegments().first();
        QCOMPARE(s.getPinGroup(), group);
        QCOMPARE(s.getPinLabel(), label);
        QCOMPARE(s.getPinOptions(), options);
        QCOMPARE(s.isPinned(), !group.isEmpty());
    }

    // The first register with an id wins, and later ones with the same id are left out with a
    // debug line. The count in the closing line covers the registers that were kept.
    void duplicateIds()
    {
        QTest::ignoreMessage(QtDebugMsg, "Duplicate register ID is ignored :{dup}");
        QTest::ignoreMessage(QtDebugMsg, "Loaded 2 regs");
        const RegisterList regs = loadText(inDevice(R"(<register id="{dup}" name="first"/>)"
                                                    R"(<register id="{other}" name="middle"/>)"
                                                    R"(<register id="{dup}" name="second"/>)"));
        QCOMPARE(regs.size(), 2);
        QCOMPARE(regs[0]->getName(), QStringLiteral("first"));
        QCOMPARE(regs[1]->getName(), QStringLiteral("middle"));

        // The set of ids is per read: loading the same file again finds no duplicates.
        const RegisterList again = loadText(inDevice(R"(<register id="{dup}"/>)"));
        QCOMPARE(again.size(), 1);
    }

    // Shows which groups are listed and in what order, next to the group that each register
    // reports.
    void groups()
    {
        QList<QString> groups;
        // Group A appears twice with another group in between, Empty has no register, and " A "
        // differs from A by its blanks. Two registers have no group name at all.
        const RegisterList regs = loadText(R"(<device>
            <register name="before any group"/>
            <group name="A"><register name="a1"/></group>
            <group name="Empty"></group>
            <group name="B"><register name="b1"/></group>
            <group name="A"><register name="a2"/></group>
            <group name=" A "><register name="spaced"/></group>
            <Group><register name="nameless"/></Group>
            </device>)",
                                           &groups);
        // A group is listed once, at its first use, and its name is not trimmed. A group without
        // registers is left out, and so is the empty name.
        QCOMPARE(groups, (QList<QString>{"A", "B", " A "}));
        QStringList names;
        QStringList groupOf;
        for (const auto& r : regs) {
            names << r->getName();
            groupOf << r->getGroup();
        }
        // Registers keep the order of the document. The second part of group A is not moved up to
        // the first.
        QCOMPARE(names, (QStringList{"before any group", "a1", "b1", "a2", "spaced", "nameless"}));
        QCOMPARE(groupOf, (QStringList{"", "A", "B", "A", " A ", ""}));
    }

    // A group whose registers are all internal would be left empty when the internal ones are
    // dropped, so it goes with them. A group with at least one other register stays.
    void internalGroupDisappearsForEdition()
    {
        const QByteArray text = R"(<device>
            <group name="visible"><register name="v" internal="false"/><register name="hidden1" internal="true"/></group>
            <group name="secret"><register name="hidden2" internal="true"/></group>
            <group name="last"><register name="l"/></group></device>)";
        QList<QString> groups;
        RegisterList regs;
        // Of four registers two are internal. The group "secret" holds just one of these and
        // disappears, while "visible" keeps its register v.
        QVERIFY(Singleton<RegisterLoader>::get().loadForEdition(writeFile(text), groups, regs));
        QCOMPARE(groups, (QList<QString>{"visible", "last"}));
        QCOMPARE(regs.size(), 2);
        QCOMPARE(regs[0]->getName(), QStringLiteral("v"));
        QCOMPARE(regs[1]->getName(), QStringLiteral("l"));

        // Loading the same text with the internal registers kept brings back both of them and the
        // group "secret". This shows that the short result came from the way of loading.
        const RegisterList all = loadText(text, &groups);
        QCOMPARE(all.size(), 4);
        QCOMPARE(groups, (QList<QString>{"visible", "secret", "last"}));
    }

    // load() adds to the caller's lists, then tidies the groups against the complete register
    // list, including what was there before.
    void appendsToGivenLists()
    {
        // No register uses the second group, so it is removed. A is used by the old and the new
        // register, and must be listed once.
        QList<QString> groups{QStringLiteral("A"), QStringLiteral("unused")};
        RegisterList regs;
        regs.append(QSharedPointer<Register>::create());
        regs[0]->setGroup(QStringLiteral("A"));
        // The number in the line is the size of the whole list, one old register and one new one,
        // not the number read from the file.
        QTest::ignoreMessage(QtDebugMsg, "Loaded 2 regs");
        // The quotes are part of the replaced text, so the name of the group changes and no other
        // letter g does.
        QVERIFY(Singleton<RegisterLoader>::get().load(writeFile(inDevice("<register/>").replace("\"g\"", "\"A\"")),
                                                      groups, regs, true));
        QCOMPARE(regs.size(), 2);
        QCOMPARE(groups, (QList<QString>{"A"}));
    }

    // A file that cannot be opened gives false, and both lists stay as they were. A group that no
    // register uses survives here, so the tidying of a successful load does not take place.
    void missingFile()
    {
        const QString path = dir.filePath(QStringLiteral("does-not-exist.dev"));
        QList<QString> groups{QStringLiteral("keep")};
        RegisterList regs;
        regs.append(QSharedPointer<Register>::create());
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Unable to open file \"%1\"").arg(path)));
        QVERIFY(!Singleton<RegisterLoader>::get().load(path, groups, regs, true));
        QCOMPARE(groups, QList<QString>{QStringLiteral("keep")});
        QCOMPARE(regs.size(), 1);
    }

    // Announces the two lines that frame a load. Both have to arrive, or Qt Test fails the slot.
    void debugLines()
    {
        const QString path = writeFile(inDevice("<register/>"));
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Loading register file \"%1\"").arg(path)));
        QTest::ignoreMessage(QtDebugMsg, "Loaded 1 regs");
        QList<QString> groups;
        RegisterList regs;
        QVERIFY(Singleton<RegisterLoader>::get().load(path, groups, regs, true));
    }

    // The rows with an error expect the registers that were complete before it. A register joins
    // the list when its element ends, so one that is cut off is lost.
    void badInput_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("names");  // registers read before the error
        QTest::addColumn<bool>("error");

        QTest::newRow("not xml") << QByteArray("this is not a map\n\x01\x02") << QStringList{} << true;
        QTest::newRow("empty file") << QByteArray() << QStringList{} << true;
        // The length is given because the bytes contain zeros: four bytes and the seven letters
        // make 11. Without it the text would end at the first zero.
        QTest::newRow("binary") << QByteArray("\xff\xfe\x00\x00garbage", 11) << QStringList{} << true;
        // Register a is closed and kept. Register b is open when the file ends, so it is not.
        QTest::newRow("cut off in register") << QByteArray(R"(<device><group name="g"><register name="a"/>)"
                                                           R"(<register name="b"><bits><bit position="3")")
                                             << QStringList{"a"} << true;
        QTest::newRow("cut off after register")
            << QByteArray(R"(<device><group name="g"><register name="a"></register>)") << QStringList{"a"} << true;
        // The group is closed while the register is still open, so the error comes before the
        // register is complete.
        QTest::newRow("wrong nesting") << QByteArray(
                                              R"(<device><group name="g"><register name="a"></group></register>)")
                                       << QStringList{} << true;
        // A bit element may hold text but no child elements. The error ends the reading inside b,
        // so just a is left.
        QTest::newRow("child element in bit")
            << QByteArray(
                   R"(<device><register name="a"/><register name="b"><bit position="1">x<b>y</b></bit></register></device>)")
            << QStringList{"a"} << true;
        // A bit without a register around it is passed over without an error, and the register
        // after it is read.
        QTest::newRow("bit outside register")
            << QByteArray(R"(<device><bit position="1"/><register name="a"/></device>)") << QStringList{"a"} << false;
        // The inner register ends and is kept, while the outer one is not in the result. The
        // reader reports no error for this nesting.
        QTest::newRow("nested registers")
            << QByteArray(R"(<device><register name="outer"><register name="inner"></register></register></device>)")
            << QStringList{"inner"} << false;
        QTest::newRow("register inside bit")
            << QByteArray(
                   R"(<device><register name="a"><bit position="2"><register name="b"/></bit></register></device>)")
            << QStringList{} << true;
        // None of these numbers makes the XML invalid. The register is kept, and badInput() checks
        // that its width lies within the limits and that its bits are covered.
        QTest::newRow("absurd numbers")
            << QByteArray(
                   R"(<device><register name="a" width="4294967295" addr="-5" default="1e99" selector="nan">)"
                   R"(<bit position="99999..0"/><bit position="-1..-3"/><bit position=".."/></register></device>)")
            << QStringList{"a"} << false;
        QTest::newRow("zero width") << QByteArray(R"(<device><register name="a" width="0"/></device>)")
                                    << QStringList{"a"} << false;
        // The name uses an entity that nothing declares, which makes the document not well-formed.
        QTest::newRow("undefined entity")
            << QByteArray(R"(<device><register name="a&nope;"/></device>)") << QStringList{} << true;
        // The entities multiply by ten at each step: a is 10 characters, b is 100 and c is 1,000.
        // That is within the limit, so the register is read, and its name is compared by the first
        // ten characters.
        QTest::newRow("doctype entity expansion")
            << QByteArray("<!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                          "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><device><register name=\"&c;\"/></device>")
            << QStringList{"aaaaaaaaaa"} << false;
    }

    // Whatever the content, load() has to return true, log the right closing line and leave
    // registers that are consistent.
    void badInput()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, names);
        QFETCH(bool, error);

        const QString path = writeFile(content);
        // The reader logs one closing line: the error with its line number, or the count. The path
        // is escaped because its dots and other signs would mean something in an expression.
        if (error) {
            QTest::ignoreMessage(
                QtDebugMsg, QRegularExpression(QStringLiteral("^An error occured while reading file : %1 \\d+\n\t .+$")
                                                   .arg(QRegularExpression::escape(path))));
        } else {
            QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Loaded %1 regs").arg(names.size())));
        }
        QList<QString> groups;
        RegisterList regs;
        // The return value says that the file could be opened. Broken content is reported through
        // the log and errorString(), and what was read before the error is still handed over.
        QVERIFY(Singleton<RegisterLoader>::get().load(path, groups, regs, true));
        QStringList loaded;
        for (const auto& r : regs) {
            loaded << r->getName().left(10);
            // Holds for registers read from damaged maps too, because code that edits a register
            // relies on each bit belonging to exactly one segment.
            QVERIFY(coversEveryBitOnce(*r));
            QVERIFY(r->getWidth() >= Register::kMinWidth && r->getWidth() <= Register::kMaxWidth);
        }
        QCOMPARE(loaded, names);
    }

    // File names are outside text: a "%" in one is not a place holder of the log line.
    void errorLineWithPercentInFileName_data()
    {
        // Each row is a file name with percent signs that QString::arg() would replace if the path
        // were inserted before other values.
        QTest::addColumn<QString>("fileName");
        QTest::newRow("%1") << QStringLiteral("map %1.dev");
        QTest::newRow("%2 and %3") << QStringLiteral("100%2%3.dev");
        QTest::newRow("%%") << QStringLiteral("a%%b.dev");
    }

    void errorLineWithPercentInFileName()
    {
        QFETCH(QString, fileName);
        const QString path = dir.filePath(fileName);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<device>\n<register name=\"a\"/>\n</group>\n");
        // Closing flushes the content; otherwise the loader could find an empty file.
        file.close();

        // The expected text is joined with + instead of arg(), so that the test itself does not
        // depend on how place holders in a path are treated.
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Loading register file \"") + path + "\""));
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("An error occured while reading file : ") + path +
                                                    " 3\n\t Opening and ending tag mismatch."));
        QList<QString> groups;
        RegisterList regs;
        QVERIFY(Singleton<RegisterLoader>::get().load(path, groups, regs, true));
        QCOMPARE(regs.size(), 1);
    }

    // Compares a saved map byte by byte, then reads the expected text back. A change in the
    // writer's layout has to be made here as well.
    void saveWritesExactLayout()
    {
        RegisterList regs;
        // The address 0x0800 is written in decimal, as 2048.
        auto c45 = QSharedPointer<Register>::create(RegisterAccessMethod::Clause45, 0x0800, 3);
        c45->setId(QStringLiteral("{c45}"));
        // The name holds signs that XML reserves, so it has to be written as A &amp; &lt;B&gt;.
        c45->setName(QStringLiteral("A & <B>"));
        c45->setGroup(QStringLiteral("second"));
        c45->setWidth(4);
        // 0xABCD needs 16 bits, but the register has 4. The value is written uncut as 43981.
        c45->setDefaultValue(0xABCD);
        c45->setInternal(true);
        c45->setDescription(QStringLiteral("line 1\nline \"2\""));
        // Covers bits 3 and 2 of the four. Nothing is set for bit 1, so it is written with the
        // signal "-" and RO.
        RegisterSegment top(3, 2);
        top.setName(QStringLiteral("TOP"));
        top.setAccessType(RegisterAccessType::RW);
        top.setPinGroup(QStringLiteral("Phy Config"));
        top.setPinLabel(QStringLiteral("Mode"));
        top.setPinOptions({QStringLiteral("CSMA/CD"), QStringLiteral("PLCA")});
        top.setDescription(QStringLiteral("two\nlines"));
        c45->addSegment(top);
        // An empty name is written as signal="" and stays apart from the "-" of an unnamed bit.
        // With no label or options set, just the pin attribute appears.
        RegisterSegment pinnedOnly(0);
        pinnedOnly.setName(QString());
        pinnedOnly.setPinGroup(QStringLiteral("G"));
        c45->addSegment(pinnedOnly);
        // The selector of 7 belongs to a Clause 22 register, which does not use it. It is not
        // written, so it comes back as 0.
        auto c22 = QSharedPointer<Register>::create(RegisterAccessMethod::Clause22, 2, 7);
        c22->setId(QStringLiteral("{c22}"));
        c22->setGroup(QStringLiteral("first"));
        c22->setWidth(1);
        auto c22b = QSharedPointer<Register>::create(RegisterAccessMethod::Clause22, 31, 0);
        c22b->setId(QStringLiteral("{c22b}"));
        c22b->setGroup(QStringLiteral("second"));
        c22b->setWidth(1);
        // The groups come in the order first, second, second. This is the order of the group
        // elements in the file, and the two registers of the second group share one element.
        regs << c22 << c45 << c22b;

        const QString path = dir.filePath(QStringLiteral("exact.dev"));
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Saved registers to file \"%1\"").arg(path)));
        QVERIFY(Singleton<RegisterLoader>::get().save(path, regs));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray expected =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<device>\n"
            "    <group name=\"first\">\n"
            "        <register access=\"c22\" addr=\"2\" id=\"{c22}\" name=\"\" width=\"1\" default=\"0\">\n"
            "            <description></description>\n"
            "            <bits>\n"
            "                <bit position=\"0\" signal=\"-\" access=\"RO\"></bit>\n"
            "            </bits>\n"
            "        </register>\n"
            "    </group>\n"
            "    <group name=\"second\">\n"
            "        <register access=\"c45\" addr=\"2048\" id=\"{c45}\" selector=\"3\" name=\"A &amp; &lt;B&gt;\" "
            "width=\"4\" default=\"43981\" internal=\"true\">\n"
            "            <description>line 1\nline &quot;2&quot;</description>\n"
            "            <bits>\n"
            "                <bit position=\"3..2\" signal=\"TOP\" access=\"RW\" pin=\"Phy Config\" label=\"Mode\" "
            "options=\"CSMA/CD,PLCA\">two\nlines</bit>\n"
            "                <bit position=\"1\" signal=\"-\" access=\"RO\"></bit>\n"
            "                <bit position=\"0\" signal=\"\" access=\"RO\" pin=\"G\"></bit>\n"
            "            </bits>\n"
            "        </register>\n"
            "        <register access=\"c22\" addr=\"31\" id=\"{c22b}\" name=\"\" width=\"1\" default=\"0\">\n"
            "            <description></description>\n"
            "            <bits>\n"
            "                <bit position=\"0\" signal=\"-\" access=\"RO\"></bit>\n"
            "            </bits>\n"
            "        </register>\n"
            "    </group>\n"
            "</device>\n";
        const QByteArray written = file.readAll();
        // Prints the whole text with its line breaks, which makes a difference easier to find than
        // in the report of QCOMPARE.
        if (written != expected)
            qWarning().noquote() << written;
        QCOMPARE(written, expected);

        // Read back: the same registers, groups in the same order.
        QList<QString> groups;
        // Loads the literal text instead of the saved file, so the reading part stands on its own.
        const RegisterList back = loadText(expected, &groups);
        QCOMPARE(groups, (QList<QString>{"first", "second"}));
        QCOMPARE(back.size(), 3);
        QCOMPARE(back[1]->getId(), QStringLiteral("{c45}"));
        QCOMPARE(back[1]->getName(), c45->getName());
        QCOMPARE(back[1]->getDescription(), c45->getDescription());
        // Segments are compared as a whole, so ranges, names, access, pins and options have to
        // survive together with the filled-in bit 1.
        QCOMPARE(back[1]->getSegments(), c45->getSegments());
        QCOMPARE(back[1]->getDefaultValue(), 0xABCDu);
        QCOMPARE(back[1]->getSelector(), 3);
        QVERIFY(back[1]->isInternal());
        QCOMPARE(back[0]->getSelector(), 0);  // no selector written for Clause 22
    }

    // The folder does not exist, and save() does not create it. An empty list can be saved, as
    // saveEmptyListAndGroups() shows, so the failure here comes from the path.
    void saveFailure()
    {
        const QString path = dir.filePath(QStringLiteral("no-such-dir/map.dev"));
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Unable to write file :%1").arg(path)));
        QVERIFY(!Singleton<RegisterLoader>::get().save(path, {}));
        QVERIFY(!QFile::exists(path));
    }

    // A failed save says why, and what became of the file; a later save that succeeds clears that.
    void saveFailureSaysWhy()
    {
        const QString path = dir.filePath(QStringLiteral("no-such-dir/map.dev"));
        QuietLog quiet;
        RegisterLoader& loader = Singleton<RegisterLoader>::get();
        QVERIFY(!loader.save(path, {}));
        // The middle of the sentence is the reason given by the system, whose words differ by
        // platform, so it is matched as any text that is not empty.
        const QRegularExpression sentence(
            QStringLiteral("^Unable to write the register map %1: .+ \\(the file keeps its "
                           "old content\\)\\.$")
                .arg(QRegularExpression::escape(path)));
        QVERIFY2(sentence.match(loader.errorString()).hasMatch(), qPrintable(loader.errorString()));
        // Without a successful save in between, the next check would still see the text of the
        // failure.
        QVERIFY(loader.save(dir.filePath(QStringLiteral("says-why.dev")), {}));
        QCOMPARE(loader.errorString(), QString());
    }

    // A map in a folder where no file may be created, but which may itself be changed, is written in
    // place (QSaveFile cannot put its temporary file beside it), and the log says so. Where the
    // file cannot be written either, nothing changes.
    void saveIntoReadOnlyFolder_data()
    {
        // The row without a file sets writable to false, which also states the expected outcome:
        // nothing can be saved there.
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("writable");
        QTest::newRow("writable file") << true << true;
        QTest::newRow("read-only file") << true << false;
        QTest::newRow("no file") << false << false;
    }

    // Takes write permission from the folder, saves into it, and compares what happened after the
    // permission has been given back.
    void saveIntoReadOnlyFolder()
    {
#ifdef Q_OS_LINUX
        QFETCH(bool, exists);
        QFETCH(bool, writable);

        QTemporaryDir target;
        const QString folder = target.filePath(QStringLiteral("maps"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/map.dev");
        const QByteArray old = "<device>old contents</device>\n";
        if (exists) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old);
            file.close();
            QVERIFY(file.setPermissions(writable ? QFile::ReadOwner | QFile::WriteOwner : QFile::ReadOwner));
        }
        // Checked before the folder is locked, to show that the answer depends on the folder and
        // does not come from the path alone.
        QVERIFY(!RegisterLoader::needsDirectWrite(path));  // the folder still takes new files
        // Read and execute permission remain, so files in the folder can still be listed and
        // opened, but none can be created or renamed.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

        auto reg = QSharedPointer<Register>::create(RegisterAccessMethod::Clause22, 2, 0);
        reg->setGroup(QStringLiteral("g"));
        reg->setName(QStringLiteral("new"));
        // These results live outside the block below so that they can be compared after the
        // permissions are back. A failing comparison returns from the slot at once.
        bool saved = false;
        bool direct = false;
        QStringList lines;
        {
            // Lowered before the probe and the save, since root would otherwise write into the
            // folder in spite of its permission bits.
            PermissionBitsApply permissionBits;
            {
                // Tries to create a file in the locked folder. Success means that the permission
                // bits have no effect for this process, and the expectations below would not hold.
                QTemporaryFile probe(folder + QStringLiteral("/probe-XXXXXX"));
                if (probe.open()) {
                    // Has to come before QSKIP, which leaves the slot: the temporary folder cannot
                    // be cleaned up while its subfolder is locked.
                    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                    QSKIP("permission bits do not apply to this process");
                }
            }
            // True just for an existing file that can be written in a folder that takes no new
            // ones. Without a file, or with a read-only one, there is nothing to write directly.
            direct = RegisterLoader::needsDirectWrite(path);
            // The handler must be a plain function and cannot capture the list, so it reaches it
            // through this pointer. The pointer is static and is set anew for each row.
            static QStringList* seen = nullptr;
            seen = &lines;
            const QtMessageHandler previous =
                qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
                    // Collects warnings and the line that reports the outcome. Other debug lines
                    // of the loader are left out, so they do not disturb the comparison.
                    if (type == QtWarningMsg || m.startsWith(QStringLiteral("Unable")) ||
                        m.startsWith(QStringLiteral("Saved")))
                        *seen << m;
                });
            saved = Singleton<RegisterLoader>::get().save(path, {reg});
            // Put back before anything is compared, because the handler writes to a list that ends
            // with this slot.
            qInstallMessageHandler(previous);
        }
        // Done before the first comparison, so a failure there still leaves a folder that can be
        // removed.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        QCOMPARE(direct, writable);
        QCOMPARE(saved, writable);
        const QString directLine =
            QStringLiteral("The folder of \"%1\" is not writable, the file is written directly").arg(path);
        const QStringList expectedLines =
            writable ? QStringList{directLine, QStringLiteral("Saved registers to file \"%1\"").arg(path)}
                     : QStringList{QStringLiteral("Unable to write file :%1").arg(path)};
        // The order counts: the notice about the direct write comes before the line that the map
        // was saved.
        QCOMPARE(lines, expectedLines);
        // Hidden files are included, since a temporary file left behind might be one of them.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 exists ? QStringList{QStringLiteral("map.dev")} : QStringList{});
        if (!exists)
            return;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        // A failed save must leave the bytes of the old file untouched, not merely a file that can
        // be read.
        if (!writable) {
            QCOMPARE(content, old);
            return;
        }
        QVERIFY(content.startsWith("<?xml"));
        QVERIFY(content.contains("name=\"new\""));
        // The new map may be longer or shorter than the old content. Nothing of the old text may
        // remain after the direct write.
        QVERIFY(!content.contains("old contents"));
#else
        QSKIP("needs the thread capabilities of Linux");
#endif
    }

    // Texts typed or pasted into the map editor may hold characters that XML cannot carry; the map is
    // still saved (without them), and the register after the damaged one survives the round trip.
    void saveTextsXmlCannotCarry_data()
    {
        // The text is put into each text of a register and its field. readBack is what remains
        // when the characters that XML does not allow are left out.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("readBack");
        // From UTF-16 code units, so that any unit can be written down.
        const auto units = [](std::initializer_list<char16_t> list) {
            // The length is passed along, so a unit of 0 is part of the string and does not end
            // it. The QString copies the units, which matters because the list is gone after the
            // call.
            return QString(reinterpret_cast<const QChar*>(std::data(list)), qsizetype(list.size()));
        };
        QTest::newRow("form feed") << units({'p', 0x0C, 'q'}) << QStringLiteral("pq");
        QTest::newRow("nul and escape") << units({'a', 0x00, 'b', 0x1B, 'c'}) << QStringLiteral("abc");
        // D800 and DC00 are halves of surrogate pairs. Here a letter separates each from its
        // partner, so none of the three forms a character.
        QTest::newRow("unpaired surrogates") << units({'x', 0xD800, 'y', 0xDC00, 'z', 0xD800}) << QStringLiteral("xyz");
        QTest::newRow("non-characters") << units({'p', 0xFFFE, 'q', 0xFFFF}) << QStringLiteral("pq");
        // D83D followed by DE00 is a proper pair and stays. The letter at the end keeps the tab
        // away from the edge, where trimming would remove it. In an attribute the tab survives
        // only as a character reference, since a plain one is read as a blank.
        QTest::newRow("pair, umlaut and tab kept")
            << units({0xD83D, 0xDE00, ' ', 0xFC, '\t', 'e'}) << units({0xD83D, 0xDE00, ' ', 0xFC, '\t', 'e'});
    }

    // Gives one damaged text to every text property used here, saves two registers, and reads them
    // back. Both use the damaged text as their group, so one group is expected.
    void saveTextsXmlCannotCarry()
    {
        QFETCH(QString, text);
        QFETCH(QString, readBack);

        auto damaged = QSharedPointer<Register>::create();
        damaged->setGroup(text);
        damaged->setName(text);
        damaged->setDescription(text);
        RegisterSegment field(15, 8);
        field.setName(text);
        field.setDescription(text);
        field.setPinGroup(text);
        field.setPinLabel(text);
        field.setPinOptions({text});
        damaged->addSegment(field);
        auto next = QSharedPointer<Register>::create();
        next->setGroup(text);
        next->setName(QStringLiteral("next"));

        // Takes a number from the shared counter, but the file is written by save() rather than by
        // writeFile().
        const QString path = dir.filePath(QStringLiteral("chars%1.dev").arg(++fileCounter));
        QVERIFY(Singleton<RegisterLoader>::get().save(path, {damaged, next}));
        QList<QString> groups;
        RegisterList back;
        QTest::ignoreMessage(QtDebugMsg, "Loaded 2 regs");
        QVERIFY(Singleton<RegisterLoader>::get().load(path, groups, back, true));
        QCOMPARE(back.size(), 2);
        // The group is compared untrimmed, like the signal name below. The other texts are
        // compared trimmed, as the reader trims them.
        QCOMPARE(groups, QList<QString>{readBack});
        QCOMPARE(back[0]->getName(), readBack.trimmed());
        QCOMPARE(back[0]->getDescription(), readBack.trimmed());
        const RegisterSegment& s = back[0]->getSegments().first();
        QCOMPARE(s.getName(), readBack);
        QCOMPARE(s.getDescription(), readBack.trimmed());
        QCOMPARE(s.getPinGroup(), readBack.trimmed());
        QCOMPARE(s.getPinLabel(), readBack.trimmed());
        QCOMPARE(s.getPinOptions(), QList<QString>{readBack.trimmed()});
        // The second register shows that the document stayed well-formed after the damaged texts:
        // an invalid character would have ended the reading before it.
        QCOMPARE(back[1]->getName(), QStringLiteral("next"));
    }

    // A write that fails midway (here: the file size limit of the process) leaves the previous
    // file as it was and no partial or temporary file behind.
    void saveFailingMidwayKeepsOldFile()
    {
#ifdef Q_OS_UNIX
        // Called before the path beginning with ":/" is opened, which names the map in the Qt
        // resources. The map gives save() enough text to exceed the limit set below.
        testsupport::initCoreResources();
        QList<QString> groups;
        RegisterList regs;
        QVERIFY(Singleton<RegisterLoader>::get().load(QStringLiteral(":/register_map.dev"), groups, regs, true));

        QTemporaryDir target;
        const QString path = target.filePath(QStringLiteral("map.dev"));
        const QByteArray old = "<device>old contents</device>\n";
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old);
        }

        rlimit previous{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
        // By default a process that exceeds its file size limit is ended by this signal. With the
        // signal ignored, the write fails with an error that save() can handle.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = previous;
        // Lowers just the soft limit. The hard limit stays, so the old value can be set again
        // without special rights. The write fails once the file would grow past 2,000 bytes.
        small.rlim_cur = 2000;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Unable to write file :%1").arg(path)));
        const bool saved = Singleton<RegisterLoader>::get().save(path, regs);
        // Limit and signal apply to the whole process, so they are put back before the first
        // check, which may leave the slot.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(!saved);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The old file is complete, so the unfinished map cannot have been written over it.
        QCOMPARE(file.readAll(), old);
        QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("map.dev")});
#else
        QSKIP("needs a file size limit");
#endif
    }

    // Checks the two group helpers on the same registers, then the smallest map that can be saved.
    void saveEmptyListAndGroups()
    {
        RegisterList regs;
        for (const char* group : {"b", "a", "b", "", "a"}) {
            regs.append(QSharedPointer<Register>::create());
            regs.last()->setGroup(QString::fromLatin1(group));
        }
        // Groups are listed at their first use, so b, a, b, "", a gives b, a and "". The empty
        // name is included here, unlike in the groups that load() returns.
        QCOMPARE(Singleton<RegisterLoader>::get().getGroups(regs), (QList<QString>{"b", "a", ""}));
        QList<QString> groups{"x", "a", "y", "b"};
        // Works on the given list in its own order: x and y go, a and b stay as they stood. The
        // empty group of the registers is not added.
        Singleton<RegisterLoader>::get().removeUnusedGroups(groups, regs);
        QCOMPARE(groups, (QList<QString>{"a", "b"}));

        const QString path = dir.filePath(QStringLiteral("empty.dev"));
        QVERIFY(Singleton<RegisterLoader>::get().save(path, {}));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Without registers the device element is written in its short form, not as an opening and
        // a closing tag.
        QCOMPARE(file.readAll(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<device/>\n"));
    }

    // Maps made to crash or exhaust the reader (elements nested without end: a reader that recurses per
    // element overflows its stack; entities whose uses add up to gigabytes) are refused at once, with an
    // error that names the file and the line; the registers before the refused part stay. Just within a
    // bound, a map is read as usual.
    void hostileInput_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");      // part of the refusal; empty: read whole
        QTest::addColumn<QStringList>("names");  // the registers read, cut to 10 characters
        using namespace hostilemaps;
        // The limits come from the loader's own constants, so the rows next to the bound move
        // along when a limit is changed.
        const int depth = RegisterLoader::kMaxDepth;
        const QString nested = QStringLiteral("Elements are nested more than %1 levels deep").arg(depth);
        const QString entities = QStringLiteral("The entities declared in the document expand to more than %1 "
                                                "characters")
                                     .arg(RegisterLoader::kMaxEntityText);
        // device, group, register and description hold the nested elements of a description.
        QTest::newRow("description nested 100,000 deep")
            << nestedDescription(100000) << nested << QStringList{"before"};
        // Four levels are used up before the nested elements begin. depth - 3 of them reach depth
        // + 1 and are refused, while depth - 4 in the next row reach the depth exactly.
        QTest::newRow("description nested one beyond the bound")
            << nestedDescription(depth - 3) << nested << QStringList{"before"};
        QTest::newRow("description nested up to the bound")
            << nestedDescription(depth - 4) << QString() << QStringList{"before", "deep"};
        QTest::newRow("elements outside registers nested 100,000 deep")
            << nestedElsewhere(100000) << nested << QStringList{"before"};
        // 4,000 characters used 250,000 times make 1,000,000,000 characters. No register is
        // expected, so the refusal comes before even the first one is read.
        QTest::newRow("entity of 4,000 characters used 250,000 times")
            << entityFlood(4000, 250000) << entities << QStringList{};
        // 100 characters used 1,000 times make 100,000, which is accepted and leaves the register
        // with its text.
        QTest::newRow("entity used within the bound")
            << entityFlood(100, 1000) << QString() << QStringList{"before", "flood"};
        QTest::newRow("entities nested nine levels") << entityLevels(9) << entities << QStringList{};
        QTest::newRow("entities nested three levels")
            << entityLevels(3) << QString() << QStringList{"before", "lollolloll"};
    }

    // A refused map still makes load() return true. The refusal is told twice, by the log line and
    // by errorString(), and both are checked.
    void hostileInput()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QFETCH(QStringList, names);

        const QString path = writeFile(content);
        if (!error.isEmpty()) {
            // Path and reason are both escaped. They are passed in one arg() call, so a place
            // holder inside one of them is not replaced by the other.
            QTest::ignoreMessage(
                QtDebugMsg,
                QRegularExpression(QStringLiteral("^An error occured while reading file : %1 \\d+\n\t %2$")
                                       .arg(QRegularExpression::escape(path), QRegularExpression::escape(error))));
        }
        QList<QString> groups;
        RegisterList regs;
        RegisterLoader& loader = Singleton<RegisterLoader>::get();
        QVERIFY(loader.load(path, groups, regs, true));

        QStringList loaded;
        for (const auto& r : regs)
            loaded << r->getName().left(10);
        QCOMPARE(loaded, names);
        // A map that is read whole also has to clear the error text, since the shared loader may
        // still hold the one of an earlier row.
        if (error.isEmpty()) {
            QCOMPARE(loader.errorString(), QString());
            return;
        }
        // errorString() has a wording of its own, different from the log line, and gives the line
        // in brackets for the reader of the message.
        const QRegularExpression sentence(
            QStringLiteral("^The register map %1 cannot be read \\(line (\\d+)\\): %2$")
                .arg(QRegularExpression::escape(path), QRegularExpression::escape(error)));
        const QRegularExpressionMatch match = sentence.match(loader.errorString());
        QVERIFY2(match.hasMatch(), qPrintable(loader.errorString()));
        QVERIFY(match.captured(1).toInt() > 0);
    }

    // A map of 20,000 groups is read, written and read again whole, in its order.
    void manyGroups()
    {
        // One register per group. Finding each group by a search through the list would take about
        // 200 million comparisons, so the size also makes a slow lookup felt.
        constexpr int kGroups = 20000;
        const QString path = writeFile(hostilemaps::manyGroups(kGroups));
        QuietLog quiet;
        QList<QString> groups;
        RegisterList regs;
        QVERIFY(Singleton<RegisterLoader>::get().load(path, groups, regs, true));
        QCOMPARE(groups.size(), kGroups);
        QCOMPARE(regs.size(), kGroups);
        // The numbering starts at 0, so the last group is g19999.
        QCOMPARE(groups.last(), QStringLiteral("g%1").arg(kGroups - 1));
        // getGroups() works from the registers alone and has to arrive at the same order as the
        // reader.
        QCOMPARE(Singleton<RegisterLoader>::get().getGroups(regs), groups);

        const QString saved = dir.filePath(QStringLiteral("many-groups-saved.dev"));
        QVERIFY(Singleton<RegisterLoader>::get().save(saved, regs));
        QList<QString> groupsBack;
        RegisterList back;
        QVERIFY(Singleton<RegisterLoader>::get().load(saved, groupsBack, back, true));
        // Compares whole lists, so a group that moved or was merged on the way through the file is
        // noticed.
        QCOMPARE(groupsBack, groups);
    }

    // Only a regular file is opened as a map: opening a pipe would wait for a writer that never comes.
    void onlyRegularFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("pipe") << QStringLiteral("pipe");
        QTest::newRow("folder") << QStringLiteral("folder");
    }

    // Tries load() and loadShared() on a path that exists but is no regular file. Both have to
    // refuse it with the same sentence.
    void onlyRegularFiles()
    {
#ifdef Q_OS_UNIX
        QFETCH(QString, kind);
        const QString path = dir.filePath(QStringLiteral("not-a-file-%1").arg(kind));
        if (kind == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkpath(path));

        // Reading and sharing are separate ways into the loader, so the check of the file type has
        // to hold for both.
        for (const bool shared : {false, true}) {
            std::atomic<bool> done = false;
            bool opened = true;
            QString error;
            // Runs on a thread of its own, because opening a pipe for reading waits until someone
            // writes. In the main thread this would stop the whole test program.
            std::thread reader([&] {
                RegisterLoader loader;
                QList<QString> groups;
                RegisterList regs;
                opened = shared ? loader.loadShared(path, groups, regs, true) : loader.load(path, groups, regs, true);
                error = loader.errorString();
                // Set last, after the result and the error text have been stored, so that a
                // waiting thread that sees it finds both complete.
                done = true;
            });
            QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
            if (!done) {
                // Let a reader stuck in the pipe go before failing.
                const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                    ::close(writer);
            }
            // opened and error are plain variables written by the thread, so they are read after
            // it has ended.
            reader.join();
            QVERIFY(!opened);
            QCOMPARE(error, QStringLiteral("The register map %1 is not a regular file").arg(path));
        }
#else
        QSKIP("pipes of this kind exist on POSIX systems");
#endif
    }

    // A file too large to be a map is not read at all.
    void tooLargeFile()
    {
        // Uses a file one byte above the limit, the smallest size that is refused.
        const QString path = dir.filePath(QStringLiteral("too-large.dev"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(RegisterLoader::kMaxFileSize + 1));  // a hole: takes no room on the disk
        file.close();
        QuietLog quiet;
        QList<QString> groups;
        RegisterList regs;
        RegisterLoader& loader = Singleton<RegisterLoader>::get();
        // Returns true although nothing was read, as for broken content. The caller learns of the
        // refusal from errorString().
        QVERIFY(loader.load(path, groups, regs, true));
        QVERIFY(regs.isEmpty());
        QCOMPARE(
            loader.errorString(),
            QStringLiteral("The register map %1 is larger than %2 bytes").arg(path).arg(RegisterLoader::kMaxFileSize));
        QFile::remove(path);
    }

    // The shared map gives each call what reading the file gives: the same groups, error and registers, also
    // into lists that hold something already, with or without the internal registers, on the call that reads the
    // file and on those that copy what it read.
    void sharedCopiesAreWhatAReadGives_data()
    {
        // Each row is a map that takes another way through the reader: complete, with a duplicate,
        // broken off, nested too deep, or with a register left out.
        QTest::addColumn<QByteArray>("content");
        // The group g occurs twice, one group is empty, and one holds just an internal register.
        // The first register carries attributes of registers, fields and pins, so that a copy
        // which loses one of them is noticed.
        QTest::newRow("groups, internal and unused ones, fields")
            << QByteArray(R"(<?xml version="1.0"?><device>)"
                          R"(<group name="g"><register id="{a}" access="c45" selector="3" addr="7" name="A" width="8" )"
                          R"(default="5" description="d"><description>more</description><bits>)"
                          R"(<bit position="7..4" signal="HI" access="RW" kind="SC" values="0=off;1=on" pin="Box" )"
                          R"(label="High" options="x, y">hi</bit><bit position="0" signal="LO" access="ro">lo</bit>)"
                          R"(</bits></register></group><group name="empty"/><group name="hidden">)"
                          R"(<register id="{i}" name="I" internal="true"/></group>)"
                          R"(<group name="g"><register id="{b}" name="B"/></group></device>)");
        QTest::newRow("duplicate id") << inDevice(
            R"(<register id="{d}" name="First"/><register id="{d}" name="Second"/>)");
        // The bit element is still open when bits is closed. Register a is complete by then, so a
        // copy has to give both the register and the error.
        QTest::newRow("not well-formed after a register")
            << QByteArray(R"(<device><group name="g"><register id="{a}" name="A"/><register id="{b}" name="B">)"
                          R"(<bits><bit position="1" signal="S"></bits></register></group></device>)");
        QTest::newRow("nested too deep") << inDevice(R"(<register id="{a}" name="A"/>)" +
                                                     QByteArray("<x>").repeated(70));
        // The selector of 99 is beyond 31, so the first register is left out. The copy has to
        // leave it out as well.
        QTest::newRow("register out of range") << inDevice(
            R"(<register id="{a}" access="c45" selector="99" addr="1" name="A"/><register id="{b}" name="B"/>)");
    }

    // Takes load() of a fresh loader as the measure and compares three calls of loadShared() with
    // it, for each of the four combinations of internal registers and filled lists.
    void sharedCopiesAreWhatAReadGives()
    {
        QFETCH(QByteArray, content);
        QuietLog quiet;
        const QString path = writeFile(content);
        // Turns each register into text, so that a difference shows up as readable lines and not
        // just as two unequal pointers.
        const auto describeAll = [](const RegisterList& regs) {
            QStringList texts;
            for (const auto& reg : regs)
                texts << registerchecks::describe(*reg);
            return texts;
        };
        for (const bool keepInternal : {true, false}) {
            for (const bool filled : {false, true}) {
                // A list that holds something already: a group of the file and an internal register of another one.
                const auto start = [filled](QList<QString>& groups, RegisterList& regs) {
                    if (!filled)
                        return;
                    // g is also a group of some of the maps, so it tests that a group which is
                    // already listed is not added again. Its place in front of the file's own
                    // groups must be kept.
                    groups = {QStringLiteral("other"), QStringLiteral("g")};
                    auto before = QSharedPointer<Register>::create();
                    before->setId(QStringLiteral("{before}"));
                    before->setGroup(QStringLiteral("other"));
                    // With keepInternal false this shows whether a register that was there before
                    // is treated alike by both calls.
                    before->setInternal(true);
                    regs = {before};
                };
                RegisterLoader reader;
                QList<QString> readGroups;
                RegisterList read;
                start(readGroups, read);
                QVERIFY(reader.load(path, readGroups, read, keepInternal));

                // Built outside the loop over the calls: the first call reads the file, and the
                // two after it work from what that one read.
                RegisterLoader sharing;
                RegisterList first;
                for (int call = 0; call < 3; ++call) {
                    QList<QString> groups;
                    RegisterList regs;
                    start(groups, regs);
                    QVERIFY(sharing.loadShared(path, groups, regs, keepInternal));
                    // The error has to be given again on the calls that do not read the file, not
                    // just on the first.
                    QCOMPARE(sharing.errorString(), reader.errorString());
                    QCOMPARE(groups, readGroups);
                    QCOMPARE(describeAll(regs), describeAll(read));
                    // Registers of its own: a change of one call's register reaches no other call's.
                    if (call == 0) {
                        // Changed after the comparison and held in first, so the changed registers
                        // still exist when the later calls build theirs.
                        first = regs;
                        for (const auto& reg : std::as_const(first)) {
                            reg->setName(QStringLiteral("changed"));
                            reg->setProperty("value", 1);
                        }
                    } else {
                        // The property was set on the registers of the first call. Finding it here
                        // would mean that a register is shared between calls.
                        for (const auto& reg : std::as_const(regs))
                            QVERIFY(!reg->property("value").isValid());
                    }
                }
            }
        }
    }

    // A bit is read-write when its access begins with "rw" (any case) on one line, which may end in a line
    // break; anything else is read-only: what the expressions ^ro.*$ and ^rw.*$ say of the lower-case text.
    void bitAccess_data()
    {
        // The texts differ mainly in what follows "rw": nothing, letters, and several kinds of
        // line break with or without text behind them.
        QTest::addColumn<QString>("access");
        for (const char16_t* text :
             {u"rw", u"RW", u"Rw1", u"rwc", u"ro", u"r", u"", u"wr", u" rw", u"rw\n", u"rw\nx", u"rw\r", u"rw\r\n",
              u"rw\rx", u"rw\u0085x", u"rw\u2028x", u"rw\u2029", u"rw\tx", u"rw\u00e9"})
            QTest::newRow(qPrintable(QString::fromUtf16(text).toUtf8().toPercentEncoding()))
                << QString::fromUtf16(text);
    }

    // Takes its expectation from the two expressions themselves, so the loader's own check is
    // compared with them text by text.
    void bitAccess()
    {
        QFETCH(QString, access);
        QByteArray attribute;
        // Characters outside printable ASCII are written as references, so a line feed becomes
        // &#xa;. Written plainly in an attribute, a line break would be read as a blank and the
        // row would test something else.
        for (const QChar c : access)
            attribute += c.unicode() < 0x20 || c.unicode() > 0x7e
                             ? QStringLiteral("&#x%1;").arg(c.unicode(), 0, 16).toLatin1()
                             : QByteArray(1, char(c.unicode()));
        // With a width of 1 the register has a single segment, so first() is the field from the
        // map.
        const RegisterList regs =
            loadText(inDevice(R"(<register id="{a}" name="A" width="1"><bits><bit position="0" access=")" + attribute +
                              R"(">d</bit></bits></register>)"));
        QCOMPARE(regs.size(), 1);
        const QString lower = access.toLower();
        // A text that matches neither expression, such as "r" or "wr", ends up read-only, like one
        // that matches the first.
        const bool readWrite = !QRegularExpression(QStringLiteral("^ro.*$")).match(lower).hasMatch() &&
                               QRegularExpression(QStringLiteral("^rw.*$")).match(lower).hasMatch();
        QCOMPARE(regs.first()->getSegments().first().getAccessType(),
                 readWrite ? RegisterAccessType::RW : RegisterAccessType::RO);
    }

    // The map that every view shows is read once: later calls build their registers from what was read,
    // until the file changes or is saved through the reader.
    void sharedReadOncePerChange()
    {
        const QString path =
            writeFile(inDevice(R"(<register id="{a}" name="A"/><register id="{i}" name="I" internal="true"/>)"));
        // A loader of its own, so that nothing remembered by other tests can change the counts.
        RegisterLoader loader;
        const QString opening = QStringLiteral("Loading register file \"%1\"").arg(path);
        int reads = 0;
        int parses = 0;  // the reader's closing line of each parse
        // Loads through loadShared(), adds the log lines of this call to reads and parses, and
        // returns the names. The counts grow over the whole slot, so the checks below compare
        // totals.
        const auto load = [&](bool keepInternal) {
            // Made anew for each call, so that the lines of an earlier load are not counted twice.
            LogCapture log;
            QList<QString> groups;
            RegisterList regs;
            if (!loader.loadShared(path, groups, regs, keepInternal))
                qWarning("loadShared failed");
            reads += int(log.matching(opening).size());
            parses += int(log.matching(QStringLiteral("Loaded ")).size());
            QStringList names;
            for (const auto& r : regs)
                names << r->getName();
            return names;
        };

        QCOMPARE(load(true), (QStringList{"A", "I"}));
        // Asks without the internal registers between two calls that want them. The third call
        // shows that the filter did not remove anything from what the loader remembers.
        const QStringList forEdition = load(false);
        QCOMPARE(forEdition, QStringList{"A"});
        QCOMPARE(load(true), (QStringList{"A", "I"}));
        QCOMPARE(reads, 1);
        QCOMPARE(parses, 1);

        // Each call has registers of its own.
        QList<QString> g1, g2;
        RegisterList r1, r2;
        QVERIFY(loader.loadShared(path, g1, r1, true));
        QVERIFY(loader.loadShared(path, g2, r2, true));
        // Compares the addresses: equal content in two calls must still come from separate
        // objects, so that a view may change its own.
        QVERIFY(r1.first().get() != r2.first().get());

        // Changed on disk (another length): read again.
        QFile file(path);
        // The file is written without the loader's knowledge, so the next call has to notice the
        // change by itself.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(inDevice(R"(<register id="{b}" name="Bb"/>)"));
        file.close();
        QCOMPARE(load(true), QStringList{"Bb"});
        QCOMPARE(reads, 2);
        QCOMPARE(parses, 2);

        // Saved through the reader (the same length and, within a millisecond, the same time): read again.
        auto c = QSharedPointer<Register>::create();
        c->setName(QStringLiteral("C"));
        c->setGroup(QStringLiteral("g"));
        // The save goes through the same loader, which has to forget what it read, as the file
        // might look unchanged by size and time.
        QVERIFY(loader.save(path, {c}));
        QCOMPARE(load(true), QStringList{"C"});
        QCOMPARE(reads, 3);
    }

    // Random damage to a valid map: whatever the loader makes of it, it must not crash, and every
    // register it returns keeps its fields consistent.
    void mutatedInput()
    {
        // Called before the built-in map is opened from the Qt resources, as in
        // saveFailingMidwayKeepsOldFile().
        testsupport::initCoreResources();
        QFile builtIn(QStringLiteral(":/register_map.dev"));
        QVERIFY(builtIn.open(QIODevice::ReadOnly));
        const QByteArray original = builtIn.readAll();
        // Guards against a nearly empty map, in which random damage would hit hardly anything
        // worth testing.
        QVERIFY(original.size() > 1000);

        // Pieces that meet rules of the loader: ranges and MMDs out of bounds, repeated ids,
        // unexpected opening and closing tags, and signs that end texts or comments in the wrong
        // place.
        static const QByteArray fragments[] = {"<bit position=\"40..0\">",
                                               "</register>",
                                               "<register id=\"{dup}\">",
                                               "<group name=\"x\">",
                                               "&amp;",
                                               "<bits>",
                                               "width=\"0\" ",
                                               "position=\"7..300\"",
                                               "<description>",
                                               "\"",
                                               "<",
                                               ">",
                                               "]]>",
                                               "<!--",
                                               "mapped=\"1\" ",
                                               "access=\"c45\" mmd=\"99999\" "};
        // A fixed seed gives the same sequence of damage in each run, so a round that failed can
        // be repeated by its number.
        QRandomGenerator random(0x7a71);
        QuietLog quiet;
        for (int round = 0; round < 300; ++round) {
            QByteArray data = original;
            // bounded(8) gives 0 to 7, so each round makes between one and eight changes, one on
            // top of the other.
            const int edits = 1 + random.bounded(8);
            for (int e = 0; e < edits; ++e) {
                const int pos = random.bounded(int(data.size()));
                switch (random.bounded(5)) {
                case 0:
                    data[pos] = char(random.bounded(256));
                    break;
                case 1:
                    data.remove(pos, random.bounded(64));
                    break;
                case 2:
                    data.insert(pos, fragments[random.bounded(int(std::size(fragments)))]);
                    break;
                case 3:
                    // Copies up to 399 bytes from another place in the map. This repeats ids and
                    // elements that are valid in themselves but stand where they do not belong.
                    data.insert(pos, data.mid(random.bounded(int(data.size())), random.bounded(400)));
                    break;
                case 4:
                    data.truncate(pos);
                    break;
                }
            }
            QList<QString> groups;
            RegisterList regs;
            // Even rounds keep the internal registers and odd ones drop them, so damage also meets
            // the code that filters. Damaged content still has to return true.
            QVERIFY(Singleton<RegisterLoader>::get().load(writeFile(data), groups, regs, round % 2 == 0));
            QSet<QString> ids;
            for (const auto& r : regs) {
                QVERIFY2(coversEveryBitOnce(*r), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(layout(*r))));
                // Ids have to be unique however often the damage has repeated a register, since a
                // later one with the same id is left out.
                QVERIFY(!ids.contains(r->getId()));
                ids.insert(r->getId());
                // Each group that a register names has to be listed. The empty name is the
                // exception, as load() does not list it.
                QVERIFY(groups.contains(r->getGroup()) || r->getGroup().isEmpty());
            }
            // fileCounter still holds the number that writeFile() used in this round. Removing the
            // file keeps 300 copies of the map from piling up in the folder.
            QFile::remove(dir.filePath(QStringLiteral("map%1.dev").arg(fileCounter)));
        }
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included
// after it because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestRegisterLoader)
#include "tst_registerloader.moc"
