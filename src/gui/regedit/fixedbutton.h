#pragma once

#include <QPushButton>

class QPixmap;

// A square push button of a fixed edge length: the bit and join buttons of the bit editor.
class FixedButton : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FixedButton)

public:
    FixedButton(int size, QWidget* parent);

    // Minimum and maximum size both size x size.
    void setSize(int size);
    void setImage(const QPixmap& pixmap);
};
