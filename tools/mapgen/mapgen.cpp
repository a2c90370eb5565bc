// Writes the built-in register map from its source table:  tarvik-mapgen TABLE OUTPUT
#include "builtinmaptable.h"
#include "base/singleton.h"
#include "registers/registerloader.h"

#include <QCoreApplication>

#include <cstdio>

// The table is parsed completely before save is called, so a malformed one never touches the
// output. Exit code 2 means wrong arguments, 1 a table that could not be read or a failed save.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: tarvik-mapgen TABLE OUTPUT\n");
        return 2;
    }
    QList<QSharedPointer<Register>> registers;
    QString error;
    if (!buildBuiltInMap(args[1], registers, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return Singleton<RegisterLoader>::get().save(args[2], registers) ? 0 : 1;
}
