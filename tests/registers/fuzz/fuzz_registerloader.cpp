// libFuzzer target for the register map reader: any bytes must load without crashing, and every
// register read keeps its bit fields consistent.
#include "base/singleton.h"
#include "registers/registerloader.h"
#include "../registerchecks.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryFile>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_registerloader";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryFile file;
    static const bool opened = [] {
        qInstallMessageHandler(quiet);
        return file.open();
    }();
    if (!opened)
        std::abort();

    file.resize(0);
    file.seek(0);
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.flush();

    QList<QString> groups;
    QList<QSharedPointer<Register>> registers;
    Singleton<RegisterLoader>::get().load(file.fileName(), groups, registers, size % 2 == 0);
    for (const auto& reg : registers) {
        if (!registerchecks::coversEveryBitOnce(*reg))
            std::abort();
    }
    return 0;
}
