#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <typeinfo>

#include "base/singleton.h"

class QObject;

// Opaque state blobs (window geometry, splitter and header states) in config/app_config.ini,
// keyed by "states/" + type name + "/" + name, e.g. states/10HomeWidget/splitter.
class AppSettings
{
public:
    static constexpr const char* FILE_NAME = "config/app_config.ini";
    static constexpr const char* STATE_SECTION = "states/";

    AppSettings();
    ~AppSettings();

    static AppSettings& get() { return Singleton<AppSettings>::get(); }

    QByteArray getState(const std::type_info& type, const QString& name);
    QByteArray getState(const std::type_info& type, QObject* object);
    void saveState(const std::type_info& type, const QString& name, const QByteArray& state);
    void saveState(const std::type_info& type, QObject* object, const QByteArray& state);
    void sync();

    static QString stateKey(const std::type_info& type, const QString& name);

private:
    QSettings m_settings;
};
