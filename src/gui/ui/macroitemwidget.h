#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class MacroItemWidget;
}

// One row of the home screen's macro list: the macro's name and a run button.
class MacroItemWidget : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MacroItemWidget)

public:
    explicit MacroItemWidget(const QString& name, QWidget* parent = nullptr);
    ~MacroItemWidget() override;

signals:
    // The run button was clicked.
    void clicked();

private:
    std::unique_ptr<Ui::MacroItemWidget> ui;
};
