#pragma once

#include <QString>
#include <functional>

namespace testsupport {

// Closes every modal dialog that appears while `body` runs (pressing its default or first
// button), so that a static QMessageBox in the code under test cannot block a test.
// Returns the texts of the dialogs it closed.
QStringList dismissModalDialogs(const std::function<void()>& body);

// Answers every message box that appears while `body` runs with its button whose text (mnemonic marks
// left out) is `button`, as a user's click; a box without such a button, and any other modal dialog, is
// rejected. Returns the texts of the boxes and the titles of the dialogs, in order.
QStringList answerMessageBoxes(const QString& button, const std::function<void()>& body);

// Initialises the compiled-in resources of both libraries (icons, logo, register map).
void initResources();

}  // namespace testsupport
