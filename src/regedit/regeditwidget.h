#pragma once

#include <QWidget>

// The register editor of the selected device. For now an empty page; the register list and the
// bit editor come with its own change.
class RegEditWidget : public QWidget
{
    Q_OBJECT

public:
    explicit RegEditWidget(QWidget* parent = nullptr);
};
