#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

// Reads the text of an INI file as QSettings writes it, to the values QSettings would give, without handing
// the file to QSettings: QSettings decodes every serialised value ("@Variant(...)") of a section as soon as
// the section is read, and the decoding allocates whatever sizes the bytes claim (a few bytes of a hostile
// file ask for gigabytes). Here a serialised value is decoded only when it is a QUuid, whose size is fixed;
// any other is left out, and counted.
namespace initext {

struct Document
{
    // Keys as QSettings keeps them ("section/key", keys of [General] without a section), values as
    // QSettings gives them: a QString, a QByteArray ("@ByteArray(...)"), a QUuid, a QStringList (a
    // value with commas outside quotes; a QVariantList when an element is a "@..." value) or an invalid
    // QVariant ("@Invalid()").
    QMap<QString, QVariant> values;
    // Lines that are neither a section, a key with a value, a comment nor blank.
    bool wellFormed = true;
    // Serialised values left out.
    int skippedVariants = 0;

    // As QSettings answers: the key asked for is normalised ("a//b/" is "a/b") before it is looked up.
    bool contains(const QString& key) const;
    QVariant value(const QString& key) const;
    // The names of the groups directly below `group` ("" for the top), in sorted order.
    QStringList childGroups(const QString& group) const;
};

Document parse(const QByteArray& text);

}  // namespace initext
