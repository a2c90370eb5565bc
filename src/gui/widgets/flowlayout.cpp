/*
 * Arranges items in rows the way words wrap in a text. doLayout does the work in two modes:
 * heightForWidth only measures with it, while setGeometry also places the items, so both break
 * rows by the same rules. A negative spacing means "not set" and passes the question on, from the
 * constructor's value to the parent and finally to the style's spacing between buttons. The layout
 * owns its items and deletes them in its destructor.
 */
#include "widgets/flowlayout.h"

#include <QWidget>
#include <algorithm>
#include <vector>

namespace {

// The style's spacing between two push buttons next to (or above) each other, for an item whose
// own spacing is left to the style; 0 when the item has no widget to ask.
int styleSpacing(const QLayoutItem* item, Qt::Orientation orientation)
{
    const QWidget* widget = item ? item->widget() : nullptr;
    if (!widget)
        return 0;
    // A style may answer with a negative number when it has no such spacing; it counts as 0 here.
    return std::max(0, widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, orientation));
}

}  // namespace

FlowLayout::FlowLayout(QWidget* parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent)
    , m_hSpace(hSpacing)
    , m_vSpace(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::FlowLayout(int margin, int hSpacing, int vSpacing)
    : m_hSpace(hSpacing)
    , m_vSpace(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    // takeAt returns null for an empty list, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

int FlowLayout::horizontalSpacing() const
{
    return m_hSpace >= 0 ? m_hSpace : smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const
{
    return m_vSpace >= 0 ? m_vSpace : smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

int FlowLayout::count() const
{
    return static_cast<int>(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // QLayout's users walk the items with a rising index until they get null, so an index out of
    // range is a normal call.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), true);
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

QSize FlowLayout::minimumSize() const
{
    QSize size(0, 0);  // not the invalid (-1, -1): an empty layout needs just its margins
    // Room for the largest single item: 80x20 and 50x30 give 80x30 plus margins. The height of
    // wrapped rows comes from heightForWidth instead.
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

int FlowLayout::doLayout(const QRect& rect, bool testOnly) const
{
    int left = 0, top = 0, right = 0, bottom = 0;
    getContentsMargins(&left, &top, &right, &bottom);
    const QRect area = rect.adjusted(+left, +top, -right, -bottom);
    const int x0 = area.x();
    const int availableWidth = area.width();
    int y = area.y();

    struct Placed
    {
        QLayoutItem* item;
        QSize hint;
        int gap;  // space before the item; 0 for the first of a row
    };
    std::vector<Placed> row;
    int rowWidth = 0;
    int rowHeight = 0;
    int lastBottom = -1;

    // Works on the current row, y and rowHeight by reference, so it must run before they change
    // for the next row. When measuring, it only records the row's bottom edge.
    const auto placeRow = [&]() {
        if (row.empty())
            return;
        if (!testOnly) {
            // An item wider than the area makes the difference negative; it then keeps its hint
            // width.
            int extra = std::max(0, availableWidth - rowWidth);
            int expanding = static_cast<int>(std::count_if(row.begin(), row.end(), [](const Placed& p) {
                return p.item->expandingDirections().testFlag(Qt::Horizontal);
            }));
            int x = x0;
            for (const Placed& p : row) {
                x += p.gap;
                int width = p.hint.width();
                if (expanding > 0 && p.item->expandingDirections().testFlag(Qt::Horizontal)) {
                    // The limit is never below the hint, so sharing out room cannot shrink an
                    // item.
                    const int limit = std::max(width, p.item->maximumSize().width());
                    // Dividing by the items still to come leaves no remainder: 10 pixels for three
                    // items go out as 3, 3 and 4. What an item cannot take because of its maximum
                    // goes to the later ones.
                    const int grown = std::min(width + extra / expanding, limit);
                    extra -= grown - width;
                    --expanding;
                    width = grown;
                }
                p.item->setGeometry(QRect(QPoint(x, y), QSize(width, p.hint.height())));
                x += width;
            }
        }
        lastBottom = y + rowHeight;
    };

    for (QLayoutItem* item : m_items) {
        const QSize hint = item->sizeHint();
        // The first item is accepted whatever its width, so a too wide item gets its own row and
        // no empty row arises.
        if (row.empty()) {
            row.push_back({item, hint, 0});
            rowWidth = hint.width();
            rowHeight = hint.height();
            continue;
        }
        int gap = horizontalSpacing();
        if (gap < 0)
            gap = styleSpacing(item, Qt::Horizontal);
        // With 200 available, items of 90 and a gap of 10, two fit (190) and the third wraps
        // (290). An exact fit stays in the row.
        if (rowWidth + gap + hint.width() > availableWidth) {
            placeRow();
            int vGap = verticalSpacing();
            if (vGap < 0)
                vGap = styleSpacing(row.back().item, Qt::Vertical);
            y += rowHeight + vGap;
            row.clear();
            row.push_back({item, hint, 0});
            rowWidth = hint.width();
            rowHeight = hint.height();
            continue;
        }
        row.push_back({item, hint, gap});
        rowWidth += gap + hint.width();
        rowHeight = std::max(rowHeight, hint.height());
    }
    // The last row has no following item to trigger its placing.
    placeRow();

    if (lastBottom < 0)
        return top + bottom;
    // y started below the top margin, so only the bottom one is missing: margins of 9 and one row
    // of 25 give 34 + 9 = 43.
    return lastBottom - rect.y() + bottom;
}

int FlowLayout::smartSpacing(QStyle::PixelMetric metric) const
{
    QObject* owner = parent();
    if (!owner)
        return -1;
    if (owner->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(owner);
        return widget->style()->pixelMetric(metric, nullptr, widget);
    }
    // A layout's parent is either a widget or another layout, so the cast holds here.
    return static_cast<QLayout*>(owner)->spacing();
}
