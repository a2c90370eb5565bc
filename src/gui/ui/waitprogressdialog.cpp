#include "ui/waitprogressdialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>

#include <utility>

namespace {

constexpr int kWidth = 280;
constexpr int kHeight = 100;
constexpr int kCancellableHeight = 130;  // room for the cancel button below the bar

}  // namespace

WaitProgressDialog::WaitProgressDialog(QWidget* parent)
    : QProgressDialog(QString(), QString(), 0, 0, parent)
{
    auto* bar = new QProgressBar(this);
    bar->setAlignment(Qt::AlignCenter);
    bar->setRange(0, 0);
    setBar(bar);

    auto* label = new QLabel(this);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    setLabel(label);

    setCancelButton(nullptr);
    setWindowModality(Qt::WindowModal);
    // Shown over a window: closing that window ends the program also while this dialog is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    setWindowTitle(tr("Processing operation"));
    setFixedSize(kWidth, kHeight);
    setMinimumDuration(500);
    cancel();
}

WaitProgressDialog::~WaitProgressDialog() = default;

void WaitProgressDialog::open(const QString& text)
{
    setLabelText(text);
    if (!isVisible()) {
        m_focusBefore = QApplication::focusWidget();
        m_keys.clear();
    }
    QDialog::open();
}

void WaitProgressDialog::setCancellable(bool cancellable)
{
    m_cancellable = cancellable;
    if (cancellable) {
        setCancelButtonText(tr("Cancel"));
        setFixedSize(kWidth, kCancellableHeight);
    } else {
        setCancelButton(nullptr);
        setFixedSize(kWidth, kHeight);
    }
}

void WaitProgressDialog::keyPressEvent(QKeyEvent* event)
{
    // QDialog would reject (hide) the dialog on Escape while the sequence behind it still runs.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    // With a Cancel button the keys are the dialog's own (Return presses Cancel).
    if (!m_cancellable && m_focusBefore && event->key() != Qt::Key_unknown) {
        m_keys.append(std::shared_ptr<QKeyEvent>(event->clone()));
        event->accept();
        return;
    }
    QProgressDialog::keyPressEvent(event);
}

void WaitProgressDialog::hideEvent(QHideEvent* event)
{
    QProgressDialog::hideEvent(event);
    // A hidden window keeps its window-system window and the backing store its pixels are painted into; the
    // dialog lives as long as its owner but is shown only during a wait, so both go once the dialog is hidden
    // and are made again by the next open. Queued: the hide, and the code that hid the dialog, finish first.
    if (isWindow())
        QMetaObject::invokeMethod(this, &WaitProgressDialog::releaseWindow, Qt::QueuedConnection);
    // Posted: they arrive after the code that hid the dialog has gone on.
    const QList<std::shared_ptr<QKeyEvent>> keys = std::exchange(m_keys, {});
    if (!m_focusBefore)
        return;
    for (const std::shared_ptr<QKeyEvent>& key : keys) {
        QCoreApplication::postEvent(m_focusBefore, key->clone());
        QCoreApplication::postEvent(m_focusBefore, new QKeyEvent(QEvent::KeyRelease, key->key(), key->modifiers(),
                                                                 key->text(), key->isAutoRepeat(), key->count()));
    }
}

void WaitProgressDialog::releaseWindow()
{
    if (!isVisible() && testAttribute(Qt::WA_WState_Created))
        destroy();
}

void WaitProgressDialog::closeEvent(QCloseEvent* event)
{
    // Alt+F4 or the window manager; the caller's own close() still goes through.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    QProgressDialog::closeEvent(event);
}
