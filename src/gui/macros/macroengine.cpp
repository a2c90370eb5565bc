#include "macros/macroengine.h"
#include "base/logging.h"

#include <QDebug>
#include <QMessageBox>
#include <QProgressBar>
#include <QWidget>

MacroEngine::MacroEngine(QWidget* parent)
    : QObject(parent)
    , m_parent(parent)
{
    connect(&m_runner, &MacroRunner::stepStarting, this,
            [this](int, int, const QString& text) { progressDialog()->setLabelText(text); });
    connect(&m_runner, &MacroRunner::stepFinished, this, [this](int step, int) { progressDialog()->setValue(step); });
}

MacroEngine::~MacroEngine() = default;

QProgressDialog* MacroEngine::progressDialog()
{
    if (m_dialog)
        return m_dialog.get();
    m_dialog = std::make_unique<QProgressDialog>(QString(), QStringLiteral("Abort"), 0, 0, m_parent);
    // Cancelled at once, so that the dialog's own timer does not show it before a run.
    m_dialog->cancel();
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setMinimumDuration(800);
    m_dialog->setFixedSize(300, 100);
    auto* bar = new QProgressBar(m_dialog.get());
    bar->setRange(0, 0);
    bar->setAlignment(Qt::AlignCenter);
    m_dialog->setBar(bar);
    connect(m_dialog.get(), &QProgressDialog::canceled, this, &MacroEngine::cancel);
    return m_dialog.get();
}

void MacroEngine::cancel()
{
    m_runner.cancel();
}

std::pair<bool, QString> MacroEngine::runAction(const Macro::Data& action)
{
    return m_runner.runAction(action);
}

QList<MacroEngine::WrittenRegister> MacroEngine::execute(const Macro& macro)
{
    // Window modality keeps the user from starting a second run; a caller that tries anyway gets
    // nothing, and the running one keeps its dialog.
    if (m_runner.isRunning()) {
        qCWarning(lcMacros) << "A macro is running already, not starting" << macro.getName();
        return {};
    }
    QProgressDialog* dialog = progressDialog();
    dialog->setWindowTitle(QStringLiteral("Executing ") + macro.getName());
    dialog->setWindowFlag(Qt::WindowCloseButtonHint, false);
    dialog->setMaximum(int(macro.getConstData().size()));
    dialog->reset();
    dialog->open();

    const MacroRunner::Outcome outcome = m_runner.run(macro);
    if (outcome.failed) {
        dialog->cancel();
        if (!outcome.cancelled)
            QMessageBox::warning(m_parent, QStringLiteral("Macro Failed"),
                                 MacroRunner::failureText(outcome.failedAction, outcome.message), QMessageBox::Ok);
    }

    // Changing the window flags hides the dialog, also after a complete run.
    dialog->setWindowFlag(Qt::WindowCloseButtonHint, true);
    emit finished(outcome.completed && !outcome.failed, MacroRunner::resultText(macro.getName(), outcome));
    return outcome.written;
}
