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

class QPushButton;
class RegInfoWidget;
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
    void addRegisterButton(QPushButton* button, int index);
    void addGlobalButton(QPushButton* button, int index);

    QSharedPointer<Register> getSelectedRegister() const { return m_selectedRegister; }
    QList<QSharedPointer<Register>> getRegisters() const;
    void addRegister(QSharedPointer<Register> reg, bool select);
    void removeRegister(QSharedPointer<Register> reg);

signals:
    void onValueChanged(uint32_t value, int bitsId);
    void onSelectionChanged(bool selected);

public slots:
    void changeValue(uint32_t value, int bitsId);
    void loadRegisters(const QString& path);
    bool saveRegisters(const QString& path);
    void selection_changed(bool selected);
    void openGroupManager();
    void openMapSelector();

protected:
    std::unique_ptr<Ui::RegisterManager> ui;
    RegInfoWidget* m_infoWidget = nullptr;
    QMap<int, RegisterBitsWidget*> m_bitWidgets;
    bool m_editable;
    quint32 m_listButtonCount = 0;
    QList<QString> m_groups;
    QSharedPointer<Register> m_selectedRegister;
    // The internal registers of the loaded map: never shown, written back by saveRegisters.
    QList<QSharedPointer<Register>> m_internalRegisters;
};
