/*
 * Keeps application settings in an INI file and stores state blobs in it, keyed by a type and a
 * name. The overloads taking an object use its object name and forward to the ones taking a
 * string, so both reach the same entries.
 */
#include "settings/appsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

AppSettings::AppSettings()
    : m_settings(FILE_NAME, QSettings::IniFormat)
{
    // Opening with WriteOnly truncates, so an existing file must not get that far.
    if (!QFile::exists(FILE_NAME)) {
        QDir().mkpath(QFileInfo(FILE_NAME).path());
        QFile file(FILE_NAME);
        if (file.open(QIODevice::WriteOnly))
            file.close();
    }
}

AppSettings::~AppSettings()
{
    m_settings.sync();
}

QString AppSettings::stateKey(const std::type_info& type, const QString& name)
{
    QString typeName = QString::fromLatin1(type.name());
    if (typeName.startsWith(QLatin1Char('*')))
        typeName.remove(0, 1);
    return QLatin1String(STATE_SECTION) + typeName + QLatin1Char('/') + name;
}

QByteArray AppSettings::getState(const std::type_info& type, const QString& name)
{
    // A key that was not stored gives an empty array.
    return m_settings.value(stateKey(type, name)).toByteArray();
}

QByteArray AppSettings::getState(const std::type_info& type, QObject* object)
{
    // A null object counts as unnamed, so unnamed objects of one type share a single entry.
    return getState(type, object ? object->objectName() : QString());
}

void AppSettings::saveState(const std::type_info& type, const QString& name, const QByteArray& state)
{
    m_settings.setValue(stateKey(type, name), state);
}

void AppSettings::saveState(const std::type_info& type, QObject* object, const QByteArray& state)
{
    saveState(type, object ? object->objectName() : QString(), state);
}

void AppSettings::sync()
{
    m_settings.sync();
}
