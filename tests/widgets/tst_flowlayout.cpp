/*
 * Checks where a FlowLayout puts its items, which height and minimum size it reports, and how the
 * minimum height of a HorizontalScrollArea follows its scroll bar. The layout cases are tables: a
 * _data slot writes items as short texts, parseItem turns each text into a FixedItem, and the test
 * compares the rectangles or sizes that come out. FixedItem is no widget, so those cases need no
 * window. The scroll area case shows a real window and has to wait for events before it compares.
 */
#include <QScrollBar>
#include <QHBoxLayout>
#include <QTest>
#include <QWidget>

#include "widgets/flowlayout.h"
#include "widgets/horizontalscrollarea.h"

namespace {

// A layout item with a fixed size hint that records where the layout put it.
class FixedItem : public QLayoutItem
{
public:
    FixedItem(QSize hint, bool expanding, int maxWidth)
        : m_hint(hint)
        , m_expanding(expanding)
        , m_maxWidth(maxWidth)
    {}
    QSize sizeHint() const override { return m_hint; }
    QSize minimumSize() const override { return m_hint; }
    QSize maximumSize() const override { return {m_maxWidth, QLAYOUTSIZE_MAX}; }
    Qt::Orientations expandingDirections() const override
    {
        return m_expanding ? Qt::Orientations(Qt::Horizontal) : Qt::Orientations();
    }
    // Reported as not empty, so a layout that leaves out empty items still places this one.
    bool isEmpty() const override { return false; }
    void setGeometry(const QRect& rect) override { m_geometry = rect; }
    QRect geometry() const override { return m_geometry; }

private:
    QSize m_hint;
    bool m_expanding;
    int m_maxWidth;
    QRect m_geometry;
};

// One item of a table row: "300x20", "100x20e" (expanding), "100x20e120" (expanding, max width 120).
FixedItem* parseItem(const QString& text)
{
    // "100x20e120" gives the parts "100x20" and "120", "100x20e" gives "100x20" and an empty text,
    // and "300x20" gives one part. So the number of parts tells whether the item expands, and an
    // empty second part means that it has no maximum.
    const QStringList parts = text.split(QLatin1Char('e'));
    const QStringList size = parts.at(0).split(QLatin1Char('x'));
    const bool expanding = parts.size() > 1;
    const int maxWidth = expanding && !parts.at(1).isEmpty() ? parts.at(1).toInt() : QLAYOUTSIZE_MAX;
    return new FixedItem(QSize(size.at(0).toInt(), size.at(1).toInt()), expanding, maxWidth);
}

}  // namespace

class TestFlowLayout : public QObject
{
    Q_OBJECT

private slots:
    void placesRowsAndSharesWidth_data();
    void placesRowsAndSharesWidth();
    void heightForWidth_data();
    void heightForWidth();
    void minimumSizeIsLargestItemPlusMargins_data();
    void minimumSizeIsLargestItemPlusMargins();
    void takeAtAndItemAtOutOfRange();
    void scrollBarRaisesAndLowersMinimumHeight();
};

void TestFlowLayout::placesRowsAndSharesWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QList<QRect>>("expected");

    // Margins 0, both gaps 6.
    QTest::newRow("second item wraps (300 + 6 + 200 > 450)")
        << 450 << QStringList{"300x20", "200x30"} << QList<QRect>{QRect(0, 0, 300, 20), QRect(0, 26, 200, 30)};
    // 222 + 6 + 222 is exactly 450: the gap counts only between items, not after the last one.
    QTest::newRow("exact fit stays in one row")
        << 450 << QStringList{"222x20", "222x30"} << QList<QRect>{QRect(0, 0, 222, 20), QRect(228, 0, 222, 30)};
    // 40 + 6 + 40 = 86 fits into 100, a third item would need 132. The second row starts below the
    // tallest item of the first, at 30 + 6 = 36.
    QTest::newRow("row height is the tallest item")
        << 100 << QStringList{"40x10", "40x30", "40x5"}
        << QList<QRect>{QRect(0, 0, 40, 10), QRect(46, 0, 40, 30), QRect(0, 36, 40, 5)};
    // No empty row comes before an item that is wider than the layout: it starts at y 0.
    QTest::newRow("too wide first item is still placed")
        << 100 << QStringList{"300x20", "50x20"} << QList<QRect>{QRect(0, 0, 300, 20), QRect(0, 26, 50, 20)};
    QTest::newRow("expanding item alone fills the row")
        << 450 << QStringList{"100x20e"} << QList<QRect>{QRect(0, 0, 450, 20)};
    QTest::newRow("expanding item alone stops at its maximum")
        << 450 << QStringList{"100x20e200"} << QList<QRect>{QRect(0, 0, 200, 20)};
    // 306 - 6 - 200 leaves 100, so each item gets 50 more than its hint and the second starts at
    // 150 + 6.
    QTest::newRow("two expanding items share the rest equally")
        << 306 << QStringList{"100x20e", "100x20e"} << QList<QRect>{QRect(0, 0, 150, 20), QRect(156, 0, 150, 20)};
    // An equal half would be 50, but the first item can take only 20 before it reaches 120. The
    // other 80 go to the second: 100 + 80 = 180.
    QTest::newRow("item at its maximum leaves the rest to the next")
        << 306 << QStringList{"100x20e120", "100x20e"} << QList<QRect>{QRect(0, 0, 120, 20), QRect(126, 0, 180, 20)};
    QTest::newRow("fixed item keeps its width")
        << 306 << QStringList{"100x20", "100x20e"} << QList<QRect>{QRect(0, 0, 100, 20), QRect(106, 0, 200, 20)};
    QTest::newRow("maximum below the hint keeps the hint")
        << 300 << QStringList{"100x20e50"} << QList<QRect>{QRect(0, 0, 100, 20)};
    // 100 + 6 + 150 exceeds 200, so the first item is alone and grows to 200. The second row uses
    // 150 + 6 + 20 = 176, and its only expanding item takes the remaining 24.
    QTest::newRow("each row shares its own rest")
        << 200 << QStringList{"100x20e", "150x20e", "20x20"}
        << QList<QRect>{QRect(0, 0, 200, 20), QRect(0, 26, 174, 20), QRect(180, 26, 20, 20)};
}

void TestFlowLayout::placesRowsAndSharesWidth()
{
    QFETCH(int, width);
    QFETCH(QStringList, items);
    QFETCH(QList<QRect>, expected);

    FlowLayout layout(0, 6, 6);
    // Keeps the items in the order they were added, as the rectangles are read back from them
    // after the layout has run.
    QList<FixedItem*> added;
    for (const QString& text : items) {
        added << parseItem(text);
        layout.addItem(added.last());
    }
    layout.setGeometry(QRect(0, 0, width, 500));

    // Compared first, since the loop below indexes both lists with one counter.
    QCOMPARE(added.size(), expected.size());
    for (int i = 0; i < added.size(); ++i)
        QCOMPARE(added.at(i)->geometry(), expected.at(i));
}

void TestFlowLayout::heightForWidth_data()
{
    QTest::addColumn<int>("margin");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("expected");

    QTest::newRow("empty: top + bottom margin") << 7 << QStringList{} << 100 << 14;
    QTest::newRow("empty without margins") << 0 << QStringList{} << 100 << 0;
    QTest::newRow("one row") << 5 << QStringList{"100x20", "100x30"} << 300 << 5 + 30 + 5;
    // The margins leave 450 of the 460; 300 + 6 + 200 does not fit, so the second item wraps.
    QTest::newRow("two rows") << 5 << QStringList{"300x20", "200x30"} << 460 << 5 + 20 + 6 + 30 + 5;
}

void TestFlowLayout::heightForWidth()
{
    QFETCH(int, margin);
    QFETCH(QStringList, items);
    QFETCH(int, width);
    QFETCH(int, expected);

    FlowLayout layout(margin, 6, 6);
    for (const QString& text : items)
        layout.addItem(parseItem(text));
    QVERIFY(layout.hasHeightForWidth());
    QCOMPARE(layout.heightForWidth(width), expected);
}

void TestFlowLayout::minimumSizeIsLargestItemPlusMargins_data()
{
    QTest::addColumn<int>("margin");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QSize>("expected");

    // Widest and tallest are taken separately.
    QTest::newRow("two items") << 5 << QStringList{"300x20", "200x30"} << QSize(310, 40);
    QTest::newRow("empty: margins only") << 5 << QStringList{} << QSize(10, 10);
    QTest::newRow("empty without margins") << 0 << QStringList{} << QSize(0, 0);
}

void TestFlowLayout::minimumSizeIsLargestItemPlusMargins()
{
    QFETCH(int, margin);
    QFETCH(QStringList, items);
    QFETCH(QSize, expected);

    FlowLayout layout(margin, 6, 6);
    for (const QString& text : items)
        layout.addItem(parseItem(text));
    QCOMPARE(layout.minimumSize(), expected);
    QCOMPARE(layout.sizeHint(), layout.minimumSize());
    QCOMPARE(layout.expandingDirections(), Qt::Orientations());
}

void TestFlowLayout::takeAtAndItemAtOutOfRange()
{
    FlowLayout layout(0, 6, 6);
    FixedItem* item = parseItem("10x10");
    layout.addItem(item);
    QCOMPARE(layout.itemAt(1), nullptr);
    QCOMPARE(layout.itemAt(-1), nullptr);
    // An index out of range must not remove anything either: the next line still finds the item at
    // 0.
    QCOMPARE(layout.takeAt(3), nullptr);
    QCOMPARE(layout.takeAt(0), item);
    QCOMPARE(layout.count(), 0);
    // An item taken out of a layout belongs to the caller again.
    delete item;
}

void TestFlowLayout::scrollBarRaisesAndLowersMinimumHeight()
{
    HorizontalScrollArea area;
    auto* content = new QWidget;
    auto* contentLayout = new QHBoxLayout(content);
    auto* wide = new QWidget(content);
    wide->setMinimumSize(800, 50);
    contentLayout->addWidget(wide);
    area.setToSize(content);
    area.setWidget(content);

    // Taken from the widget instead of written as 50, because the margins of contentLayout add to
    // it.
    const int contentHeight = content->minimumSizeHint().height();
    QVERIFY(contentHeight >= 50);

    area.resize(300, 200);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QTRY_VERIFY(area.horizontalScrollBar()->isVisible());
    // The style decides how high the bar is, so it is measured while the bar is visible.
    const int barHeight = area.horizontalScrollBar()->height();
    QVERIFY(barHeight > 0);
    QTRY_COMPARE(area.minimumHeight(), contentHeight + barHeight + 5);

    // Only the width changes. At 1200 the 800 wide content fits, the bar goes, and its height must
    // leave the minimum again.
    area.resize(1200, area.height());
    QTRY_VERIFY(!area.horizontalScrollBar()->isVisible());
    QTRY_COMPARE(area.minimumHeight(), contentHeight + 5);

    // Narrow a second time: the bar's height is added once more to the same base and does not pile
    // up.
    area.resize(300, area.height());
    QTRY_VERIFY(area.horizontalScrollBar()->isVisible());
    QTRY_COMPARE(area.minimumHeight(), contentHeight + barHeight + 5);
}

QTEST_MAIN(TestFlowLayout)
#include "tst_flowlayout.moc"
