#pragma once

#include <QDialog>

// The user settings, grouped as in the configuration file. Every change goes to the
// configuration at once; there is nothing to confirm or undo.
class SettingsWindow : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsWindow)

public:
    explicit SettingsWindow(QWidget* parent = nullptr);
};
