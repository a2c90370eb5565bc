#pragma once

#include "cli/macrobackend.h"
#include "cli/registerref.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The commands of tarvik-cli over the core services (Adapter, PhyConfig, RegisterLoader). One Commands
// object runs one command line; it is usable in-process (tests) as well as from main().
namespace cli {

class Commands
{
public:
    // `macros` runs the macro commands; null: a build without macros (the commands report that).
    explicit Commands(MacroBackend* macros = nullptr);
    ~Commands();
    Commands(const Commands&) = delete;
    Commands& operator=(const Commands&) = delete;

    // Where the lines of a command that prints as it goes (watch) are written at once; it returns why a line
    // could not be written, or none. Without it they are collected into standardOutput().
    void setStream(std::function<std::optional<QString>(const QByteArray&)> stream) { m_stream = std::move(stream); }

    // Runs one command line, without the program name. Needs a QCoreApplication; waits for the device in
    // nested event loops. Returns the exit status (ExitStatus).
    int run(const QStringList& arguments);

    // What the command printed: the document or text for standard output (empty when --output wrote it
    // to a file) and the messages for standard error.
    const QByteArray& standardOutput() const { return m_out; }
    const QString& standardError() const { return m_err; }
    // Whether --verbose was given (log lines to standard error).
    bool verbose() const { return m_verbose; }

    // The outcome of a command whose output could not be written to `where` for `reason` (the system's text): a
    // command that did its work fails with status 4 (kFile), a failed one keeps its status; the message tells
    // both.
    static Failure outputLost(const Failure& failure, const QString& where, const QString& reason);

    static QString usageText();
    // The macro file named by the application's configuration (files/macro_file of config/app_config.ini in
    // the application's working directory, the executable's folder or the per-user data folder).
    static QString configuredMacroFile();
    // The application's dongle/call_timeout_ms from the same file; 0 when it does not set one.
    static unsigned configuredCallTimeout();

private:
    std::function<std::optional<QString>(const QByteArray&)> m_stream;
    QByteArray m_streamed;
    QByteArray m_out;
    QString m_err;
    bool m_verbose = false;
    std::unique_ptr<MacroBackend> m_ownMacros;
    MacroBackend* m_macros;
};

// The schema version of the JSON documents (and of dump files).
constexpr int kJsonFormat = 1;

}  // namespace cli
