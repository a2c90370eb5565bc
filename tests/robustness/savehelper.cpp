// Helper of the kill and full-disk tests: saves a big register map or macro file again and again,
// alternating between two contents, until it is killed. Prints "ready" before the first save and
// "saved <n>" after each.
//   tarvik-save-helper map|macros <path> loop
//   tarvik-save-helper map|macros <path> once <generation> [<count>]   (one save, of the first <count>
//                                          registers or macros; exit code 0 when it succeeded)
//   tarvik-save-helper probe <path>   (exit code 3 when a write to the file fails: the disk fault library acts)
#include "savecontent.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("probe")) {
        QFile file(args[2]);
        if (!file.open(QIODevice::WriteOnly))
            return 2;
        const QByteArray bytes(64, 'x');
        return file.write(bytes) != bytes.size() || !file.flush() ? 3 : 0;
    }
    if (args.size() < 4 || (args[1] != QLatin1String("map") && args[1] != QLatin1String("macros")))
        return 2;
    const bool isMap = args[1] == QLatin1String("map");
    const QString path = args[2];

    const QList<QSharedPointer<Register>> maps[2] = {isMap ? savecontent::map(0) : QList<QSharedPointer<Register>>(),
                                                     isMap ? savecontent::map(1) : QList<QSharedPointer<Register>>()};
    const QList<QSharedPointer<Macro>> macroLists[2] = {isMap ? QList<QSharedPointer<Macro>>() : savecontent::macros(0),
                                                        isMap ? QList<QSharedPointer<Macro>>()
                                                              : savecontent::macros(1)};
    RegisterLoader loader;
    const auto save = [&](int generation) {
        return isMap ? loader.save(path, maps[generation]) : MacroLoader::saveMacros(path, macroLists[generation]);
    };

    if (args[3] == QLatin1String("once") && args.size() > 5) {
        // Only the first <count> registers or macros: a file smaller than a write buffer.
        const int generation = args[4].toInt() & 1;
        const int count = args[5].toInt();
        return (isMap ? loader.save(path, maps[generation].mid(0, count))
                      : MacroLoader::saveMacros(path, macroLists[generation].mid(0, count)))
                   ? 0
                   : 1;
    }
    if (args[3] == QLatin1String("once"))
        return args.size() > 4 && save(args[4].toInt() & 1) ? 0 : 1;

    std::printf("ready\n");
    std::fflush(stdout);
    for (int n = 1;; ++n) {
        if (!save(n % 2))
            return 1;
        std::printf("saved %d\n", n);
        std::fflush(stdout);
    }
}
