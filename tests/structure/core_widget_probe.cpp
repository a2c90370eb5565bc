// Built only by the test tst_core_has_no_widgets, which expects this to fail to compile: the core library
// does not give its users the Qt Widgets headers.
#include <QWidget>

int coreWidgetProbe()
{
    QWidget widget;
    return widget.width();
}
