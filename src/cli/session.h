#pragma once

#include "cli/macrobackend.h"
#include "cli/options.h"
#include "cli/registerref.h"

#include <QJsonObject>
#include <QList>
#include <QSharedPointer>
#include <QString>

// One command line's run: the shared steps (map, dongle, register read) here and in session.cpp, the
// commands by group in adaptercommands.cpp, registercommands.cpp, snapshotcommands.cpp and macrocommands.cpp.
namespace cli {

// The title of the application's error boxes, in front of their texts.
inline const QString kErrorTitle = QStringLiteral("Error occured");

struct AdapterInfo
{
    unsigned index = 0;
    QString name;
};

QJsonObject adapterJson(const AdapterInfo& adapter);

// The failed access, with the access layer's last error message.
Failure deviceFailure();

class Session
{
public:
    explicit Session(MacroBackend& macros)
        : m_macros(macros)
    {}

    Failure parse(const QStringList& arguments, bool& help, bool& version, bool& verbose)
    {
        return parseCommandLine(arguments, m_options, help, version, verbose);
    }
    Failure execute();

    const Options& options() const { return m_options; }
    // What the command produced: the text for standard output, and the command's own keys of the JSON document.
    QString text;
    QJsonObject json;

private:
    Failure loadMap();
    Failure presentAdapters(QList<AdapterInfo>& adapters);
    Failure selectAdapter();
    Failure read(const RegisterRef& ref, quint32& value);

    Failure list();
    Failure readCommand();
    Failure writeCommand();
    Failure dump();
    Failure diff();
    Failure macroList();
    Failure macroRun();
    Failure loadMacros(QString& path, QList<MacroInfo>& macros);

    MacroBackend& m_macros;
    Options m_options;
    QList<QSharedPointer<Register>> m_map;
    QString m_mapPath;
    AdapterInfo m_adapter;
};

}  // namespace cli
