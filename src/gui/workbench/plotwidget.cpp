/*
 * Draws the recent samples of one value as a line. addSample() appends the newest sample and drops
 * those that fell out of the span, and paintEvent() works out scale, labels and line afresh from
 * what is left. Samples must come in time order, because old ones are removed from the front only.
 */
#include "workbench/plotwidget.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

PlotWidget::PlotWidget(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("plot"));
    // Qt then no longer erases the background, so paintEvent() has to fill the whole widget
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PlotWidget::setTitle(const QString& title)
{
    m_title = title;
    update();
}

void PlotWidget::setSpan(int seconds)
{
    // At least one second, since paintEvent() divides by the span.
    m_spanSeconds = std::max(seconds, 1);
    update();
}

void PlotWidget::addSample(const QDateTime& time, double value)
{
    m_samples.append({time, value});
    const QDateTime oldest = time.addSecs(-m_spanSeconds);
    while (!m_samples.isEmpty() && m_samples.first().time < oldest)
        m_samples.removeFirst();
    update();
}

void PlotWidget::clear()
{
    m_samples.clear();
    update();
}

void PlotWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    painter.setPen(palette().text().color());
    const QFontMetrics metrics = painter.fontMetrics();
    const int line = metrics.height();
    painter.drawText(QRect(4, 2, width() - 8, line), Qt::AlignLeft | Qt::AlignVCenter,
                     m_title.isEmpty() ? tr("Nothing plotted") : m_title);
    if (m_samples.isEmpty())
        return;

    const auto [lowest, highest] = std::minmax_element(
        m_samples.cbegin(), m_samples.cend(), [](const Sample& a, const Sample& b) { return a.value < b.value; });
    const double low = lowest->value;
    // Equal samples would make the value range 0 and the division below fail; a range of 1 draws
    // them as a line along the bottom.
    const double high = highest->value > low ? highest->value : low + 1;
    const QString highText = QString::number(highest->value, 'g', 10);
    const QString lowText = QString::number(low, 'g', 10);
    const int labels = std::max(metrics.horizontalAdvance(highText), metrics.horizontalAdvance(lowText)) + 8;
    const QRectF area(labels, line + 6, std::max(width() - labels - 6, 1), std::max(height() - line - 12, 1));
    painter.drawText(QRectF(0, area.top() - line / 2.0, labels - 4, line), Qt::AlignRight | Qt::AlignVCenter, highText);
    painter.drawText(QRectF(0, area.bottom() - line / 2.0, labels - 4, line), Qt::AlignRight | Qt::AlignVCenter,
                     lowText);
    painter.setPen(palette().mid().color());
    painter.drawRect(area);

    const QDateTime newest = m_samples.last().time;
    const double spanMs = m_spanSeconds * 1000.0;
    QPainterPath path;
    for (qsizetype i = 0; i < m_samples.size(); ++i) {
        const double age = double(m_samples[i].time.msecsTo(newest));
        // The newest sample lies at the right edge; with a span of 180 s, one 90 s old lies in the
        // middle. After the span was shortened older samples can remain until the next one
        // arrives, and they are held at the left edge.
        const QPointF point(area.right() - area.width() * std::min(age / spanMs, 1.0),
                            area.bottom() - area.height() * (m_samples[i].value - low) / (high - low));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().highlight().color(), 2));
    painter.drawPath(path);
}
