/*
 * Polls for the active modal widget on a timer and answers what it finds, which lets a test body
 * block in a dialog's own event loop. The free functions build an answerer, run the body and then
 * call finish, which stops the polling and hands back the log gathered meanwhile.
 */
#include "dialoganswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

namespace testsupport {

DialogAnswerer::DialogAnswerer(QList<std::optional<QString>> answers)
    : m_answers(std::move(answers))
{
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
    m_timer.start();
}

DialogLog DialogAnswerer::finish()
{
    m_timer.stop();
    // With three answers and one input dialog, the log gets "2 answers were never asked for".
    if (!m_answers.isEmpty())
        m_log.errors << QStringLiteral("%1 answers were never asked for").arg(m_answers.size());
    m_answers.clear();
    return m_log;
}

void DialogAnswerer::answer()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        // Logged before a button is pressed, because the click may end the box and its owner may
        // then destroy it.
        m_log.boxes.append({box->windowTitle(), box->text(), box->standardButtons(), box->parentWidget()});
        m_log.titles << box->windowTitle();
        m_log.messages << box->text();
        QAbstractButton* button = nullptr;
        if (m_boxButton) {
            for (QAbstractButton* candidate : box->buttons()) {
                // Works on a copy of the text, so "&Save" matches "Save" and the button keeps its
                // mnemonic.
                if (candidate->text().remove(QLatin1Char('&')) == *m_boxButton)
                    button = candidate;
            }
        } else {
            button = box->button(QMessageBox::Ok);
            if (!button)
                button = box->defaultButton();
            if (!button && !box->buttons().isEmpty())
                button = box->buttons().first();
        }
        if (button)
            button->click();
        else
            box->reject();
    } else if (auto* input = qobject_cast<QInputDialog*>(modal)) {
        m_log.inputTitles << input->windowTitle();
        if (m_answers.isEmpty()) {
            m_log.errors << QStringLiteral("unexpected input dialog \"%1\"").arg(input->windowTitle());
            input->reject();
            return;
        }
        const std::optional<QString> answer = m_answers.takeFirst();
        // No value cancels the dialog, whereas an empty string is an answer: the field is cleared
        // and accepted.
        if (!answer) {
            input->reject();
            return;
        }
        auto* edit = input->findChild<QLineEdit*>();
        edit->selectAll();
        // Clears the preset text explicitly, since typing an empty answer would not replace the
        // selection.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, *answer);
        QTest::keyClick(edit, Qt::Key_Return);
    } else if (qobject_cast<QProgressDialog*>(modal)) {
        return;
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        m_log.dialogs << dialog->windowTitle();
        dialog->reject();
    }
}

DialogLog answerDialogs(QList<std::optional<QString>> answers, const std::function<void()>& body)
{
    DialogAnswerer answerer(std::move(answers));
    body();
    return answerer.finish();
}

DialogLog answerDialogs(const std::function<void()>& body)
{
    // Without answers, an input dialog that comes up is cancelled and logged as an error.
    return answerDialogs({}, body);
}

QStringList answerMessageBoxes(const QString& button, const std::function<void()>& body)
{
    DialogAnswerer answerer;
    answerer.pressInBoxes(button);
    body();
    const DialogLog log = answerer.finish();
    return log.messages + log.dialogs;
}

}  // namespace testsupport
