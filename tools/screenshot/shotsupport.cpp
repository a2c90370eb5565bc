/*
 * Waits by running a nested event loop, and polls the adapter combo box until it can pick a
 * dongle.
 */
#include "shotsupport.h"

#include "base/await.h"
#include "dongle/adapter.h"
#include "ui/mainwindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace shot {

void settle(int ms)
{
    // A local loop: quitting the application's own loop would also close its windows.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool selectFirstDongle(MainWindow& window)
{
    auto* list = window.findChild<QComboBox*>(QStringLiteral("cb_adapter"));
    if (!list)
        return false;
    for (int attempt = 0; attempt < 100 && list->count() < 2; ++attempt) {
        await(Adapter::get().getDevices());
        // Lets queued events run before the loop condition counts the rows again.
        QCoreApplication::processEvents();
    }
    if (list->count() < 2)
        return false;
    // Row 0 is the empty entry, so index 1 is the first dongle.
    list->setCurrentIndex(1);
    return true;
}

}  // namespace shot
