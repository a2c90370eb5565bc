/*
 * Folds a checkable group box down to its title strip when it is unchecked. The box's own toggled
 * signal drives setCollapsed, which shows or hides the child widgets and moves the height limit,
 * and resizeEvent reports the resulting size changes through onResize.
 */
#include "regedit/collapsegroupbox.h"

#include <QEvent>

namespace {

constexpr int kCollapsedBoxHeight = 25;

const char* const kCollapseStyle =
    "QGroupBox[checkable=\"true\"]::title {margin-top: 1px;}"
    "QGroupBox[checkable=\"true\"]::indicator {padding: 0 -2 -0 2; width: 13; height: 13;}"
    "QGroupBox[checkable=\"true\"]::indicator:checked {image: url(:/icons/arrow_down.svg);}"
    "QGroupBox[checkable=\"true\"]::indicator:unchecked {image: url(:/icons/arrow_right.svg);}";

}  // namespace

CollapseGroupBox::CollapseGroupBox(QWidget* parent)
    : QGroupBox(parent)
{
    setCheckable(true);
    setStyleSheet(QString::fromLatin1(kCollapseStyle));
    connect(this, &QGroupBox::toggled, this, &CollapseGroupBox::setCollapsed);
}

void CollapseGroupBox::enableInterraction(bool enabled)
{
    m_interactionEnabled = enabled;
}

// The box passes its checked state: true shows the content, false folds it away.
void CollapseGroupBox::setCollapsed(bool collapsed)
{
    for (QObject* child : children()) {
        if (auto* widget = qobject_cast<QWidget*>(child))
            widget->setVisible(collapsed);
    }
    // QWIDGETSIZE_MAX is Qt's default maximum, so unfolding lifts the cap again.
    setMaximumHeight(collapsed ? QWIDGETSIZE_MAX : kCollapsedBoxHeight);
}

void CollapseGroupBox::resizeEvent(QResizeEvent* event)
{
    QGroupBox::resizeEvent(event);
    emit onResize();
}

bool CollapseGroupBox::event(QEvent* event)
{
    // A group box toggles on release, so swallowing the release is enough to stop the user folding
    // it; setChecked from code still works.
    if (!m_interactionEnabled && (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyRelease))
        return true;
    return QGroupBox::event(event);
}
