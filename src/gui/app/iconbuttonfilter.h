#pragma once

#include <QObject>

// Marks push buttons that show only an icon with the dynamic property "iconOnly" = true when they
// are polished, so that the style sheet gives them light hover and pressed colours.
class IconButtonFilter : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IconButtonFilter)
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override;
};
