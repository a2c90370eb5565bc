/*
 * Keeps a window's geometry and state in the application settings, filed under the window's type,
 * so windows of one type share one entry.
 */
#include "widgets/resizeablewindow.h"

#include <QCloseEvent>
#include <QScreen>

#include "settings/appsettings.h"

namespace {
const QString kGeometry = QStringLiteral("geometry");
const QString kState = QStringLiteral("state");
}  // namespace

ResizeableWindow::ResizeableWindow(const std::type_info& type, QWidget* parent)
    : QMainWindow(parent)
    , m_type(type)
{
    // Runs before the body of a derived constructor: docks and toolbars made there do not exist
    // yet for restoreState(), and a later setSize() applies the saved state to them.
    setSize();
}

void ResizeableWindow::setSize()
{
    AppSettings& settings = AppSettings::get();
    const QByteArray geometry = settings.getState(m_type, kGeometry);
    if (geometry.isEmpty()) {
        // The designed size, as far as the screen has room for it.
        if (const QScreen* screen = this->screen())
            resize(size().boundedTo(screen->availableGeometry().size()));
        return;
    }
    restoreGeometry(geometry);
    restoreState(settings.getState(m_type, kState), 0);
}

void ResizeableWindow::closeEvent(QCloseEvent* event)
{
    AppSettings& settings = AppSettings::get();
    settings.saveState(m_type, kGeometry, saveGeometry());
    settings.saveState(m_type, kState, saveState(0));
    settings.sync();
    QMainWindow::closeEvent(event);
}
