#pragma once

#include <QList>
#include <QPointer>
#include <QProgressDialog>

#include <memory>

class QKeyEvent;

// A small modal dialog with a busy bar and, unless a caller asks for one, no cancel button, for sequences the
// user must wait for.
// Callers change its text with setLabelText and close it with cancel.
class WaitProgressDialog : public QProgressDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WaitProgressDialog)

public:
    explicit WaitProgressDialog(QWidget* parent = nullptr);

    ~WaitProgressDialog() override;

    // Shows the text and opens the dialog window-modally without blocking.
    void open(const QString& text);

    // With a "Cancel" button (its click emits canceled() and closes the dialog), or without one.
    void setCancellable(bool cancellable);

protected:
    // The user cannot end the wait: Escape and a close request of the window system are ignored.
    // Without a Cancel button, other keys pressed meanwhile are kept and go, in their order, to the
    // widget that had the focus when the dialog opened, once it is hidden: a key typed during the
    // wait is neither lost nor taken by the dialog.
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void releaseWindow();

    bool m_cancellable = false;
    QPointer<QWidget> m_focusBefore;
    QList<std::shared_ptr<QKeyEvent>> m_keys;
};
