#pragma once

// Helpers for the tests of the register editors: a small register map on disk, and the user's
// hands on the register list, the value line edits, the field descriptors and the windows the editors open.

#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <algorithm>

#include "regedit/bitdescriptorwidget.h"
#include "regedit/bitdescriptorwindow.h"
#include "regedit/editableregeditwidget.h"
#include "regedit/registerbitswidget.h"
#include "regedit/registerlistwidget.h"
#include "regedit/registervaluedisplay.h"
#include "registers/registerloader.h"

#include "dialoganswerer.h"

namespace editortest {

using RegPtr = QSharedPointer<Register>;

template <typename T>
T* child(const QObject* parent, const QString& name)
{
    T* found = parent->findChild<T*>(name);
    if (!found)
        qWarning("No child %s", qPrintable(name));
    return found;
}

// A map with two groups: "basic" holds two Clause 22 registers (A with a read-write high byte and a
// read-only low byte, default 0x1200; B, 8 bits wide) and "PMA / PCS" one Clause 45 register (C, MMD 3,
// 12 bits wide, bit 11 read-write) and the internal register I, which the editors do not show.
inline const char* smallMap()
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<device>
    <group name="basic">
        <register access="c22" addr="16" id="{00000000-0000-0000-0000-00000000000a}" name="REG A" width="16" default="4608">
            <description>Register A</description>
            <bits>
                <bit position="15..8" signal="HIGH" access="RW">high byte</bit>
                <bit position="7..0" signal="LOW" access="RO">low byte</bit>
            </bits>
        </register>
        <register access="c22" addr="18" id="{00000000-0000-0000-0000-00000000000b}" name="REG B" width="8" default="0">
            <description>Register B</description>
            <bits>
                <bit position="7..0" signal="ALL" access="RW">all</bit>
            </bits>
        </register>
    </group>
    <group name="PMA / PCS">
        <register access="c45" addr="2291" id="{00000000-0000-0000-0000-00000000000c}" selector="3" name="REG C" width="12" default="256">
            <description>Register C</description>
            <bits>
                <bit position="11" signal="RST" access="RW">reset</bit>
                <bit position="10..0" signal="REST" access="RO">rest</bit>
            </bits>
        </register>
        <register access="c45" addr="2292" id="{00000000-0000-0000-0000-00000000000f}" selector="3" name="REG I" width="16" default="0" internal="true">
            <description>Internal register</description>
            <bits>
                <bit position="15..0" signal="ALL" access="RW">all</bit>
            </bits>
        </register>
    </group>
</device>
)";
}

inline bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// The names of the registers in a map file, internal ones included, in file order.
inline QStringList namesInFile(const QString& path)
{
    RegisterLoader loader;
    QList<QString> groups;
    QList<QSharedPointer<Register>> registers;
    loader.load(path, groups, registers, true);
    QStringList names;
    for (const QSharedPointer<Register>& reg : registers)
        names << reg->getName();
    return names;
}

inline RegisterListWidget* registerList(const QWidget* editor)
{
    return child<RegisterListWidget>(editor, QStringLiteral("list_registers"));
}

// The group list and row that show the register named `name`.
inline std::pair<QListWidget*, int> findRow(const QWidget* editor, const QString& name)
{
    RegisterListWidget* list = registerList(editor);
    if (!list)
        return {nullptr, -1};
    for (const QString& group : list->getGroups()) {
        QListWidget* groupList = list->getList(group);
        for (int row = 0; groupList && row < groupList->count(); ++row)
            if (groupList->item(row)->text() == name)
                return {groupList, row};
    }
    return {nullptr, -1};
}

// Scrolls the outer list until `pos` of the group list's viewport is on screen.
inline bool bringIntoView(RegisterListWidget* outer, QListWidget* groupList, QPoint pos)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QPoint inOuter = groupList->viewport()->mapTo(outer->viewport(), pos);
        if (outer->viewport()->rect().adjusted(0, 2, 0, -2).contains(inOuter))
            return true;
        QScrollBar* bar = outer->verticalScrollBar();
        bar->setValue(bar->value() + inOuter.y() - outer->viewport()->height() / 2);
        QCoreApplication::processEvents();
    }
    return false;
}

// Clicks (or double-clicks) the register's row; false when it is not shown.
inline bool clickRegister(const QWidget* editor, const QString& name, bool doubleClick = false)
{
    auto [groupList, row] = findRow(editor, name);
    if (!groupList)
        return false;
    const QPoint pos = groupList->visualItemRect(groupList->item(row)).center();
    if (!bringIntoView(registerList(editor), groupList, pos))
        return false;
    if (doubleClick) {
        QTest::mouseClick(groupList->viewport(), Qt::LeftButton, {}, pos);
        QTest::mouseDClick(groupList->viewport(), Qt::LeftButton, {}, pos);
    } else {
        QTest::mouseClick(groupList->viewport(), Qt::LeftButton, {}, pos);
    }
    return true;
}

// Clicks the empty strip at the bottom of the selected register's group list, which deselects.
inline bool clickBesideRows(const QWidget* editor, const QString& name)
{
    auto [groupList, row] = findRow(editor, name);
    if (!groupList)
        return false;
    const QPoint pos(10, groupList->viewport()->height() - 1);
    if (groupList->itemAt(pos) || !bringIntoView(registerList(editor), groupList, pos))
        return false;
    QTest::mouseClick(groupList->viewport(), Qt::LeftButton, {}, pos);
    return true;
}

// The value line edit of the given base ("BIN", "DEC", "HEX" are 2, 10, 16) of the editor's display.
inline QLineEdit* valueEdit(const QWidget* editor, unsigned base)
{
    const auto* display = editor->findChild<RegisterValueDisplay*>();
    return display ? display->getLineEdits().value(base) : nullptr;
}

// Types a number into a value line edit and presses Return, as the user does.
inline void typeValue(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// The bit buttons of the editor's bit editor, highest bit first (in every row of a wrapped one).
inline QList<QPushButton*> bitButtons(const QWidget* editor)
{
    QList<QPushButton*> buttons;
    const auto* bits = editor->findChild<RegisterBitsWidget*>();
    const auto* grid = bits ? bits->findChild<QGridLayout*>(QStringLiteral("grid")) : nullptr;
    for (int row = 1; grid && row < grid->rowCount(); row += 3)
        for (int column = 0; column < grid->columnCount(); ++column)
            if (QLayoutItem* item = grid->itemAtPosition(row, column))
                if (auto* button = qobject_cast<QPushButton*>(item->widget()); button && !buttons.contains(button))
                    buttons << button;
    return buttons;
}

// The bit editor's descriptors, highest field first.
inline QList<BitDescriptorWidget*> descriptorsOf(const QWidget* editor)
{
    QList<BitDescriptorWidget*> found = editor->findChildren<BitDescriptorWidget*>();
    std::sort(found.begin(), found.end(),
              [](const QWidget* a, const QWidget* b) { return a->geometry().x() < b->geometry().x(); });
    return found;
}

// Opens the configuration window of the index-th field of the selected register, as its button does.
inline BitDescriptorWindow* openFieldWindow(const QWidget* editor, int index)
{
    BitDescriptorWidget* descriptor = descriptorsOf(editor).value(index);
    if (!descriptor)
        return nullptr;
    descriptor->findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
    // Not a window closed before, which waits to be deleted.
    for (BitDescriptorWindow* window : descriptor->findChildren<BitDescriptorWindow*>()) {
        if (window->isVisible()) {
            if (!QTest::qWaitForWindowExposed(window))
                qWarning("The field window was not exposed");
            return window;
        }
    }
    return nullptr;
}

inline QStringList rowNames(const QWidget* editor, const QString& group)
{
    QStringList names;
    RegisterListWidget* list = registerList(editor);
    QListWidget* groupList = list ? list->getList(group) : nullptr;
    for (int row = 0; groupList && row < groupList->count(); ++row)
        names << groupList->item(row)->text();
    return names;
}

// A map editor as the main window shows it, with the file chooser answered by the test (`answer`, empty: the
// user cancels; what it suggested is kept in `suggestions`).
struct MapEditor
{
    MapEditor()
    {
        widget.askSavePath = [this](const QString& suggested) {
            suggestions << suggested;
            return answer;
        };
        widget.resize(1100, 900);
        widget.show();
        if (!QTest::qWaitForWindowExposed(&widget))
            qWarning("The map editor was not exposed");
    }
    MapEditor(const MapEditor&) = delete;
    MapEditor& operator=(const MapEditor&) = delete;
    QPushButton* button(const char* name) const { return child<QPushButton>(&widget, QLatin1String(name)); }

    EditableRegEditWidget widget;
    QString answer;
    QStringList suggestions;
};

// The editors' dialogs are answered as the user would (testsupport::DialogAnswerer).
using testsupport::answerDialogs;
using testsupport::DialogLog;

}  // namespace editortest
