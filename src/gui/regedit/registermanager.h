#pragma once

#include "regedit/registerbitswidget.h"
#include "registers/register.h"

#include <QFlags>
#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <utility>

class BitDescriptorWindow;
class QLabel;
class QListWidget;
class QPushButton;
class RegInfoWidget;
class RegisterValueDisplay;
namespace Ui {
class RegisterManager;
}

// The common frame of the register editors: the grouped register list, the selected register's information,
// its bit editors with their value line edits, and three places for the editors' own buttons. It edits
// register objects only and never talks to the PHY.
class RegisterManager : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RegisterManager)

public:
    RegisterManager(bool editable, QWidget* parent = nullptr);
    ~RegisterManager() override;

    void addBits(int bitsId, QFlags<RegisterBitsFlag> flags, const QString& title,
                 const QList<std::pair<unsigned, QString>>& bases);
    void addListButton(QPushButton* button, bool wide);
    // A button, or another control, beside the selected register's buttons.
    void addRegisterButton(QWidget* control, int index);
    void addGlobalButton(QPushButton* button, int index);

    QSharedPointer<Register> getSelectedRegister() const { return m_selectedRegister; }
    QList<QSharedPointer<Register>> getRegisters() const;
    void addRegister(QSharedPointer<Register> reg, bool select);
    void removeRegister(QSharedPointer<Register> reg);

    // Shows no value in the bit editor bitsId, with the reason, until the next changeValue.
    void showNotRead(int bitsId, const QString& reason);
    // The note under the value display of bitsId, e.g. "Not written: ..."; empty hides it.
    void setValueNote(int bitsId, const QString& note);

    // Why the map last given to loadRegisters could not be read; empty when it was read.
    QString mapProblem() const { return m_mapProblem; }

signals:
    void onValueChanged(uint32_t value, int bitsId);
    void onSelectionChanged(bool selected);

public slots:
    void changeValue(uint32_t value, int bitsId);
    // False when the map could not be read; the frame then says why above its list.
    bool loadRegisters(const QString& path);
    // Loads the map the configuration names; when that is the built-in map in place of a configured file that
    // cannot be read, the frame says why.
    void loadConfiguredRegisters();
    bool saveRegisters(const QString& path);
    void selection_changed(bool selected);
    void openGroupManager();
    void openMapSelector();

protected:
    // An editor that builds its frame later, with buildFrame, before anything of it is used.
    struct FrameLater
    {};
    RegisterManager(bool editable, QWidget* parent, FrameLater);
    // Builds the list, the register's box and its form; once.
    void buildFrame();
    bool hasFrame() const { return ui != nullptr; }

    // The registers a save writes: those shown, in display order, then the internal ones.
    QList<QSharedPointer<Register>> mapRegisters() const;
    // The open configuration windows of the selected register's fields that hold unsaved changes.
    QList<BitDescriptorWindow*> changedFieldWindows() const;
    // Asks whether the unsaved changes of the open field windows are saved (Save), dropped (Discard) or kept
    // open (Cancel); false for Cancel. Nothing to ask: true.
    bool settleFieldWindows();
    void scrollForm();

    std::unique_ptr<Ui::RegisterManager> ui;
    RegInfoWidget* m_infoWidget = nullptr;
    QMap<int, RegisterBitsWidget*> m_bitWidgets;
    bool m_editable;
    quint32 m_listButtonCount = 0;
    QList<QString> m_groups;
    QSharedPointer<Register> m_selectedRegister;
    // The internal registers of the loaded map: never shown, written back by saveRegisters.
    QList<QSharedPointer<Register>> m_internalRegisters;

private:
    void showMapProblem(const QString& problem);
    // The group list and row that show reg; a null list when it is not listed.
    std::pair<QListWidget*, int> rowOf(const QSharedPointer<Register>& reg) const;

    QMap<int, RegisterValueDisplay*> m_displays;
    QLabel* m_mapProblemLabel = nullptr;
    QString m_mapProblem;
    bool m_reselecting = false;
};
