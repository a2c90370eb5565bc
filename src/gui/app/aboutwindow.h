#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class AboutWindow;
}

// Name, version, build time, description, authors and libraries of the program.
class AboutWindow : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AboutWindow)

public:
    explicit AboutWindow(QWidget* parent = nullptr);
    ~AboutWindow() override;

    // The moment this program was compiled, as start-up logs it.
    static QString getBuildTime();

private:
    std::unique_ptr<Ui::AboutWindow> ui;
};
