#pragma once

#include "regedit/registermanager.h"

#include <QByteArray>
#include <QPointer>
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

    // Edits of the map (or of an open field window) that no save has written yet.
    bool hasUnsavedChanges() const;
    // Before the editor goes: asks "Save changes to ...?" when there are unsaved changes. True when the editor
    // may go (saved, discarded, or nothing to save); false when the user cancelled or the save failed.
    bool maySafelyClose();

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

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Save All and Save As: true when the map was written.
    bool saveMap();
    bool saveMapAs();
    // What a save would write, to tell unsaved changes.
    QByteArray snapshot() const;

    QByteArray m_savedSnapshot;
    // The window around the editor (when it is not a window itself), whose closing the editor answers.
    QPointer<QWidget> m_watchedWindow;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_saveAsButton = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_removeButton = nullptr;
};
