/*
 * Paints a small state machine: nothing when idle, a turning arc when busy, then a check mark or a
 * cross. One timer turns the arc while work runs, and a single-shot timer can return the widget to
 * idle after the outcome. Each state change asks for a repaint, and paintEvent draws from the
 * state and angle alone.
 */
#include "ui/busyindicator.h"

#include "app/theme.h"

#include <QPainter>
#include <QPen>

namespace {
constexpr const char* kBusyColour = theme::kOrange;
constexpr const char* kSuccessColour = theme::kSuccessGreen;
constexpr const char* kFailureColour = theme::kFailureRed;
}  // namespace

BusyIndicator::BusyIndicator(QWidget* parent)
    : QWidget(parent)
    , m_spinTimer(this)
    , m_resetTimer(this)
{
    m_spinTimer.setObjectName(QStringLiteral("spinTimer"));
    m_resetTimer.setObjectName(QStringLiteral("resetTimer"));
    setFixedSize(kSize, kSize);
    m_spinTimer.setInterval(kSpinIntervalMs);
    m_resetTimer.setSingleShot(true);
    connect(&m_spinTimer, &QTimer::timeout, this, &BusyIndicator::advance);
    connect(&m_resetTimer, &QTimer::timeout, this, &BusyIndicator::reset);
}

QSize BusyIndicator::sizeHint() const
{
    return {kSize, kSize};
}

void BusyIndicator::start()
{
    // A reset still pending from an earlier finish would otherwise end the new spin.
    m_resetTimer.stop();
    m_state = Busy;
    m_angle = 0;
    m_spinTimer.start();
    update();
}

void BusyIndicator::finish(bool success, bool autoReset)
{
    m_spinTimer.stop();
    m_state = success ? Success : Failure;
    update();
    // Without autoReset the mark stays until start or reset is called.
    if (autoReset)
        m_resetTimer.start(kAutoResetMs);
}

void BusyIndicator::reset()
{
    m_spinTimer.stop();
    m_resetTimer.stop();
    m_state = Idle;
    update();
}

void BusyIndicator::advance()
{
    // Wraps from 352 to 0, so 45 steps make a full turn.
    m_angle = (m_angle + kStepDegrees) % 360;
    update();
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    if (m_state == Idle)
        return;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the 2-pixel pen; a 16-pixel widget gives a 12 x 12 area.
    const QRectF r(2, 2, width() - 4, height() - 4);

    const char* colour = m_state == Busy ? kBusyColour : m_state == Success ? kSuccessColour : kFailureColour;
    QPen pen{QColor(QString::fromLatin1(colour))};
    pen.setWidth(2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    switch (m_state) {
    case Busy:
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise; the minus sign makes
        // the 270-degree arc turn clockwise.
        painter.drawArc(r, -m_angle * 16, 270 * 16);
        break;
    case Success: {
        const QPointF corner(r.left() + 0.4 * r.width(), r.bottom());
        painter.drawLine(QPointF(r.left(), r.top() + 0.55 * r.height()), corner);
        painter.drawLine(corner, r.topRight());
        break;
    }
    default:
        painter.drawLine(r.topLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomLeft());
        break;
    }
}
