// Renders the home screen of the program of the linux flavour with a dongle of the Linux kernel selected:
//   tarvik-screenshot-linux INTERFACE OUTPUT.png
// The dongle is a stand-in: the access service over the stand-in kernel (tarvik-access-standin, the emulator's
// PHY model) on a sysfs tree of its own that names INTERFACE as a USB network interface with a PHY. INTERFACE
// should exist in the network namespace the tool runs in (scripts/screenshot.sh --linux makes a veth pair, and
// runs it beside a NetworkManager of its own where it can), so that the network box shows the kernel's address.
#include "app/fontscaling.h"
#include "app/iconbuttonfilter.h"
#include "app/startup.h"
#include "app/theme.h"
#include "settings/config.h"
#include "shotsupport.h"
#include "sysfstree.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s INTERFACE OUTPUT.png\n", argv[0]);
        return 2;
    }
    const std::string interface = argv[1];
    const QString output = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    QTemporaryDir workDir(QStringLiteral("/tmp/tarvik-shot-XXXXXX"));
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path()))
        return 1;
    Q_INIT_RESOURCE(register_map);
    Q_INIT_RESOURCE(resources);

    // The dongle in sysfs: USB device 1-2, PHY at address 1, some traffic counted, autosuspend off already
    // (so that selecting it restarts nothing).
    SysfsTree sysfs(workDir.filePath(QStringLiteral("sys")));
    sysfs.add(interface, "usb", "usbnet", "usb-001:002:01");
    sysfs.write(interface, "statistics/tx_packets", "1284");
    sysfs.write(interface, "statistics/rx_packets", "1302");
    sysfs.write(interface, "statistics/rx_errors", "0");
    sysfs.write(interface, "statistics/rx_crc_errors", "0");
    sysfs.power("1-2", "on");
    const QString access = workDir.filePath(QStringLiteral("acc"));
    QProcess service;
    service.start(QStringLiteral(TARVIK_ACCESS_STANDIN_PATH),
                  {QStringLiteral("--dir"), access, QStringLiteral("--sysfs"), QString::fromStdString(sysfs.path()),
                   QString::fromStdString(interface) + QStringLiteral(":1")});
    if (!service.waitForStarted() || !service.waitForReadyRead(20000)) {
        std::fprintf(stderr, "the stand-in service did not start\n");
        return 1;
    }
    qputenv("TARVIK_ACCESS_DIR", QFile::encodeName(access));
    qputenv("TARVIK_DEVICE_DIR", QFile::encodeName(workDir.filePath(QStringLiteral("noemulator"))));

    Configuration::get().load();
    startup::applyLook(app, Configuration::get());
    IconButtonFilter iconButtonFilter;
    app.installEventFilter(&iconButtonFilter);

    MainWindow window;
    window.show();
    if (!shot::selectFirstDongle(window)) {
        std::fprintf(stderr, "the kernel's dongle is not listed\n");
        return 1;
    }
    shot::settle(2500);
    const bool saved = window.grab().save(output);
    if (saved)
        std::printf("%s\n", qPrintable(output));
    service.closeWriteChannel();
    service.waitForFinished(5000);
    return saved ? 0 : 1;
}
