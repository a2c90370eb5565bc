/*
 * Hands the parent to QWidget, which then owns the page.
 */
#include "regedit/regeditwidget.h"

RegEditWidget::RegEditWidget(QWidget* parent)
    : QWidget(parent)
{}
