#pragma once

// Map files made to crash or exhaust a reader, generated at run time (the big ones are not kept in the
// tree; small copies of some are seeds of the map reader's fuzz target, tests/fuzz/corpus/registerloader).
// Each has one register "before" ahead of the hostile part, so that what a reader keeps is visible.

#include <QByteArray>

namespace hostilemaps {

inline QByteArray head()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<device>\n<group name=\"g\">\n"
           "<register access=\"c22\" addr=\"1\" id=\"{before}\" name=\"before\"><description>kept</description>"
           "</register>\n";
}

inline QByteArray tail()
{
    return "</group>\n</device>\n";
}

// `depth` elements nested in one another inside the description of a register (on line 5).
inline QByteArray nestedDescription(int depth)
{
    QByteArray text = head() + "<register id=\"{deep}\" name=\"deep\"><description>";
    text.reserve(text.size() + depth * 8);
    for (int i = 0; i < depth; ++i)
        text += "<b>";
    text += "x";
    for (int i = 0; i < depth; ++i)
        text += "</b>";
    return text + "</description></register>\n" + tail();
}

// `depth` elements nested in one another between the groups, outside any register.
inline QByteArray nestedElsewhere(int depth)
{
    QByteArray text = head() + "</group>\n";
    for (int i = 0; i < depth; ++i)
        text += "<x>";
    for (int i = 0; i < depth; ++i)
        text += "</x>";
    return text + "\n<group name=\"g\">\n" + tail();
}

// One internal entity of `length` characters, used `uses` times in a description: each use stays within the
// reader's limit of one entity, all of them together are length * uses characters.
inline QByteArray entityFlood(int length, int uses)
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE device [<!ENTITY a \"" +
                      QByteArray(length, 'a') + "\">]>\n" + head().mid(head().indexOf("<device>"));
    text += "<register id=\"{flood}\" name=\"flood\"><description>";
    text.reserve(text.size() + uses * 3);
    for (int i = 0; i < uses; ++i)
        text += "&a;";
    return text + "</description></register>\n" + tail();
}

// Entities that expand ten times each, `levels` deep ("a billion laughs" with 9 levels), used once.
inline QByteArray entityLevels(int levels)
{
    QByteArray declarations = "<!ENTITY e0 \"lol\">";
    for (int level = 1; level <= levels; ++level) {
        QByteArray value;
        for (int i = 0; i < 10; ++i)
            value += "&e" + QByteArray::number(level - 1) + ';';
        declarations += "<!ENTITY e" + QByteArray::number(level) + " \"" + value + "\">";
    }
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE device [" + declarations + "]>\n" +
           head().mid(head().indexOf("<device>")) + "<register id=\"{laugh}\" name=\"&e" + QByteArray::number(levels) +
           ";\"/>\n" + tail();
}

// `count` groups with one register each.
inline QByteArray manyGroups(int count)
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<device>\n";
    text.reserve(count * 80);
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += "<group name=\"g" + n + "\"><register access=\"c22\" id=\"{" + n + "}\" width=\"1\"/></group>\n";
    }
    return text + "</device>\n";
}

}  // namespace hostilemaps
