#pragma once

class QListWidget;

// A list whose rows are widgets (QListWidget::setItemWidget) shows assistive technology its cells only, which
// are empty: the row widgets and everything in them (a group's register list, a macro's run button) cannot
// be reached. A list marked here reports its row widgets as its children instead, in row order. Mark the list
// before it is first shown.
void markItemWidgetList(QListWidget* list);
