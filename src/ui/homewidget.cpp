/*
 * Passes its parent to QWidget, which deletes the page with it.
 */
#include "ui/homewidget.h"

HomeWidget::HomeWidget(QWidget* parent)
    : QWidget(parent)
{}
