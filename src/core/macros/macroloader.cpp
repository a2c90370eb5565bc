#include "macros/macroloader.h"
#include "base/logging.h"
#include "registers/registertypes.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QThread>
#include <QUuid>
#include <QtEndian>

#include <algorithm>

namespace {

const QString kSize = QStringLiteral("size");

// Indices (counted from 1) of the entries of the array `name` below the current group that the file
// holds, ascending. The array's size bounds them, as it bounds every read of a QSettings array, so
// that entries left from an earlier, longer list stay unread. Only entries that are there are
// visited: a damaged size cannot make the reader walk through millions of empty entries. A file cut
// short has lost its sizes (they come after the entries in the file); its entries are then taken as
// they are, so that what is there still loads.
QList<int> arrayEntries(QSettings& settings, const QString& name)
{
    settings.beginGroup(name);
    const bool hasSize = settings.contains(kSize);
    const int size = settings.value(kSize).toInt();
    QList<int> entries;
    const QStringList groups = settings.childGroups();
    for (const QString& group : groups) {
        bool isNumber = false;
        const int index = group.toInt(&isNumber);
        if (isNumber && index >= 1 && QString::number(index) == group && (!hasSize || index <= size))
            entries.append(index);
    }
    const QString where = settings.group();
    settings.endGroup();

    std::sort(entries.begin(), entries.end());
    if (!hasSize && !entries.isEmpty())
        qCWarning(lcMacros) << "Macro file: no size of" << where << "- loading the" << entries.size()
                            << "entries found";
    return entries;
}

// QSettings guards its write with the lock file "<path>.lock", and the removal of a lock file whose
// owner is gone with "<path>.lock.rmlock"; it passes over such files when their owner is gone. One
// left empty, by a program killed between creating the file and filling it (which a live owner does
// at once), would hold every later save back for half a minute: once it is a moment old, it is removed.
void removeEmptyLeftLock(const QString& lockPath)
{
    constexpr qint64 kSettleMs = 100;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QFileInfo lock(lockPath);
        if (!lock.exists() || lock.size() != 0)
            return;
        const qint64 age = qAbs(lock.lastModified().msecsTo(QDateTime::currentDateTime()));
        if (age >= kSettleMs) {
            qCWarning(lcMacros) << "Removing the empty lock file left by an earlier save of the macro file:"
                                << lockPath;
            QFile::remove(lockPath);
            return;
        }
        QThread::msleep(static_cast<unsigned long>(kSettleMs - age));
    }
}

}  // namespace

QList<QSharedPointer<Macro>> MacroLoader::loadMacros(const QString& path)
{
    QList<QSharedPointer<Macro>> macros;
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() == QSettings::FormatError)
        qCWarning(lcMacros) << "Macro file" << path << "is not a well-formed INI file; loading what can be read";

    const QList<int> entries = arrayEntries(settings, key_macros);
    settings.beginReadArray(key_macros);
    for (const int entry : entries) {
        settings.setArrayIndex(entry - 1);
        // A missing or unreadable id gives a new one.
        QUuid id = settings.value(key_id).toUuid();
        if (id.isNull())
            id = QUuid::createUuid();
        auto macro = QSharedPointer<Macro>::create(id);
        macro->setName(settings.value(key_name).toString());

        const QList<int> actions = arrayEntries(settings, key_macro);
        settings.beginReadArray(key_macro);
        for (const int action : actions) {
            settings.setArrayIndex(action - 1);
            const QByteArray bytes = settings.value(key_data).toByteArray();
            if (bytes.size() != Macro::Data::kSize ||
                !Macro::isValidOperation(qFromLittleEndian<qint32>(bytes.constData()))) {
                qCWarning(lcMacros) << "Skipping invalid action" << action - 1 << "of macro" << macro->getName();
                continue;
            }
            const Macro::Data data = Macro::Data::fromBytes(bytes.constData());
            // An MMD that does not fit would reach another register (0x401F selects the data
            // function of MMD 31, which turns a read into a write).
            const QString outOfRange =
                data.type() == Macro::Delay ? QString() : phyAccessRangeError(data.selector(), data.address());
            if (!outOfRange.isEmpty()) {
                qCWarning(lcMacros).noquote()
                    << QStringLiteral("Skipping action %1 of macro \"%2\" in \"%3\": %4")
                           .arg(QString::number(action - 1), macro->getName(), path, outOfRange);
                continue;
            }
            macro->addData(data);
        }
        settings.endArray();
        macros.append(macro);
    }
    settings.endArray();
    return macros;
}

bool MacroLoader::saveMacros(const QString& path, const QList<QSharedPointer<Macro>>& macros)
{
    removeEmptyLeftLock(path + QStringLiteral(".lock.rmlock"));
    removeEmptyLeftLock(path + QStringLiteral(".lock"));
    QSettings settings(path, QSettings::IniFormat);
    // QSettings writes the file through QSaveFile: a new file is written beside the old one and
    // replaces it only when complete, so a failed write leaves the old file as it was. That needs a
    // writable folder. Where only the file itself is writable, it is rewritten in place instead.
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    if (file.exists() && file.isWritable() && folder.exists() && !folder.isWritable()) {
        qCWarning(lcMacros) << "Macro file folder is not writable, rewriting the macro file in place:" << path;
        settings.setAtomicSyncRequired(false);
    }

    settings.beginWriteArray(key_macros);
    int index = 0;
    for (const QSharedPointer<Macro>& macro : macros) {
        if (!macro)
            continue;
        settings.setArrayIndex(index++);
        settings.setValue(key_id, QVariant::fromValue(macro->getId()));
        settings.setValue(key_name, macro->getName());
        settings.beginWriteArray(key_macro);
        const QList<Macro::Data>& actions = macro->getConstData();
        for (int j = 0; j < actions.size(); ++j) {
            settings.setArrayIndex(j);
            settings.setValue(key_data, actions.at(j).toBytes());
        }
        settings.endArray();
    }
    settings.endArray();

    settings.sync();
    if (settings.status() == QSettings::AccessError) {
        qCWarning(lcMacros) << "Unable to write macro file" << path;
        return false;
    }
    return true;
}
