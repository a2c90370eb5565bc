#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

namespace testsupport {

// What the modal dialogs that came up showed, in order, and what went wrong answering them.
struct DialogLog
{
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        const QWidget* parent = nullptr;
    };
    QList<Box> boxes;         // message boxes
    QStringList titles;       // message boxes: window titles
    QStringList messages;     // message boxes: texts
    QStringList inputTitles;  // input dialogs: window titles
    QStringList dialogs;      // other dialogs, closed without an answer: window titles
    QStringList errors;       // input dialogs without an answer, answers never asked for
};

// Answers the modal dialogs that come up while it lives, as the user would, and logs them:
// - a message box: presses OK, else its default button, else its first button;
// - an input dialog: types the next answer and presses Enter (no value: Cancel); with no answer left it
//   presses Cancel and logs an error;
// - a progress dialog: left alone, it shows work that ends by itself;
// - any other dialog: closed (rejected).
// It looks from the event loop every 10 ms, so it answers while the code under test runs one (a modal
// dialog does).
class DialogAnswerer
{
public:
    explicit DialogAnswerer(QList<std::optional<QString>> answers = {});
    DialogAnswerer(const DialogAnswerer&) = delete;
    DialogAnswerer& operator=(const DialogAnswerer&) = delete;

    // From now on a message box is answered with its button whose text (mnemonic marks left out) is
    // `text`, as a user's click; a box without such a button is rejected.
    void pressInBoxes(const QString& text) { m_boxButton = text; }

    const DialogLog& log() const { return m_log; }
    // Stops answering; the answers never asked for are logged as an error.
    DialogLog finish();

private:
    void answer();

    QList<std::optional<QString>> m_answers;
    std::optional<QString> m_boxButton;
    DialogLog m_log;
    QTimer m_timer;
};

// Runs `body` while a DialogAnswerer answers with `answers`; returns its log.
DialogLog answerDialogs(QList<std::optional<QString>> answers, const std::function<void()>& body);
DialogLog answerDialogs(const std::function<void()>& body);

// Runs `body` while every message box is answered with its button `button` (see pressInBoxes); returns
// the texts of the boxes, then the titles of any other dialogs, which are closed.
QStringList answerMessageBoxes(const QString& button, const std::function<void()>& body);

}  // namespace testsupport
