#pragma once

#include <QWidget>

// The home screen of the main window. For now an empty page; the adapter details, network
// settings, statistics, pinned fields and macros come with its own change.
class HomeWidget : public QWidget
{
    Q_OBJECT

public:
    explicit HomeWidget(QWidget* parent = nullptr);
};
