#pragma once

#include <QPoint>

class QAbstractItemView;

namespace testsupport {

// Initialises the compiled-in resources of both libraries (icons, logo, register map).
void initResources();

// Ends a drag of the view's current row at `pos` of its viewport, as a user's drop inside the view would
// (the offscreen platform runs no real drag); returns whether the view took the drop.
bool dropAt(QAbstractItemView* view, QPoint pos);

}  // namespace testsupport
