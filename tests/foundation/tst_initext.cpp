// The INI reader the macro file is read with: it gives the values QSettings gives for the same text, and
// leaves out serialised values other than ids instead of decoding whatever sizes their bytes claim.

#include "base/initext.h"

#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

// What QSettings and the reader answer for every key either of them lists (an empty key, which QSettings lists
// but cannot be asked for, left out); empty when they agree.
QString difference(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return QStringLiteral("cannot write %1").arg(path);
    file.close();
    const QSettings settings(path, QSettings::IniFormat);
    const initext::Document doc = initext::parse(text);
    QStringList keys = settings.allKeys() + doc.values.keys();
    keys.removeAll(QString());
    keys.removeDuplicates();
    QString differences;
    QDebug out(&differences);
    for (const QString& key : std::as_const(keys)) {
        if (doc.value(key) != settings.value(key) || doc.contains(key) != settings.contains(key))
            out << "\n" << key << ": read" << doc.value(key) << "QSettings" << settings.value(key);
    }
    if (!differences.isEmpty())
        out << "\nin" << text;
    return differences;
}

}  // namespace

class TestIniText : public QObject
{
    Q_OBJECT

private slots:
    void sameValuesAsQSettings_data();
    void sameValuesAsQSettings();
    void randomTextsAgreeWithQSettings();
    void serialisedValuesOtherThanIdsAreLeftOut_data();
    void serialisedValuesOtherThanIdsAreLeftOut();
    void childGroups();

private:
    QTemporaryDir m_dir;
};

void TestIniText::sameValuesAsQSettings_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("sections and arrays") << QByteArray("[macros]\n1\\name=Init\n1\\macro\\1\\data=@ByteArray(ab)\n"
                                                       "1\\macro\\size=1\nsize=1\n[other]\nkey=value\n");
    QTest::newRow("general and top keys") << QByteArray("top=1\n[General]\nalso=2\n[%General]\nliteral=3\n");
    QTest::newRow("quotes, commas, comments")
        << QByteArray("; comment\n[s]\nq=\"a;b\"\nlist=1, 2 ,3\nc=x ; trailing comment\nempty=\n");
    QTest::newRow("escapes") << QByteArray("[s]\nhex=\\x41\\x3b\noct=\\101\nnl=a\\nb\\tc\\\\d\nquote=\\\"x\\\"\n");
    QTest::newRow("continued line") << QByteArray("[s]\nlong=first \\\n  second\n");
    QTest::newRow("percent keys") << QByteArray("[s%20t]\nk%3Dv=1\n%U00FC=2\nbad%zz=3\n");
    QTest::newRow("special values") << QByteArray("[s]\ns=@String(x,y)\ni=@Invalid()\nat=@@start\n");
    QTest::newRow("crlf and bom") << QByteArray("\xEF\xBB\xBF[s]\r\nk=v\r\nl=w\r\n");
    QTest::newRow("utf-8") << QByteArray("[s]\nname=Gr\xC3\xBC\xC3\x9F"
                                         "e\n");
    // A character's bytes split by an escape or a comma, byte order marks inside a text.
    QTest::newRow("split characters and byte order marks")
        << QByteArray("[s]\na=\xC3\\0\xA9\nb=\xC3,\xA9\nc=x\\0\xEF\xBB\xBF"
                      "b\nd=\xEF\xBB\xBF\xEF\xBB\xBF"
                      "d\n"
                      "\xEF\xBB\xBFk=1\nm\\\xEF\xBB\xBFn=2\n\xC3\\\xA9=3\n");
    QTest::newRow("malformed lines") << QByteArray("[unclosed\nno equals\n[s]\nk=v\n");
    const QUuid id = QUuid::fromString(QStringLiteral("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"));
    QSettings written(m_dir.filePath(QStringLiteral("id.ini")), QSettings::IniFormat);
    written.setValue(QStringLiteral("macros/1/id"), QVariant::fromValue(id));
    written.sync();
    QFile idFile(written.fileName());
    QVERIFY(idFile.open(QIODevice::ReadOnly));
    QTest::newRow("id as QSettings writes it") << idFile.readAll();
}

void TestIniText::sameValuesAsQSettings()
{
    QFETCH(QByteArray, text);
    QCOMPARE(difference(m_dir.filePath(QLatin1String(QTest::currentDataTag()) + QStringLiteral(".ini")), text),
             QString());
    QVERIFY(!initext::parse(text).values.isEmpty());
    QCOMPARE(initext::parse(text).skippedVariants, 0);
}

// Texts made of the characters that matter to the format agree with QSettings key for key.
void TestIniText::randomTextsAgreeWithQSettings()
{
    // TARVIK_INITEXT_SEED and TARVIK_INITEXT_ROUNDS run other or more texts.
    const QByteArray seed = qgetenv("TARVIK_INITEXT_SEED");
    QRandomGenerator generator(seed.isEmpty() ? 0x1417 : seed.toUInt());
    const int rounds = qEnvironmentVariableIsSet("TARVIK_INITEXT_ROUNDS")
                           ? qEnvironmentVariableIntValue("TARVIK_INITEXT_ROUNDS")
                           : 2000;
    const QByteArray pieces[] = {
        "[",    "]",    "=",   "\\",     "\"",       ";",       ",", " ",           "\n",
        "\r\n", "%",    "%41", "%U00e9", "x",        "k",       "@", "@ByteArray(", "@String(",
        ")",    "\\x4", "\\0", "\t",     "\xC3\xA9", "General", "1", "size",        "\xEF\xBB\xBF",
        "\xC3", "\xA9", "\r",  "\\\n",   "\\\"",     "\\,"};
    for (int round = 0; round < rounds; ++round) {
        QByteArray text;
        for (int i = generator.bounded(60); i > 0; --i)
            text += pieces[generator.bounded(int(std::size(pieces)))];
        // A file of its own each time: QSettings answers from what it read before while a file's size and
        // time of change stay the same.
        const QString differences = difference(m_dir.filePath(QStringLiteral("random%1.ini").arg(round)), text);
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }
}

void TestIniText::serialisedValuesOtherThanIdsAreLeftOut_data()
{
    QTest::addColumn<QByteArray>("text");
    // A list that claims 0x65660000 entries: decoding it reserves gigabytes.
    QTest::newRow("list of absurd size") << QByteArray::fromBase64(
        "W21hY3Jvc10Kc2l6ZT0xCjFcbmFtZX0icXVvdGVkLCBuYW1lIgoxXGlkPW5vdC1hQXV1aWQKMVxtYWNybzM2NDcKMVz/bWFjcm9cMVxk"
        "YXRhPUBWYXJpYW50KFwwXDBcMFx0ZWZcMFwwXDBceDEwXHgxXDBcMFwwXDBcMFz/////MFwwXDBcMFwwXDBcMFwwKQpb//////////9v"
        "dGhlcl0Ka2V5PXZhbHVlCg==");
    QTest::newRow("string list of 2^32-1 entries")
        << QByteArray("[s]\nv=@Variant(\\0\\0\\0\\xb\\xff\\xff\\xff\\xff)\n");
    QTest::newRow("byte array of 2 GB") << QByteArray("[s]\nv=@Variant(\\0\\0\\0\\f\\x7f\\xff\\xff\\xf0)\n");
    QTest::newRow("id type, wrong size") << QByteArray("[s]\nv=@Variant(\\0\\0\\0\\x1e\\x1\\x2)\n");
    QTest::newRow("escaped at sign") << QByteArray("[s]\nv=\\x40Variant(\\0\\0\\0\\xb\\xff\\xff\\xff\\xff)\n");
}

void TestIniText::serialisedValuesOtherThanIdsAreLeftOut()
{
    QFETCH(QByteArray, text);
    const initext::Document doc = initext::parse(text);
    QVERIFY(doc.skippedVariants >= 1);
    for (auto it = doc.values.cbegin(); it != doc.values.cend(); ++it)
        QVERIFY2(!it.value().toString().startsWith(QLatin1String("@Variant")), qPrintable(it.key()));
}

void TestIniText::childGroups()
{
    const initext::Document doc =
        initext::parse("top=1\n[macros]\nsize=2\n1\\name=a\n1\\macro\\1\\data=x\n2\\name=b\n10\\name=c\n");
    QCOMPARE(doc.childGroups(QString()), (QStringList{QStringLiteral("macros")}));
    QCOMPARE(doc.childGroups(QStringLiteral("macros")), (QStringList{"1", "10", "2"}));
    QCOMPARE(doc.childGroups(QStringLiteral("macros/1")), QStringList{QStringLiteral("macro")});
    QVERIFY(doc.childGroups(QStringLiteral("none")).isEmpty());
}

QTEST_GUILESS_MAIN(TestIniText)
#include "tst_initext.moc"
