#include "settings/config.h"
#include "base/logging.h"

#include <QDebug>
#include <QFile>
#include <QSettings>
#include <cmath>

#include "lan9500/lan9500driver.h"
#include "registers/registerloader.h"
#include "settings/appsettings.h"

namespace {

enum class Kind { Text, Unsigned, Double };

struct KnownKey
{
    const char* group;
    const char* key;
    Kind kind;
};

// Groups in the order they are read: files, ui, network, dongle.
constexpr KnownKey kKnownKeys[] = {
    {Configuration::GROUP_FILES, Configuration::KEY_MACRO_FILE, Kind::Text},
    {Configuration::GROUP_FILES, Configuration::KEY_REGISTER_MAP, Kind::Text},
    {Configuration::GROUP_UI, Configuration::KEY_BIT_BUTTON_SIZE, Kind::Unsigned},
    {Configuration::GROUP_UI, Configuration::KEY_FONT_SCALE, Kind::Double},
    {Configuration::GROUP_NETWORK, Configuration::KEY_COMMAND_TIMEOUT, Kind::Unsigned},
    {Configuration::GROUP_DONGLE, Configuration::KEY_CALL_TIMEOUT, Kind::Unsigned},
};

// A value that cannot be converted becomes the zero value of its type.
QVariant convert(const QVariant& value, Kind kind)
{
    switch (kind) {
    case Kind::Text:
        return QVariant(value.toString());
    case Kind::Unsigned: {
        bool ok = false;
        const unsigned v = value.toUInt(&ok);
        return QVariant(ok ? v : 0u);
    }
    case Kind::Double: {
        bool ok = false;
        const double v = value.toDouble(&ok);
        return QVariant(ok ? v : 0.0);
    }
    }
    return {};
}

// The value of group/key as it stands in the INI file, up to a comment and with the white space
// around it trimmed; a null text when the key is not there.
QString rawIniValue(const QString& path, const QString& group, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QString value;
    QString currentGroup;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString text = line.trimmed();
        if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'))) {
            currentGroup = text.mid(1, text.size() - 2).trimmed();
            continue;
        }
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        // A key given twice: the last one counts, as for the framework.
        if (equals > 0 && currentGroup == group && text.left(equals).trimmed() == key)
            value = text.mid(equals + 1).section(QLatin1Char(';'), 0, 0).trimmed();
    }
    return value;
}

}  // namespace

Configuration::Configuration()
{
    m_settings[GROUP_FILES][KEY_MACRO_FILE] = QVariant(QStringLiteral("config/macros.mcr"));
    m_settings[GROUP_FILES][KEY_REGISTER_MAP] = QVariant(QString::fromLatin1(kBuiltInRegisterMap));
    m_settings[GROUP_UI][KEY_BIT_BUTTON_SIZE] = QVariant(40u);
    m_settings[GROUP_UI][KEY_FONT_SCALE] = QVariant(1.0);
    m_settings[GROUP_NETWORK][KEY_COMMAND_TIMEOUT] = QVariant(4000u);
    m_settings[GROUP_DONGLE][KEY_CALL_TIMEOUT] = QVariant(unsigned(lan9500::kDefaultCallTimeoutMs));
    apply();
}

void Configuration::load()
{
    const bool existed = QFile::exists(AppSettings::FILE_NAME);
    {
        QSettings file(AppSettings::FILE_NAME, QSettings::IniFormat);
        for (const KnownKey& known : kKnownKeys) {
            file.beginGroup(known.group);
            if (file.childKeys().contains(known.key)) {
                QVariant value = file.value(known.key);
                // The framework reads an unquoted text holding a comma (a hand-edited path such as
                // "Macros, old.mcr") as a list, dropping the blanks around the commas: take the text
                // as it was written. Where it holds quotes or escapes, the framework has resolved
                // those, and its parts are joined again instead.
                if (known.kind == Kind::Text && value.typeId() == QMetaType::QStringList) {
                    const QString raw = rawIniValue(AppSettings::FILE_NAME, known.group, known.key);
                    const bool plain =
                        !raw.isNull() && !raw.contains(QLatin1Char('"')) && !raw.contains(QLatin1Char('\\'));
                    value = plain ? raw : value.toStringList().join(QLatin1Char(','));
                }
                m_settings[known.group][known.key] = convert(value, known.kind);
            }
            file.endGroup();
        }
    }
    apply();
    if (!existed)
        save();
}

void Configuration::apply()
{
    m_macro_file = convert(m_settings[GROUP_FILES][KEY_MACRO_FILE], Kind::Text).toString();
    m_register_map = convert(m_settings[GROUP_FILES][KEY_REGISTER_MAP], Kind::Text).toString();
    m_bit_button_size = convert(m_settings[GROUP_UI][KEY_BIT_BUTTON_SIZE], Kind::Unsigned).toUInt();
    m_font_scale = convert(m_settings[GROUP_UI][KEY_FONT_SCALE], Kind::Double).toDouble();
    m_command_timeout_ms = convert(m_settings[GROUP_NETWORK][KEY_COMMAND_TIMEOUT], Kind::Unsigned).toUInt();
    m_call_timeout_ms = convert(m_settings[GROUP_DONGLE][KEY_CALL_TIMEOUT], Kind::Unsigned).toUInt();

    if (uiApplier())
        uiApplier()(*this);
}

Configuration::UiApplier& Configuration::uiApplier()
{
    static UiApplier applier;
    return applier;
}

void Configuration::setUiApplier(UiApplier applier)
{
    uiApplier() = std::move(applier);
}

double Configuration::clampedFontFactor(double scale)
{
    if (std::isnan(scale) || scale < kMinFontFactor)
        return kMinFontFactor;
    if (scale > kMaxFontFactor)
        return kMaxFontFactor;
    return scale;
}

void Configuration::save()
{
    QSettings file(AppSettings::FILE_NAME, QSettings::IniFormat);
    for (auto group = m_settings.cbegin(); group != m_settings.cend(); ++group) {
        file.beginGroup(group.key());
        for (auto key = group->cbegin(); key != group->cend(); ++key)
            file.setValue(key.key(), key.value());
        file.endGroup();
    }
}

void Configuration::print() const
{
    for (auto group = m_settings.cbegin(); group != m_settings.cend(); ++group)
        for (auto key = group->cbegin(); key != group->cend(); ++key)
            qCInfo(lcApp) << QString(group.key() + "/" + key.key()) << " : " << key.value();
}

void Configuration::setValue(const char* group, const char* key, const QVariant& value)
{
    m_settings[group][key] = value;
    apply();
    save();
}

void Configuration::set_macro_file(const QString& value)
{
    setValue(GROUP_FILES, KEY_MACRO_FILE, QVariant(value));
}

void Configuration::set_register_map(const QString& value)
{
    setValue(GROUP_FILES, KEY_REGISTER_MAP, QVariant(value));
}

void Configuration::set_bit_button_size(const unsigned& value)
{
    setValue(GROUP_UI, KEY_BIT_BUTTON_SIZE, QVariant(value));
}

void Configuration::set_font_scale(const double& value)
{
    setValue(GROUP_UI, KEY_FONT_SCALE, QVariant(value));
}

void Configuration::set_command_timeout_ms(const unsigned& value)
{
    setValue(GROUP_NETWORK, KEY_COMMAND_TIMEOUT, QVariant(value));
}

void Configuration::set_call_timeout_ms(const unsigned& value)
{
    setValue(GROUP_DONGLE, KEY_CALL_TIMEOUT, QVariant(value));
}

void Configuration::setBaseFontPointSize(double size)
{
    m_baseFontPointSize = size;
    apply();
}

static void initRegisterMapResource()
{
    // Registering a resource bundle twice is harmless.
    Q_INIT_RESOURCE(register_map);
}

QString Configuration::registerMapPath() const
{
    initRegisterMapResource();
    const QString builtIn = QString::fromLatin1(kBuiltInRegisterMap);
    const QString configured = m_register_map.trimmed();
    if (configured.isEmpty() || configured == builtIn)
        return builtIn;
    // A map file that cannot be read, or holds no register, would leave every editor empty.
    QList<QString> groups;
    QList<QSharedPointer<Register>> registers;
    // Read once for all the views that show the map (RegisterLoader::loadShared).
    if (!Singleton<RegisterLoader>::get().loadShared(configured, groups, registers, true) || registers.isEmpty()) {
        qCWarning(lcApp).noquote()
            << QStringLiteral("The register map \"%1\" cannot be read, the built-in map is used").arg(configured);
        return builtIn;
    }
    return configured;
}
