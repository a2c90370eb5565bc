#include "testsupport.h"

#include "coresupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

static void initGuiLibraryResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace testsupport {

void initResources()
{
    initCoreResources();
    initGuiLibraryResources();
}

namespace {

// Runs `body` while every modal widget that comes up (checked every 20 ms) is answered: a message box with the
// button `pick` chooses (rejected when it chooses none), any other dialog rejected. Returns the texts of the
// boxes and the titles of the dialogs, in order.
QStringList answeringModalWidgets(const std::function<QAbstractButton*(QMessageBox*)>& pick,
                                  const std::function<void()>& body)
{
    QStringList texts;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&texts, &pick] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            texts << box->text();
            if (QAbstractButton* button = pick(box))
                button->click();
            else
                box->reject();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            texts << dialog->windowTitle();
            dialog->reject();
        }
    });
    timer.start();
    body();
    timer.stop();
    return texts;
}

}  // namespace

QStringList dismissModalDialogs(const std::function<void()>& body)
{
    return answeringModalWidgets(
        [](QMessageBox* box) {
            QAbstractButton* button = box->defaultButton();
            return button || box->buttons().isEmpty() ? button : box->buttons().first();
        },
        body);
}

QStringList answerMessageBoxes(const QString& button, const std::function<void()>& body)
{
    return answeringModalWidgets(
        [&button](QMessageBox* box) -> QAbstractButton* {
            for (QAbstractButton* candidate : box->buttons()) {
                if (candidate->text().remove(QLatin1Char('&')) == button)
                    return candidate;
            }
            return nullptr;
        },
        body);
}

}  // namespace testsupport
