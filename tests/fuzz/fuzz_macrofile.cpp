// libFuzzer target for the macro file reader: any bytes must load without crashing, every action
// loaded is a valid record, and what was loaded survives a save and a second load unchanged.
#include "macros/macro.h"
#include "macros/macroloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

bool sameMacros(const QList<QSharedPointer<Macro>>& a, const QList<QSharedPointer<Macro>>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i]->getId() != b[i]->getId() || a[i]->getConstData() != b[i]->getConstData())
            return false;
        // A name holding broken UTF-16 (possible through a serialised variant) cannot be written as text.
        if (QStringView(a[i]->getName()).isValidUtf16() && a[i]->getName() != b[i]->getName())
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_macrofile";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // In memory where there is a memory file system: the save syncs the file to disk.
    static QTemporaryDir dir(
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/fuzz_macrofile-XXXXXX") : QString());
    static const bool ready = [] {
        qInstallMessageHandler(quiet);
        return dir.isValid();
    }();
    if (!ready)
        std::abort();

    // A new name for every input: the settings layer caches files by name and would not notice a
    // rewrite within the same millisecond.
    static quint64 counter = 0;
    const QString path = dir.filePath(QStringLiteral("m%1.ini").arg(++counter));
    const QString copy = dir.filePath(QStringLiteral("c%1.ini").arg(counter));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }

    const QList<QSharedPointer<Macro>> macros = MacroLoader::loadMacros(path);
    for (const auto& macro : macros) {
        for (const Macro::Data& action : macro->getConstData()) {
            if (!Macro::isValidOperation(action.type()))
                std::abort();
        }
    }
    if (!MacroLoader::saveMacros(copy, macros))
        std::abort();
    if (!sameMacros(macros, MacroLoader::loadMacros(copy)))
        std::abort();

    QFile::remove(path);
    QFile::remove(copy);
    return 0;
}
