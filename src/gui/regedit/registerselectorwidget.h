#pragma once

#include "regedit/registermanager.h"

#include <cstdint>

class QPushButton;

// Picks a register of the map, and a value composed for it, for another part of the program. The plain
// register editor frame with one extra button, "Select"; it never talks to the PHY.
class RegisterSelectorWidget : public RegisterManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RegisterSelectorWidget)

public:
    explicit RegisterSelectorWidget(bool editReadOnly, QWidget* parent = nullptr);
    ~RegisterSelectorWidget() override = default;

    uint32_t getSelectedValue() const { return m_selectedValue; }

signals:
    void onSelected();

public slots:
    void valueChanged(uint32_t val, int id);
    void selectionChanged(bool selected);

private:
    QPushButton* m_selectButton = nullptr;
    uint32_t m_selectedValue = 0;
};
