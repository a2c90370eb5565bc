/*
 * Tests helpers for entry fields: a text edit that reports the end of an edit, a spin box that
 * takes a point or a comma as decimal separator, and a scope object that blocks signals. The focus
 * and typing tests work on shown widgets, while the other separator tests call validate() and
 * valueFromText() directly on a box that is not shown. The blocker tests need only plain objects.
 * Each test builds its own objects, so none depends on what another left behind.
 */
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "widgets/decimaldoublespinbox.h"
#include "widgets/plaintextedit.h"
#include "widgets/signalblocker.h"

class TestFieldHelpers : public QObject
{
    Q_OBJECT

private slots:
    void plainTextEditReportsEndOfEditOnce();
    void decimalSeparators_data();
    void decimalSeparators();
    void typedDecimalPointInCommaLocale();
    void prefixAndSuffixKeepTheirSeparators();
    void signalBlockerBlocksAndUnblocks();
    void nestedSignalBlockersUnblockEarly();
    void objectDestroyedInsideTheScope();
};

void TestFieldHelpers::plainTextEditReportsEndOfEditOnce()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new PlainTextEdit(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(edit);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    // Keyboard focus needs an active window, so all the focus steps below rest on this.
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QSignalSpy finished(edit, &PlainTextEdit::onEditingFinished);

    // Focus in and out without a change: nothing to report.
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    QCOMPARE(finished.count(), 0);

    // Filling the field from data with its signals blocked does not count as an edit.
    {
        SignalBlocker blocker(edit);
        edit->setText(QStringLiteral("from data"));
    }
    QCOMPARE(edit->toPlainText(), QStringLiteral("from data"));
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    QCOMPARE(finished.count(), 0);

    // Typing, then leaving: exactly one report.
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClicks(edit, QStringLiteral("abc"));
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    QCOMPARE(finished.count(), 1);

    // Leaving again without typing: no second report.
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    // The spy is not cleared in between, so 1 is still the report from the typing above.
    QCOMPARE(finished.count(), 1);
}

void TestFieldHelpers::decimalSeparators_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("typed");

    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Both separators are tried in both locales; each row must give the value 1.5.
    QTest::newRow("comma locale, point") << german << QStringLiteral("1.5");
    QTest::newRow("comma locale, comma") << german << QStringLiteral("1,5");
    QTest::newRow("point locale, point") << english << QStringLiteral("1.5");
    QTest::newRow("point locale, comma") << english << QStringLiteral("1,5");
}

void TestFieldHelpers::decimalSeparators()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, typed);

    DecimalDoubleSpinBox box;
    box.setLocale(locale);
    box.setDecimals(2);
    box.setRange(0.0, 10.0);

    QString text = typed;
    int pos = static_cast<int>(text.size());
    // validate() takes the text by reference and may rewrite it, hence the copy of the typed text.
    QCOMPARE(box.validate(text, pos), QValidator::Acceptable);
    // The separator has become the locale's own: "1.5" reads "1,5" in the German rows, and "1,5"
    // reads "1.5" in the English ones.
    QCOMPARE(text, QStringLiteral("1") + locale.decimalPoint() + QStringLiteral("5"));
    // Gets the text as typed, not the rewritten one, so the conversion must cope with either
    // separator by itself.
    QCOMPARE(box.valueFromText(typed), 1.5);
}

void TestFieldHelpers::typedDecimalPointInCommaLocale()
{
    // In a comma locale "." is the group separator; typed through the keyboard it must still
    // be taken as the decimal separator, not turn 1.5 into 15.
    DecimalDoubleSpinBox box;
    box.setLocale(QLocale(QLocale::German, QLocale::Germany));
    box.setDecimals(2);
    // Wide enough for 15, so that a point taken as group separator would give a legal value and
    // show up in the comparison.
    box.setRange(0.0, 100.0);
    box.setValue(3.0);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    // The keys then replace the shown 3 instead of adding to it.
    box.selectAll();
    QTest::keyClicks(&box, QStringLiteral("1.5"));
    // Makes the box take its text as the value now, without Return or a loss of focus.
    box.interpretText();
    QCOMPARE(box.value(), 1.5);
}

void TestFieldHelpers::prefixAndSuffixKeepTheirSeparators()
{
    DecimalDoubleSpinBox box;
    box.setLocale(QLocale(QLocale::German, QLocale::Germany));
    box.setDecimals(2);
    box.setRange(0.0, 10.0);
    // The prefix holds a point and the suffix a comma, so a plain replacement over the whole text
    // would damage one of them.
    box.setPrefix(QStringLiteral("x."));
    box.setSuffix(QStringLiteral(" ,y"));

    QString text = QStringLiteral("x.2.25 ,y");
    // The cursor stands just after the second point, the only character that may change.
    int pos = 4;
    QCOMPARE(box.validate(text, pos), QValidator::Acceptable);
    QCOMPARE(text, QStringLiteral("x.2,25 ,y"));
    QCOMPARE(box.valueFromText(QStringLiteral("x.2.25 ,y")), 2.25);
}

void TestFieldHelpers::signalBlockerBlocksAndUnblocks()
{
    QObject first;
    QObject second;
    QSignalSpy spy(&first, &QObject::objectNameChanged);
    {
        SignalBlocker blocker{&first, &second};
        QVERIFY(first.signalsBlocked());
        QVERIFY(second.signalsBlocked());
        first.setObjectName(QStringLiteral("quiet"));
        QCOMPARE(spy.count(), 0);
    }
    QVERIFY(!first.signalsBlocked());
    QVERIFY(!second.signalsBlocked());
    first.setObjectName(QStringLiteral("loud"));
    // One, not two: the change to "quiet" was dropped while blocked, not held back for later.
    QCOMPARE(spy.count(), 1);

    // It does not restore an earlier blocked state.
    second.blockSignals(true);
    {
        SignalBlocker blocker(&second);
    }
    QVERIFY(!second.signalsBlocked());
}

void TestFieldHelpers::nestedSignalBlockersUnblockEarly()
{
    QObject object;
    SignalBlocker outer(&object);
    {
        SignalBlocker inner(&object);
        QVERIFY(object.signalsBlocked());
    }
    // The end of the inner scope unblocks the object although the outer blocker still exists;
    // blocks are not counted.
    QVERIFY(!object.signalsBlocked());

    QObject later;
    // A live blocker can take on further objects. This one is declared after the blocker and so is
    // destroyed before it, which the blocker must bear.
    outer.blockObject(&later);
    QVERIFY(later.signalsBlocked());
}

void TestFieldHelpers::objectDestroyedInsideTheScope()
{
    // Rebuilding a view can delete a widget whose signals are blocked; the end of the scope must
    // then leave it alone and still unblock the others.
    QObject survivor;
    {
        auto* doomed = new QObject;
        SignalBlocker blocker{doomed, &survivor};
        // The blocker outlives this object, so the end of its scope meets one deleted object and
        // one that still exists.
        delete doomed;
    }
    QVERIFY(!survivor.signalsBlocked());
}

// Supplies main() with the application object that the widgets above need.
QTEST_MAIN(TestFieldHelpers)
#include "tst_fieldhelpers.moc"
