#pragma once

#include "macros/macro.h"

#include <QEventLoop>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>
#include <utility>

// Runs one macro against the PHY: the actions in order, one at a time, stopping at the first one that
// fails or when cancelled, and keeps the list of registers the macro wrote. Register accesses go
// through PhyConfig; each is waited for in a local event loop, and so are delays, so the thread's
// events (timers, painting, an "Abort" button) keep being handled. Qt Core only: the progress dialog
// of the program and a command-line tool both sit on top of it. Lives on the user-interface thread.
class MacroRunner : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MacroRunner)

public:
    // A register written by a run, with the last value written to it. Negative selector: Clause 22.
    struct WrittenRegister
    {
        qint32 selector = -1;
        quint32 address = 0;
        quint32 value = 0;

        friend bool operator==(const WrittenRegister&, const WrittenRegister&) = default;
    };

    // How a run ended.
    struct Outcome
    {
        // One entry per distinct (selector, address), in the order of the first write to it, with the
        // value of the last successful write.
        QList<WrittenRegister> written;
        bool completed = false;  // every action ran and succeeded
        bool failed = false;     // an action failed; failedAction and message say which and why
        bool mismatch = false;   // the failure was a read's comparison or a write's read-back finding another value
        bool cancelled = false;  // cancel() came during the run (also when an action then failed)
        QString failedAction;    // the failed action's text (Macro::toString)
        QString message;         // the reason of the failure
        int stepCount = 0;       // the macro's number of actions
        int stepsDone = 0;       // the steps that ran to their end (a delay cut short by cancel() did not)
    };

    explicit MacroRunner(QObject* parent = nullptr);

    // Runs the macro to its end, to the first failure or until cancelled; returns only then. Must not
    // be entered again while it runs.
    Outcome run(const Macro& macro);
    // One action: success, or failure with its message.
    std::pair<bool, QString> runAction(const Macro::Data& action);

    bool isRunning() const { return m_running; }

    // The text the user is shown for a failed action: "Failed Action: ", the action, a new line and
    // the message.
    static QString failureText(const QString& actionText, const QString& message);
    // How the run of the macro `name` ended, in a few words: "Macro NAME done", "Macro NAME aborted after
    // step N of M" (cancelled, also when the cancel made the access in progress fail) or "Macro NAME failed
    // at step N of M".
    static QString resultText(const QString& name, const Outcome& outcome);

public slots:
    // Ends a running delay at once and aborts the driver call in progress, so that a register access
    // ends too; the run then stops before its next step. Does nothing when no run is in progress.
    void cancel();

signals:
    // A step comes up (steps count from 1); the run then checks whether it was cancelled.
    void stepStarting(int step, int count, const QString& text);
    // A step succeeded.
    void stepFinished(int step, int count);

private:
    template <typename T>
    T waitFor(QFuture<T> future);
    QFuture<std::optional<unsigned int>> read(const Macro::Data& action);
    // Whether the wait ran to its end (false when cancel() cut it short).
    bool wait(quint32 ms);
    std::pair<bool, QString> poll(const Macro::Data& action);

public:
    // How often a poll step reads its register.
    static constexpr int kPollIntervalMs = 20;

private:
    QTimer m_timer;     // single-shot, times a Delay action
    QEventLoop m_loop;  // runs while a Delay action waits
    bool m_running = false;
    bool m_cancelled = false;
    bool m_mismatch = false;  // the last action failed on a value, not on the access
    bool m_cutShort = false;  // the last action was a delay that cancel() ended early
};
