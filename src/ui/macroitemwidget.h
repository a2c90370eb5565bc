#pragma once

#include <QWidget>

namespace Ui {
class MacroItemWidget;
}

// One row of the home screen's macro list: the macro's name and a run button.
class MacroItemWidget : public QWidget
{
    Q_OBJECT

public:
    explicit MacroItemWidget(const QString& name, QWidget* parent = nullptr);
    ~MacroItemWidget() override;

signals:
    // The run button was clicked.
    void clicked();

private:
    Ui::MacroItemWidget* ui;
};
