#pragma once

#include <QList>
#include <QSharedPointer>
#include <memory>

#include "registers/register.h"
#include "widgets/resizeablewindow.h"

namespace Ui {
class MapWindow;
}

// The map selector: the registers of the current map, from which the user picks the one whose
// configuration is copied. Closing hides the window; it stays a child of its parent.
class MapWindow : public ResizeableWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MapWindow)

public:
    MapWindow(const QList<QSharedPointer<Register>>& registers, QWidget* parent = nullptr);
    ~MapWindow() override;

    // The register chosen in the list, or null.
    QSharedPointer<Register> getSelected() const;

signals:
    void itemSelected();

private slots:
    void on_btn_select_clicked();
    void on_btn_cancel_clicked();

private:
    std::unique_ptr<Ui::MapWindow> m_ui;
};
