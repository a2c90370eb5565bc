#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>

#include "base/singleton.h"

// The user settings, kept in config/app_config.ini (groups dongle, files, network, ui).
// Every setter stores the value, applies it and writes the file at once.
class Configuration
{
public:
    static constexpr const char* GROUP_FILES = "files";
    static constexpr const char* GROUP_NETWORK = "network";
    static constexpr const char* GROUP_UI = "ui";
    static constexpr const char* GROUP_DONGLE = "dongle";
    static constexpr const char* KEY_MACRO_FILE = "macro_file";
    static constexpr const char* KEY_REGISTER_MAP = "register_map";
    static constexpr const char* KEY_BIT_BUTTON_SIZE = "bit_button_size";
    static constexpr const char* KEY_FONT_SCALE = "font_scale";
    static constexpr const char* KEY_COMMAND_TIMEOUT = "command_timeout_ms";
    static constexpr const char* KEY_CALL_TIMEOUT = "call_timeout_ms";

    // The register map built into the program, the default of register_map.
    static constexpr const char* kBuiltInRegisterMap = ":/register_map.dev";

    static constexpr double kMinFontFactor = 0.5;
    static constexpr double kMaxFontFactor = 3.0;

    Configuration();

    static Configuration& get() { return Singleton<Configuration>::get(); }

    void load();
    void apply();
    void save();
    void print() const;

    void set_macro_file(const QString& value);
    void set_register_map(const QString& value);
    void set_bit_button_size(const unsigned& value);
    void set_font_scale(const double& value);
    void set_command_timeout_ms(const unsigned& value);
    void set_call_timeout_ms(const unsigned& value);
    void setBaseFontPointSize(double size);

    // The map every editor loads: the file named by register_map, or the built-in map when the setting
    // names it or names a file that cannot be read as a map (with a warning in the log).
    QString registerMapPath() const;
    const QString& register_map() const { return m_register_map; }

    const QString& macro_file() const { return m_macro_file; }
    unsigned bit_button_size() const { return m_bit_button_size; }
    double font_scale() const { return m_font_scale; }
    unsigned command_timeout_ms() const { return m_command_timeout_ms; }
    // How long a driver call waits for the dongle's answer (and for its lock) before it is broken off.
    unsigned call_timeout_ms() const { return m_call_timeout_ms; }
    double baseFontPointSize() const { return m_baseFontPointSize; }

    // What apply() does to the user interface (the application font); the widgets library installs it
    // (enableFontScaling). Without it, apply() only takes over the values.
    using UiApplier = std::function<void(const Configuration&)>;
    static void setUiApplier(UiApplier applier);

    // The factor the application font is scaled by: font_scale clamped to 0.5 … 3.0
    // (not a number counts as 0.5).
    static double clampedFontFactor(double scale);

private:
    static UiApplier& uiApplier();
    void setValue(const char* group, const char* key, const QVariant& value);

    QMap<QString, QMap<QString, QVariant>> m_settings;
    QString m_macro_file;
    QString m_register_map;
    unsigned m_bit_button_size;
    double m_font_scale;
    unsigned m_command_timeout_ms;
    unsigned m_call_timeout_ms;
    double m_baseFontPointSize = 0;
};
