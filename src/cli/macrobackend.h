#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the command-line tool needs of the macros: the macros of a macro file and a run of one of them with the
// macro engine's rules (reads compared, writes verified, the engine's failure texts). The tool itself neither
// parses macro files nor runs actions; a backend over the macro loader and the core macro runner does.
namespace cli {

struct MacroInfo
{
    QString name;
    QStringList actions;  // the actions' texts as the macro editor shows them ("Read at 31.0xCA01 ...")
};

struct MacroWrite
{
    int selector = -1;  // negative: Clause 22
    quint32 address = 0;
    quint32 value = 0;
};

struct MacroRunReport
{
    enum class Outcome {
        Completed,  // every action ran
        Mismatch,   // a read's comparison or a write's read back found another value
        Failed,     // a register access failed (driver or dongle)
    };
    Outcome outcome = Outcome::Completed;
    int stepsDone = 0;          // actions completed before the end or the failure
    QString failedAction;       // text of the failing action
    QString message;            // the engine's failure text ("Comparison failed, expected 5 but read 3", ...)
    QList<MacroWrite> written;  // one entry per register written, with the last value
};

// A backend over the macro loader and the core macro runner loads the file at `path` (MacroInfo: the macro's
// name and Macro::toString of each action), runs the macro through PhyConfig as the engine does, and reports
// Mismatch for the engine's "Comparison failed, ..." and "Read back failed, ..." outcomes, Failed for an access
// that failed (the message being PhyConfig's error text). main() hands it to Commands.
class MacroBackend
{
public:
    virtual ~MacroBackend() = default;

    // False when this build cannot work with macros at all.
    virtual bool isAvailable() const = 0;
    // The macros of the file, in file order; nullopt with `error` set when the file cannot be read.
    virtual std::optional<QList<MacroInfo>> loadMacros(const QString& path, QString* error) = 0;
    // Runs macro `index` (position in loadMacros' list) of the file against the selected adapter. Waits
    // for the run to end while the event loop keeps running.
    virtual MacroRunReport runMacro(const QString& path, int index) = 0;
};

// The backend over the macro loader and the macro runner of the core library.
class RunnerMacroBackend : public MacroBackend
{
public:
    bool isAvailable() const override { return true; }
    std::optional<QList<MacroInfo>> loadMacros(const QString& path, QString* error) override;
    MacroRunReport runMacro(const QString& path, int index) override;
};

// The backend of a Commands object made without one (tests that need no macros): not available.
class UnavailableMacroBackend : public MacroBackend
{
public:
    bool isAvailable() const override { return false; }
    std::optional<QList<MacroInfo>> loadMacros(const QString&, QString* error) override;
    MacroRunReport runMacro(const QString&, int) override;
};

}  // namespace cli
