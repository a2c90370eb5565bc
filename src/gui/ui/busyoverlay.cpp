/*
 * Shows progress and outcome in a badge laid over the parent widget. Both showBusy and showResult
 * set the indicator, then share one path that sizes, places, raises and fades in the badge. A
 * result also starts the hide timer, whose end begins the fade-out; the finished fade hides the
 * widget and resets the indicator. An event filter on the parent keeps the badge in its corner.
 */
#include "ui/busyoverlay.h"

#include "app/theme.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>

#include "ui/busyindicator.h"

namespace {
constexpr const char* kBorderColour = theme::kBorderGray;
constexpr const char* kTextColour = theme::kGray700;
}  // namespace

BusyOverlay::BusyOverlay(QWidget* parent)
    : QWidget(parent)
    , m_indicator(new BusyIndicator(this))
    , m_label(new QLabel(this))
    , m_effect(new QGraphicsOpacityEffect(this))
    , m_animation(new QPropertyAnimation(m_effect, "opacity", this))
    , m_hideTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("BusyOverlay"));
    // Clicks pass through to the widgets beneath the badge.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#BusyOverlay { background: rgba(255, 255, 255, 235); "
                                 "border: 1px solid %1; border-radius: 8px; }")
                      .arg(QLatin1String(kBorderColour)));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 7, 14, 7);
    layout->setSpacing(8);
    layout->addWidget(m_indicator);
    layout->addWidget(m_label);
    m_label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(kTextColour)));

    m_effect->setOpacity(0.0);
    setGraphicsEffect(m_effect);
    m_animation->setDuration(kFadeMs);
    connect(m_animation, &QPropertyAnimation::finished, this, [this] {
        // Both fades end here; the opacity tells them apart, as a fade-in ends at 1.0.
        if (m_effect->opacity() <= 0.01) {
            hide();
            m_indicator->reset();
        }
    });

    m_hideTimer->setSingleShot(true);
    connect(m_hideTimer, &QTimer::timeout, this, &BusyOverlay::fadeOut);

    if (parent)
        parent->installEventFilter(this);
    hide();
}

QString BusyOverlay::text() const
{
    return m_label->text();
}

void BusyOverlay::showBusy(const QString& text)
{
    // Otherwise the timer of an earlier result could fade the badge out during the new work.
    m_hideTimer->stop();
    m_indicator->start();
    present(text);
}

void BusyOverlay::showResult(bool success, const QString& text)
{
    // No auto-reset, so the mark stays visible until the badge has faded out.
    m_indicator->finish(success, false);
    present(text);
    m_hideTimer->start(kResultMs);
}

void BusyOverlay::present(const QString& text)
{
    m_label->setText(text);
    // Must come before reposition, which uses the new width to align the right edge.
    adjustSize();
    reposition();
    show();
    raise();
    fadeIn();
}

void BusyOverlay::fadeIn()
{
    animateTo(1.0);
}

void BusyOverlay::fadeOut()
{
    animateTo(0.0);
}

void BusyOverlay::animateTo(double opacity)
{
    m_animation->stop();
    // Starting from the current opacity avoids a jump when a fade is reversed halfway, for example
    // at 0.4.
    m_animation->setStartValue(m_effect->opacity());
    m_animation->setEndValue(opacity);
    m_animation->start();
}

void BusyOverlay::reposition()
{
    const QWidget* owner = parentWidget();
    if (!owner)
        return;
    // With a parent 800 wide and a badge 150 wide, x is 800 - 150 - 12 = 638.
    move(owner->width() - width() - kMargin, kMargin);
}

bool BusyOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        reposition();
    // The resize is only observed; the parent still handles it itself.
    return QWidget::eventFilter(watched, event);
}
