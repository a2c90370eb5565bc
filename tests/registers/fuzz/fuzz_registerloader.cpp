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

    const bool keepInternal = size % 2 == 0;
    QList<QString> groups;
    QList<QSharedPointer<Register>> registers;
    RegisterLoader& loader = Singleton<RegisterLoader>::get();
    const bool loaded = loader.load(file.fileName(), groups, registers, keepInternal);
    for (const auto& reg : registers) {
        if (!registerchecks::coversEveryBitOnce(*reg))
            std::abort();
    }

    // The shared read gives what the read gave: on the call that reads the file and on one that copies it.
    const auto describeAll = [](const QList<QSharedPointer<Register>>& list) {
        QStringList texts;
        for (const auto& reg : list)
            texts << registerchecks::describe(*reg, false);
        return texts;
    };
    RegisterLoader sharing;
    for (int call = 0; call < 2; ++call) {
        QList<QString> sharedGroups;
        QList<QSharedPointer<Register>> sharedRegisters;
        if (sharing.loadShared(file.fileName(), sharedGroups, sharedRegisters, keepInternal) != loaded ||
            sharing.errorString() != loader.errorString() || sharedGroups != groups ||
            describeAll(sharedRegisters) != describeAll(registers))
            std::abort();
    }
    return 0;
}
