#pragma once

#include "macros/macro.h"
#include "macros/macrorunner.h"

#include <QList>
#include <QObject>
#include <QProgressDialog>
#include <QString>

#include <memory>
#include <utility>

class QWidget;

// Runs a macro for the user: a window-modal progress dialog with an "Abort" button follows the run,
// and a failed action is reported in a "Macro Failed" box; every end of a run is announced by finished().
// The running itself is MacroRunner's.
// The home screen owns one engine for its whole life.
class MacroEngine : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MacroEngine)

public:
    using WrittenRegister = MacroRunner::WrittenRegister;

    explicit MacroEngine(QWidget* parent);
    ~MacroEngine() override;

    // Runs the macro to its end, to the first failure or until aborted, and returns the registers it
    // wrote, each with the last value written. The event loop keeps running inside.
    QList<WrittenRegister> execute(const Macro& macro);
    std::pair<bool, QString> runAction(const Macro::Data& action);

    // The run's dialog, built when first asked for (a run asks for it).
    QProgressDialog* progressDialog();

public slots:
    // "Abort": ends a running delay at once and aborts the register access in progress.
    void cancel();

signals:
    // A run ended: success only when every action ran and succeeded; `text` says how it ended in a few
    // words ("Macro NAME done", "Macro NAME aborted after step N of M", "Macro NAME failed at step N of M").
    void finished(bool success, const QString& text);

private:
    QWidget* m_parent;
    MacroRunner m_runner;
    std::unique_ptr<QProgressDialog> m_dialog;
};
