#pragma once

// Drives a running program through the desktop's accessibility bus, as assistive technology does: finds its
// windows and widgets by role and name, reads what they show, and clicks and types with the
// X server's test input. Only for the end-to-end tests; the program under test needs nothing special.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

namespace e2e {

class Element
{
public:
    Element() = default;
    explicit Element(void* accessible);  // takes over one reference
    Element(const Element& other);
    Element& operator=(const Element& other);
    ~Element();

    bool isNull() const { return m_accessible == nullptr; }
    QString role() const;         // the bus's role name: "push button", "label", "dialog", "alert", ...
    QString name() const;         // the accessible name (a button's or label's text, a window's title)
    QString description() const;  // the tool tip, mostly
    QString text() const;         // the text a text field or label holds; the name when it has no text
    bool isShowing() const;
    bool isEnabled() const;
    bool isChecked() const;
    bool isFocused() const;
    bool isActive() const;  // a window that takes the keys
    QRect extents() const;  // on the screen, in the screen's pixels
    int processId() const;

    int childCount() const;
    Element child(int index) const;
    QList<Element> children() const;
    Element parent() const;

    bool click() const;  // a left click with the test mouse in the middle of the element

    QString describe() const;              // role and name, for messages
    QString dump(int maxDepth = 8) const;  // the showing subtree, for failure messages

private:
    void* m_accessible = nullptr;
};

using Match = std::function<bool(const Element&)>;

Match byRole(const QString& role);
Match byRoleName(const QString& role, const QString& name);
Match byRoleNameStartsWith(const QString& role, const QString& prefix);

// Depth-first search in the showing part of the tree below root (root excluded).
Element find(const Element& root, const Match& match, int maxDepth = 40);
// The same in the whole tree below root, hidden parts included (a closed combo box's list, say).
Element findIncludingHidden(const Element& root, const Match& match, int maxDepth = 40);

// Polls (50 ms) until find() matches or the time is up; returns a null element then.
Element waitFor(const Element& root, const Match& match, int timeoutMs);
// Polls until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

// Connects to the accessibility bus (starting it when the session bus can activate it). Call before the
// program under test starts, so that the program finds the bus.
bool initialize(QString* error);
Element desktop();
// The application of this process id, once it has appeared on the bus.
Element waitForApplication(qint64 pid, int timeoutMs);

// Test input through the X server, as a user's keyboard and mouse would give it.
bool typeText(const QString& text);
bool pressKey(const QString& keysymName);  // "Return", "Escape", "Tab", "BackSpace", ...
bool pressKeyWithControl(const QString& keysymName);
bool pressKeyWithAlt(const QString& keysymName);  // a mnemonic
bool clickAt(QPoint screenPos);

// The scale factor of the program under test (QT_SCALE_FACTOR): its accessibility bridge reports positions in
// device-independent pixels, which extents() turns into the screen's.
void setScreenScale(double scale);
double screenScale();

// The whole screen of the X display as a PNG file; its size in pixels in *size.
bool saveScreenshot(const QString& path, QSize* size);

}  // namespace e2e
