#pragma once

#include "regedit/registermanager.h"

#include <cstdint>

class QComboBox;
class QPushButton;

// Picks a register of the map, and a value composed for it, for another part of the program. The plain
// register editor frame with one extra button, "Select"; it never talks to the PHY. Where the caller offers it,
// a field of the register can be picked too (the register as a whole by default).
class RegisterSelectorWidget : public RegisterManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RegisterSelectorWidget)

public:
    explicit RegisterSelectorWidget(bool editReadOnly, QWidget* parent = nullptr);
    ~RegisterSelectorWidget() override = default;

    uint32_t getSelectedValue() const { return m_selectedValue; }

    // Offers a choice beside "Select": the whole register or one of its fields.
    void offerFieldChoice();
    // The bits of the picked field; 0xFFFF for the whole register (and where no field choice is offered).
    uint32_t getSelectedMask() const;

signals:
    void onSelected();

public slots:
    void valueChanged(uint32_t val, int id);
    void selectionChanged(bool selected);

private:
    void fillFieldChoice();

    QPushButton* m_selectButton = nullptr;
    QComboBox* m_fieldChoice = nullptr;
    bool m_fieldOffered = false;
    uint32_t m_selectedValue = 0;
};
