#include "regedit/fixedbutton.h"

#include <QIcon>
#include <QPixmap>

FixedButton::FixedButton(int size, QWidget* parent)
    : QPushButton(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The buttons are small squares: the padding of ordinary push buttons would leave no room for
    // the digit or the icon.
    setStyleSheet(QStringLiteral("padding: 0px;"));
    setSize(size);
}

void FixedButton::setSize(int size)
{
    setMinimumSize(size, size);
    setMaximumSize(size, size);
}

void FixedButton::setImage(const QPixmap& pixmap)
{
    setIcon(QIcon(pixmap));
}
