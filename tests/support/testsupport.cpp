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

QStringList dismissModalDialogs(const std::function<void()>& body)
{
    QStringList texts;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&texts] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            texts << box->text();
            QAbstractButton* button = box->defaultButton();
            if (!button && !box->buttons().isEmpty())
                button = box->buttons().first();
            if (button) {
                button->click();
                return;
            }
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            texts << dialog->windowTitle();
            dialog->reject();
        }
    });
    timer.start();
    body();
    timer.stop();
    return texts;
}

QStringList answerMessageBoxes(const QString& button, const std::function<void()>& body)
{
    QStringList texts;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&texts, &button] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            texts << box->text();
            for (QAbstractButton* candidate : box->buttons()) {
                if (candidate->text().remove(QLatin1Char('&')) == button) {
                    candidate->click();
                    return;
                }
            }
            box->reject();
            return;
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            texts << dialog->windowTitle();
            dialog->reject();
        }
    });
    timer.start();
    body();
    timer.stop();
    return texts;
}

}  // namespace testsupport
