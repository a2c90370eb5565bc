// The accessibility library pulls in GLib, whose headers must come before Qt's keywords are defined.
#include <atspi/atspi.h>

#include "uidriver.h"

#include <QDeadlineTimer>
#include <QThread>

namespace e2e {

namespace {

// Wraps accessibility-bus objects in reference-counted Element values and drives a program through
// them with synthetic keys and clicks. Lookups walk the tree from a root, asking the bus for
// children, roles and names at each step, while the waiting functions repeat such a lookup until
// it succeeds or the time runs out. Clicks take an element's extents, scaled by one shared screen
// factor, and send a mouse event to the centre. The factor therefore has to be set before
// positions are read, and initialize() has to succeed before elements are looked up. Library
// errors don't travel upwards: they turn into null elements, empty strings, zero, -1 or false.
AtspiAccessible* acc(void* p)
{
    return static_cast<AtspiAccessible*>(p);
}

// Frees a GError and reports whether there was one.
bool failed(GError*& error)
{
    if (error == nullptr)
        return false;
    g_clear_error(&error);
    return true;
}

// Takes ownership of the string and frees it after copying. Null gives a null QString.
QString takeString(gchar* s)
{
    if (s == nullptr)
        return {};
    QString result = QString::fromUtf8(s);
    g_free(s);
    return result;
}

// Lets the library see the signals the bus delivered (children added, names changed, ...).
void pump()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Owns one reference to an interface object and drops it at scope end, which covers the early
// returns in text() and extents(). Copying is deleted because two owners would unref the same
// reference twice.
template <typename Iface>
struct IfaceRef
{
    Iface* p = nullptr;
    explicit IfaceRef(Iface* iface)
        : p(iface)
    {}
    ~IfaceRef()
    {
        if (p != nullptr)
            g_object_unref(p);
    }
    IfaceRef(const IfaceRef&) = delete;
    IfaceRef& operator=(const IfaceRef&) = delete;
    explicit operator bool() const { return p != nullptr; }
};

// The state set is a new reference for the caller, hence the unref. A null element, or one without
// a state set, counts as not having the state.
bool hasState(void* p, AtspiStateType state)
{
    if (p == nullptr)
        return false;
    AtspiStateSet* set = atspi_accessible_get_state_set(acc(p));
    if (set == nullptr)
        return false;
    const bool result = atspi_state_set_contains(set, state);
    g_object_unref(set);
    return result;
}

// The meaning of keyval depends on type: a keysym for ATSPI_KEY_SYM, a modifier mask for locking
// and unlocking modifiers.
bool keyEvent(long keyval, AtspiKeySynthType type)
{
    GError* error = nullptr;
    const bool ok = atspi_generate_keyboard_event(keyval, nullptr, type, &error);
    return ok && !failed(error);
}

// Names outside the table work only as a single ASCII character, whose keysym equals its code: "a"
// gives 0x61. Anything else gives 0, which callers treat as unknown and send no key.
long keysymOf(const QString& name)
{
    static const QList<QPair<QString, long>> table = {
        {"Return", 0xff0d}, {"Escape", 0xff1b}, {"Tab", 0xff09},     {"BackSpace", 0xff08}, {"Delete", 0xffff},
        {"Home", 0xff50},   {"End", 0xff57},    {"Left", 0xff51},    {"Up", 0xff52},        {"Right", 0xff53},
        {"Down", 0xff54},   {"space", 0x20},    {"Page_Up", 0xff55}, {"Page_Down", 0xff56}, {"F5", 0xffc2},
    };
    for (const auto& [n, sym] : table) {
        if (n == name)
            return sym;
    }
    if (name.size() == 1 && name.at(0).unicode() < 0x80)
        return name.at(0).unicode();
    return 0;
}

}  // namespace

Element::Element(void* accessible)
    : m_accessible(accessible)
{}

// A copy holds its own reference, so both elements can be destroyed independently.
Element::Element(const Element& other)
    : m_accessible(other.m_accessible)
{
    if (m_accessible != nullptr)
        g_object_ref(m_accessible);
}

Element& Element::operator=(const Element& other)
{
    if (this != &other) {
        if (other.m_accessible != nullptr)
            g_object_ref(other.m_accessible);
        if (m_accessible != nullptr)
            g_object_unref(m_accessible);
        m_accessible = other.m_accessible;
    }
    return *this;
}

Element::~Element()
{
    if (m_accessible != nullptr)
        g_object_unref(m_accessible);
}

// The string goes through takeString() before the error is checked, so it is freed on either path.
// name() and description() follow the same pattern.
QString Element::role() const
{
    if (isNull())
        return {};
    GError* error = nullptr;
    QString r = takeString(atspi_accessible_get_role_name(acc(m_accessible), &error));
    return failed(error) ? QString() : r;
}

QString Element::name() const
{
    if (isNull())
        return {};
    GError* error = nullptr;
    QString r = takeString(atspi_accessible_get_name(acc(m_accessible), &error));
    return failed(error) ? QString() : r;
}

QString Element::description() const
{
    if (isNull())
        return {};
    GError* error = nullptr;
    QString r = takeString(atspi_accessible_get_description(acc(m_accessible), &error));
    return failed(error) ? QString() : r;
}

QString Element::text() const
{
    if (isNull())
        return {};
    // Not every accessible offers the text interface; without it, or when the read fails, the name
    // stands in. The end offset -1 means up to the end of the text.
    IfaceRef<AtspiText> text(atspi_accessible_get_text_iface(acc(m_accessible)));
    if (!text)
        return name();
    GError* error = nullptr;
    QString r = takeString(atspi_text_get_text(text.p, 0, -1, &error));
    return failed(error) ? name() : r;
}

bool Element::isShowing() const
{
    return hasState(m_accessible, ATSPI_STATE_SHOWING);
}

bool Element::isEnabled() const
{
    return hasState(m_accessible, ATSPI_STATE_ENABLED);
}

bool Element::isActive() const
{
    return hasState(m_accessible, ATSPI_STATE_ACTIVE);
}

bool Element::isFocused() const
{
    return hasState(m_accessible, ATSPI_STATE_FOCUSED);
}

bool Element::isChecked() const
{
    return hasState(m_accessible, ATSPI_STATE_CHECKED);
}

namespace {
// One value for the whole test process; 1.0 leaves reported positions unchanged.
double g_screenScale = 1.0;
}  // namespace

void setScreenScale(double scale)
{
    // Zero or a negative factor would collapse or mirror every rectangle, so it falls back to 1.0.
    g_screenScale = scale > 0 ? scale : 1.0;
}

double screenScale()
{
    return g_screenScale;
}

QRect Element::extents() const
{
    if (isNull())
        return {};
    IfaceRef<AtspiComponent> component(atspi_accessible_get_component_iface(acc(m_accessible)));
    if (!component)
        return {};
    GError* error = nullptr;
    AtspiRect* rect = atspi_component_get_extents(component.p, ATSPI_COORD_TYPE_SCREEN, &error);
    if (failed(error) || rect == nullptr)
        return {};
    // The program reports device-independent pixels; the screen and its test input count the screen's own.
    const double scale = screenScale();
    // Each value is rounded on its own. With scale 1.5, x 10 becomes 15 and width 101 becomes
    // 151.5, rounded to 152.
    QRect r(qRound(rect->x * scale), qRound(rect->y * scale), qRound(rect->width * scale),
            qRound(rect->height * scale));
    g_free(rect);
    return r;
}

// Returns -1 for a null element or a failed query, which matches no real process id.
int Element::processId() const
{
    if (isNull())
        return -1;
    GError* error = nullptr;
    const guint pid = atspi_accessible_get_process_id(acc(m_accessible), &error);
    return failed(error) ? -1 : int(pid);
}

int Element::childCount() const
{
    if (isNull())
        return 0;
    GError* error = nullptr;
    const int n = atspi_accessible_get_child_count(acc(m_accessible), &error);
    return failed(error) ? 0 : n;
}

Element Element::child(int index) const
{
    if (isNull())
        return {};
    GError* error = nullptr;
    AtspiAccessible* c = atspi_accessible_get_child_at_index(acc(m_accessible), index, &error);
    if (failed(error)) {
        if (c != nullptr)
            g_object_unref(c);
        return {};
    }
    // The new element takes over the reference the library returned; a null child simply becomes a
    // null element.
    return Element(c);
}

// Children that can't be fetched are left out, for instance when one vanishes between the count
// and the fetch. The list can be shorter than childCount(), and its positions need not match
// child() indexes.
QList<Element> Element::children() const
{
    QList<Element> result;
    const int n = childCount();
    for (int i = 0; i < n; ++i) {
        Element c = child(i);
        if (!c.isNull())
            result.append(c);
    }
    return result;
}

Element Element::parent() const
{
    if (isNull())
        return {};
    GError* error = nullptr;
    AtspiAccessible* p = atspi_accessible_get_parent(acc(m_accessible), &error);
    if (failed(error)) {
        if (p != nullptr)
            g_object_unref(p);
        return {};
    }
    return Element(p);
}

bool Element::click() const
{
    const QRect r = extents();
    // A null element or one without an area has an empty rectangle, so no click is sent to a
    // meaningless position.
    if (r.isEmpty())
        return false;
    return clickAt(r.center());
}

QString Element::describe() const
{
    if (isNull())
        return QStringLiteral("(nothing)");
    // Both values go into one arg() call, so a "%1" inside a role or name is not taken for a
    // placeholder.
    return QStringLiteral("%1 \"%2\"").arg(role(), name());
}

namespace {

void dumpInto(const Element& e, int depth, int maxDepth, QString& out)
{
    out += QString(depth * 2, QLatin1Char(' ')) + e.describe();
    const QString t = e.text();
    // For plain widgets text() falls back to the name, so printing it only when it differs avoids
    // repeating it.
    if (t != e.name())
        out += QStringLiteral(" text \"%1\"").arg(t);
    out += QLatin1Char('\n');
    // The element is written before the depth check, so a maxDepth of 0 still prints the root.
    // Children that aren't showing are dropped with their whole subtree.
    if (depth >= maxDepth)
        return;
    for (const Element& c : e.children()) {
        if (c.isShowing())
            dumpInto(c, depth + 1, maxDepth, out);
    }
}

// The first (showing) descendant that matches, depth first.
Element findInto(const Element& e, const Match& match, bool showingOnly, int depth, int maxDepth)
{
    // The root's children are tested at depth 0, so a maxDepth of 0 searches just them and 40
    // reaches 41 levels below the root.
    if (depth > maxDepth)
        return {};
    for (const Element& c : e.children()) {
        // Skipping a hidden child also skips everything below it, even descendants that report
        // themselves as showing.
        if (showingOnly && !c.isShowing())
            continue;
        if (match(c))
            return c;
        if (Element found = findInto(c, match, showingOnly, depth + 1, maxDepth); !found.isNull())
            return found;
    }
    return {};
}

}  // namespace

QString Element::dump(int maxDepth) const
{
    QString out;
    if (!isNull())
        dumpInto(*this, 0, maxDepth, out);
    return out;
}

Match byRole(const QString& role)
{
    return [role](const Element& e) { return e.role() == role; };
}

Match byRoleName(const QString& role, const QString& name)
{
    return [role, name](const Element& e) { return e.role() == role && e.name() == name; };
}

Match byRoleNameStartsWith(const QString& role, const QString& prefix)
{
    return [role, prefix](const Element& e) { return e.role() == role && e.name().startsWith(prefix); };
}

Element find(const Element& root, const Match& match, int maxDepth)
{
    // Delivers pending bus signals first, so the walk doesn't start from an outdated view of the
    // tree.
    pump();
    return findInto(root, match, true, 0, maxDepth);
}

Element findIncludingHidden(const Element& root, const Match& match, int maxDepth)
{
    pump();
    return findInto(root, match, false, 0, maxDepth);
}

Element waitFor(const Element& root, const Match& match, int timeoutMs)
{
    Element found;
    waitUntil(
        [&] {
            // Each poll overwrites the result, so after a timeout it holds the last failed search,
            // a null element.
            found = find(root, match);
            return !found.isNull();
        },
        timeoutMs);
    return found;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        pump();
        // The condition is tested before the deadline, so it runs at least once even with a
        // timeout of 0. A slow condition can overrun the timeout, since the time is checked only
        // between polls.
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}

bool initialize(QString* error)
{
    // atspi_init() returns 0 on success and 1 when already initialized, so only larger values are
    // failures.
    if (atspi_init() > 1) {
        *error = QStringLiteral("the accessibility library could not start");
        return false;
    }
    // Nothing is cached: every question goes to the program, so a poll sees its current state.
    AtspiAccessible* d = atspi_get_desktop(0);
    if (d == nullptr) {
        *error = QStringLiteral("no accessibility desktop");
        return false;
    }
    atspi_accessible_set_cache_mask(d, ATSPI_CACHE_NONE);
    // Asking for the desktop's children brings up the registry on the accessibility bus.
    GError* gerror = nullptr;
    // The count itself is unused; the call matters for its round trip, which shows whether the bus
    // answers.
    atspi_accessible_get_child_count(d, &gerror);
    const bool ok = !failed(gerror);
    g_object_unref(d);
    if (!ok)
        *error = QStringLiteral("the accessibility bus does not answer");
    // Both values are milliseconds: the limit for one call, and the grace period after an
    // application starts.
    atspi_set_timeout(10000, 15000);
    return ok;
}

Element desktop()
{
    return Element(atspi_get_desktop(0));
}

Element waitForApplication(qint64 pid, int timeoutMs)
{
    Element app;
    waitUntil(
        [&] {
            // The desktop is fetched anew on each poll, so an application that registers later is
            // found.
            const Element d = desktop();
            for (const Element& a : d.children()) {
                if (a.processId() == pid) {
                    // The copy takes its own reference and so outlives the temporary child list.
                    app = a;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return app;
}

// Stops at the first key that fails; the characters before it have already been typed.
bool typeText(const QString& text)
{
    for (const QChar c : text) {
        if (!keyEvent(c.unicode(), ATSPI_KEY_SYM))
            return false;
        QThread::msleep(5);
    }
    return true;
}

bool pressKey(const QString& keysymName)
{
    const long sym = keysymOf(keysymName);
    return sym != 0 && keyEvent(sym, ATSPI_KEY_SYM);
}

namespace {

bool pressKeyWithModifier(long modifierMask, const QString& keysymName)
{
    const long sym = keysymOf(keysymName);
    if (sym == 0 || !keyEvent(modifierMask, ATSPI_KEY_LOCKMODIFIERS))
        return false;
    const bool ok = keyEvent(sym, ATSPI_KEY_SYM);
    // The unlock stands left of && so that it runs even when the key press failed. Otherwise the
    // modifier would stay held and alter all later input.
    return keyEvent(modifierMask, ATSPI_KEY_UNLOCKMODIFIERS) && ok;
}

}  // namespace

bool pressKeyWithControl(const QString& keysymName)
{
    constexpr long controlMask = 1 << 2;
    return pressKeyWithModifier(controlMask, keysymName);
}

bool pressKeyWithAlt(const QString& keysymName)
{
    constexpr long mod1Mask = 1 << 3;  // Alt on X servers' usual keyboard map
    return pressKeyWithModifier(mod1Mask, keysymName);
}

bool clickAt(QPoint screenPos)
{
    GError* error = nullptr;
    const bool ok = atspi_generate_mouse_event(screenPos.x(), screenPos.y(), "b1c", &error);
    // failed() comes first so that an error is freed whatever the call returned.
    return !failed(error) && ok;
}

}  // namespace e2e
