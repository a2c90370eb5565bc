/*
 * Shows a window-modal busy indicator with a caption and no cancel button, for work of unknown
 * length.
 */
#include "ui/waitprogressdialog.h"

#include <QLabel>
#include <QProgressBar>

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
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    setWindowTitle(tr("Processing operation"));
    setFixedSize(280, 100);
    setMinimumDuration(500);
    // QProgressDialog starts its show timer during construction; cancelling stops it, so the
    // dialog stays hidden until open() is called.
    cancel();
}

void WaitProgressDialog::open(const QString& text)
{
    setLabelText(text);
    QDialog::open();
}
