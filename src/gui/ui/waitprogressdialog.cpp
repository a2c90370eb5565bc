#include "ui/waitprogressdialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>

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

void WaitProgressDialog::open(const QString& text)
{
    setLabelText(text);
    QDialog::open();
}

void WaitProgressDialog::setCancellable(bool cancellable)
{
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
    QProgressDialog::keyPressEvent(event);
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
