// Renders the main window with the first emulated dongle selected into a PNG file:
//   tarvik-screenshot OUTPUT.png
// Runs the dongle emulator in a private folder and keeps the settings in a temporary working
// directory; the look is the one start-up sets up (Fusion, palette, style sheet, icon buttons).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/config.h"
#include "app/fontscaling.h"
#include "app/iconbuttonfilter.h"
#include "app/theme.h"
#include "dongle/adapter.h"
#include "emulatorprocess.h"
#include "lan9500/await.h"
#include "testsupport.h"
#include "ui/mainwindow.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    const QString output = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();

    QTemporaryDir workDir;
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path()))
        return 1;
    testsupport::initResources();

    testsupport::EmulatorProcess emulator;
    if (!emulator.start()) {
        std::fprintf(stderr, "the emulator did not start\n");
        return 1;
    }

    Configuration::get().load();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(theme::lightPalette());
    app.setStyleSheet(theme::appStyleSheet());
    enableFontScaling(Configuration::get(), QApplication::font().pointSizeF());
    IconButtonFilter iconButtonFilter;
    app.installEventFilter(&iconButtonFilter);

    MainWindow window;
    window.show();

    auto* list = window.findChild<QComboBox*>(QStringLiteral("cb_adapter"));
    for (int attempt = 0; attempt < 100 && list->count() < 2; ++attempt) {
        await(Adapter::get().getDevices());
        QCoreApplication::processEvents();
    }
    if (list->count() < 2) {
        std::fprintf(stderr, "no adapter found\n");
        return 1;
    }
    list->setCurrentIndex(1);

    // Let the window settle (layouts, polish, pending paints) before grabbing it.
    QTimer::singleShot(300, &app, &QCoreApplication::quit);
    QApplication::exec();

    if (!window.grab().save(output)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(output));
        return 1;
    }
    std::printf("%s\n", qPrintable(output));
    return 0;
}
