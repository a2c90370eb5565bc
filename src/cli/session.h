#pragma once

#include "cli/macrobackend.h"
#include "cli/options.h"
#include "cli/registerref.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSharedPointer>
#include <QString>

#include <functional>
#include <optional>

struct WatchItem;

// One command line's run: the shared steps (map, dongle, register read) here and in session.cpp, the
// commands by group in adaptercommands.cpp, registercommands.cpp, snapshotcommands.cpp and macrocommands.cpp.
namespace cli {

// The title of the application's error boxes, in front of their texts.
inline const QString kErrorTitle = QStringLiteral("Error occured");

struct AdapterInfo
{
    unsigned index = 0;
    QString name;  // empty when the dongle was addressed by its index without looking it up
};

// {"index", "name"}; the name is null when it was not looked up.
QJsonObject adapterJson(const AdapterInfo& adapter);

// A failed driver call, with the access layer's last error message (and where this platform looked for a driver
// that is not there).
Failure deviceFailure();

class Session
{
public:
    explicit Session(MacroBackend& macros)
        : m_macros(macros)
    {}

    Failure parse(const QStringList& arguments, bool& help, bool& version, bool& verbose)
    {
        const Failure failure = parseCommandLine(arguments, m_options, help, version, verbose);
        m_verbose = verbose;
        return failure;
    }
    Failure execute();

    const Options& options() const { return m_options; }
    // Where a command that prints as it goes (watch) puts its lines: none when written, else why not.
    std::function<std::optional<QString>(const QByteArray&)> stream;
    // What the command produced: the text for standard output, and the command's own keys of the JSON document.
    QString text;
    QJsonObject json;

private:
    Failure loadMap();
    // The dongles present; `indices` (optional) also gets the indices of those whose name cannot be read.
    Failure presentAdapters(QList<AdapterInfo>& adapters, QList<unsigned>* indices = nullptr);
    Failure selectAdapter();
    // A failed access to the chosen dongle: `failure`, or the refusal of an index that no dongle has.
    Failure accessFailure(const Failure& failure);
    Failure read(const RegisterRef& ref, quint32& value);
    // Reads the registers of the chosen dongle in order: the document's "adapter" and "registers", and the text
    // (their blocks, or their bare values with --value). Stops at the first failed access.
    Failure readRegisters(const QList<RegisterRef>& refs);

    Failure list();
    Failure readCommand();
    Failure writeCommand();
    // The text of a write, its head line ("Wrote ...") followed by the register as read back (or the bare value with
    // --value); the head gains ", read back VALUE" when `differs`, else " (verified)" with --verify. With --verify a
    // value that did not `stick` fails: "The value did not stick: wrote SENT to REG, read back VALUE".
    Failure writeResult(const RegisterRef& ref, QString head, quint32 readBack, bool differs, bool stuck,
                        const QString& sent);
    Failure dump();
    Failure diff();
    // workbenchcommands.cpp
    Failure statsCommand();
    Failure linkCommand();
    Failure maskedWrite();
    Failure dumpRange();
    // watchcommand.cpp
    Failure watchCommand();
    Failure resolveWatchItem(const QString& spec, WatchItem& out);
    // The values alone, one bare hexadecimal number a line (--value).
    static QString valueLines(const QList<RegisterRef>& refs, const QList<quint32>& values);

    Failure macroList();
    Failure macroRun();
    Failure loadMacros(QString& path, QList<MacroInfo>& macros);

    MacroBackend& m_macros;
    Options m_options;
    QList<QSharedPointer<Register>> m_map;
    QString m_mapPath;
    AdapterInfo m_adapter;
    bool m_adapterUnchecked = false;  // addressed by index, not yet known to be present
    bool m_verbose = false;           // log lines wanted: the driver details of the chosen dongle too
};

}  // namespace cli
