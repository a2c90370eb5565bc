#pragma once

#include "regedit/registermanager.h"

#include <QString>

#include <cstdint>
#include <functional>

class QPushButton;

// The register map editor: the editable register editor frame, whose bit editor shows and sets the selected
// register's default value. Nothing is written until the user saves.
class EditableRegEditWidget : public RegisterManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditableRegEditWidget)

public:
    explicit EditableRegEditWidget(QWidget* parent = nullptr);
    ~EditableRegEditWidget() override = default;

    // Writes the map to `path`. On success the file becomes the configured register map (the one every
    // editor loads), "Registers saved" is announced and saved() emitted; on failure the user is told and
    // the configured map stays as it was.
    bool saveTo(const QString& path);

    // Asks for the file to save to; replaced by tests. Returns an empty path when the user cancelled.
    std::function<QString(const QString& suggested)> askSavePath;

signals:
    void saved();
    void onMessage(QString msg);

public slots:
    void selectionChanged(bool selected);
    void valueChanged(uint32_t val, int id);
    void addClicked();
    void delClicked();
    void saveClicked();
    void saveAsClicked();

private:
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_saveAsButton = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_removeButton = nullptr;
};
