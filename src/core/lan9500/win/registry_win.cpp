#include "lan9500/registry.h"

#include <QByteArray>
#include <QSettings>
#include <QStringList>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace lan9500::registry {

namespace {

// The key below HKEY_LOCAL_MACHINE that a path such as "HKLM\SYSTEM\..." names, written the way the
// settings class of the write side reads the same path ('/' also separates keys). Empty when the
// path names another root.
std::optional<std::wstring> machineSubKey(QString path)
{
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    for (const QLatin1String root : {QLatin1String("HKLM\\"), QLatin1String("HKEY_LOCAL_MACHINE\\")}) {
        if (path.startsWith(root))
            return path.mid(root.size()).toStdWString();
    }
    return std::nullopt;
}

// Text of a string value: up to the first zero code unit, never past the data.
QString textOf(const wchar_t* text, std::size_t units)
{
    std::size_t length = 0;
    while (length < units && text[length] != L'\0')
        ++length;
    return QString::fromWCharArray(text, static_cast<qsizetype>(length));
}

// A value as a variant: text for REG_SZ and REG_EXPAND_SZ (not expanded), a string list for
// REG_MULTI_SZ, unsigned numbers for REG_DWORD and REG_QWORD, the raw bytes for anything else.
QVariant toVariant(DWORD type, const std::vector<unsigned char>& data)
{
    const auto* text = reinterpret_cast<const wchar_t*>(data.data());
    const std::size_t units = data.size() / sizeof(wchar_t);
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return textOf(text, units);
    case REG_MULTI_SZ: {
        QStringList list;
        std::size_t start = 0;
        while (start < units && text[start] != L'\0') {
            const QString item = textOf(text + start, units - start);
            list << item;
            start += static_cast<std::size_t>(item.size()) + 1;
        }
        return list;
    }
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
        if (data.size() >= 4) {
            std::uint32_t number = 0;
            std::memcpy(&number, data.data(), 4);
            if (type == REG_DWORD_BIG_ENDIAN)
                number = (number >> 24) | ((number >> 8) & 0xFF00u) | ((number << 8) & 0xFF0000u) | (number << 24);
            return QVariant::fromValue(number);
        }
        break;
    case REG_QWORD:
        if (data.size() >= 8) {
            std::uint64_t number = 0;
            std::memcpy(&number, data.data(), 8);
            return QVariant::fromValue(number);
        }
        break;
    default:
        break;
    }
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

// Reads go straight to the registry through a key opened for reading only, so that neither a
// missing key nor a missing value is ever created by looking. Writes go through QSettings, which
// is opened only when a value is written into a key that exists; every read after a write asks
// the registry again, so a write that did not take (no administrator rights) reads back unchanged.
class NativeStore final : public Store
{
public:
    explicit NativeStore(const QString& path)
        : m_path(path)
    {
        const auto subKey = machineSubKey(path);
        if (subKey && RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey->c_str(), 0, KEY_READ, &m_key) != ERROR_SUCCESS)
            m_key = nullptr;
    }

    ~NativeStore() override
    {
        if (m_key)
            RegCloseKey(m_key);
    }

    NativeStore(const NativeStore&) = delete;
    NativeStore& operator=(const NativeStore&) = delete;

    bool contains(const QString& name) override
    {
        return m_key && RegQueryValueExW(m_key, name.toStdWString().c_str(), nullptr, nullptr, nullptr, nullptr) ==
                            ERROR_SUCCESS;
    }

    QVariant value(const QString& name) override
    {
        if (!m_key)
            return {};
        const std::wstring valueName = name.toStdWString();
        constexpr DWORD flags = RRF_RT_ANY | RRF_NOEXPAND;
        DWORD type = REG_NONE;
        DWORD size = 0;
        std::vector<unsigned char> data;
        // The value may grow between asking its size and reading it: ask again a few times.
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (RegGetValueW(m_key, nullptr, valueName.c_str(), flags, &type, nullptr, &size) != ERROR_SUCCESS)
                return {};
            data.resize(size);
            const LSTATUS status = RegGetValueW(m_key, nullptr, valueName.c_str(), flags, &type,
                                                data.empty() ? nullptr : data.data(), &size);
            if (status == ERROR_SUCCESS) {
                data.resize(size);
                return toVariant(type, data);
            }
            if (status != ERROR_MORE_DATA)
                return {};
        }
        return {};
    }

    void setValue(const QString& name, const QVariant& value) override
    {
        // Never create the key: without it there is nothing to change.
        if (!m_key)
            return;
        if (!m_writer)
            m_writer = std::make_unique<QSettings>(m_path, QSettings::NativeFormat);
        m_writer->setValue(name, value);
    }

    void sync() override
    {
        if (m_writer)
            m_writer->sync();
    }

    ErrorCode writeError() override
    {
        // Nothing was written (no key to change): nothing failed either.
        if (!m_writer)
            return ErrorCode::None;
        return errorCodeFromSettingsStatus(m_writer->status());
    }

private:
    QString m_path;
    HKEY m_key = nullptr;
    std::unique_ptr<QSettings> m_writer;
};

}  // namespace

std::unique_ptr<Store> open(const QString& path)
{
    return std::make_unique<NativeStore>(path);
}

}  // namespace lan9500::registry
