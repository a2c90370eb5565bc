#pragma once

#include <QMainWindow>
#include <typeinfo>

// Base of the top-level windows: restores the geometry and window state saved for its window type
// and saves them again when the window is closed.
class ResizeableWindow : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ResizeableWindow)

public:
    ResizeableWindow(const std::type_info& type, QWidget* parent);

    // Restores the saved geometry and state of this window type; without a saved geometry the
    // window keeps its designed size, made smaller where the screen has less room.
    void setSize();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    const std::type_info& m_type;
};
