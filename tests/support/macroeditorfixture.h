#pragma once

// The tests of the macro editor: the editor window as the user sees it, with the user's gestures.

#include "dialoganswerer.h"
#include "macros/macroeditwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

namespace macrotest {

template <typename T>
T* child(QObject* parent, const QString& name)
{
    T* object = parent->findChild<T*>(name);
    if (!object)
        qFatal("No child %s", qPrintable(name));
    return object;
}

inline QStringList rowTexts(const QListWidget* list)
{
    QStringList rows;
    for (int row = 0; row < list->count(); ++row)
        rows << list->item(row)->text();
    return rows;
}

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Editor
{
    Editor()
        : window(new MacroEditWindow(nullptr))
    {
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            qWarning("The macro editor was not exposed");
        macros = w<QListWidget>("lw_macros");
        actions = w<QListWidget>("lw_actions");
    }
    ~Editor()
    {
        // What a test left unsaved is dropped, as the user would when asked.
        if (window)
            testsupport::answerMessageBoxes(QStringLiteral("Discard"), [this] { window->close(); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    template <typename T = QWidget>
    T* w(const char* name) const
    {
        return child<T>(window, QString::fromLatin1(name));
    }
    bool shown(const char* name) const { return w(name)->isVisibleTo(window); }

    void click(const char* button) const { QTest::mouseClick(w<QPushButton>(button), Qt::LeftButton); }
    static void clickRow(QListWidget* list, int row)
    {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }
    // Picks an item of a combo box with the arrow keys, through the items between.
    void choose(const char* combo, const QString& text) const { chooseIn(w<QComboBox>(combo), text); }
    static void chooseIn(QComboBox* box, const QString& text)
    {
        const int target = box->findText(text);
        QVERIFY2(target >= 0, qPrintable(text));
        for (int guard = 0; box->currentIndex() != target && guard < 10; ++guard)
            QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        QCOMPARE(box->currentIndex(), target);
    }
    // Picks an item as from the combo box's list: straight to it, not through the items between.
    void pick(const char* combo, const QString& text) const
    {
        auto* box = w<QComboBox>(combo);
        const int target = box->findText(text);
        QVERIFY2(target >= 0, qPrintable(text));
        box->setCurrentIndex(target);
        emit box->activated(target);
    }
    static void typeInto(QWidget* edit, const QString& text)
    {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
    }
    void type(const char* name, const QString& text) const { typeInto(w(name), text); }
    // Types into a number field key by key (a key that does not fit is refused) and ends with Return.
    void enter(const char* name, const QString& text) const
    {
        auto* spin = w<QSpinBox>(name);
        typeInto(spin, text);
        QTest::keyClick(spin, Qt::Key_Return);
    }
    // Clicks the indicator of the text-less check box.
    void toggle(const char* name) const
    {
        auto* box = w<QCheckBox>(name);
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
    }
    void exit() const { w<QMenu>("menuFIle")->actions().value(0)->trigger(); }
    // Adds an action to the selected macro and sets it up as the user would.
    void addAction(const QString& operation, const QString& clause, bool checked) const
    {
        click("btn_add_action");
        choose("cb_operation", operation);
        choose("cb_clause", clause);
        if (checked)
            toggle("cb_use_value");
    }
    // The text a number field shows once editing is done.
    QString shownText(const char* name) const { return w<QSpinBox>(name)->text(); }
    int value(const char* name) const { return w<QSpinBox>(name)->value(); }

    QPointer<MacroEditWindow> window;
    QListWidget* macros = nullptr;
    QListWidget* actions = nullptr;
};

}  // namespace macrotest
