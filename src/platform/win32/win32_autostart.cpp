#include "platform/win32/win32_autostart.hpp"

#include "platform/win32/win32_command_line.hpp"
#include "platform/win32/win32_text.hpp"

#include <utility>

namespace velmora::platform::win32 {
namespace {

class UniqueKey {
public:
    UniqueKey() = default;
    UniqueKey(const UniqueKey&) = delete;
    UniqueKey& operator=(const UniqueKey&) = delete;
    ~UniqueKey()
    {
        if (m_key != nullptr) ::RegCloseKey(m_key);
    }
    HKEY get() const { return m_key; }
    HKEY* out() { return &m_key; }

private:
    HKEY m_key = nullptr;
};

class RunKeyAutostart final : public Autostart {
public:
    RunKeyAutostart(AutostartEntry entry, std::string key_path)
        : m_key_path(to_wide(key_path))
        , m_value_name(to_wide(entry.display_name))
        , m_command(to_wide(command_line(entry.program_path, entry.arguments)))
        , m_key_text("HKEY_CURRENT_USER\\" + key_path)
    {
    }

    Result<void> enable() override
    {
        UniqueKey key;
        LSTATUS status = ::RegCreateKeyExW(
            HKEY_CURRENT_USER, m_key_path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.out(), nullptr);
        if (status != ERROR_SUCCESS) return fail(win32_error("could not open " + m_key_text, status));
        const auto bytes = static_cast<DWORD>((m_command.size() + 1) * sizeof(wchar_t));
        status = ::RegSetValueExW(key.get(), m_value_name.c_str(), 0, REG_SZ,
            reinterpret_cast<const BYTE*>(m_command.c_str()), bytes);
        if (status != ERROR_SUCCESS) return fail(win32_error("could not write " + m_key_text, status));
        return {};
    }

    Result<void> disable() override
    {
        const LSTATUS status
            = ::RegDeleteKeyValueW(HKEY_CURRENT_USER, m_key_path.c_str(), m_value_name.c_str());
        // Nothing to remove is what was asked for.
        if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return {};
        return fail(win32_error("could not remove the launch entry from " + m_key_text, status));
    }

    bool is_enabled() const override
    {
        return ::RegGetValueW(HKEY_CURRENT_USER, m_key_path.c_str(), m_value_name.c_str(), RRF_RT_REG_SZ,
                   nullptr, nullptr, nullptr)
            == ERROR_SUCCESS;
    }

private:
    std::wstring m_key_path;
    std::wstring m_value_name;
    std::wstring m_command;
    std::string m_key_text;
};

} // namespace

std::unique_ptr<Autostart> make_run_key_autostart(AutostartEntry entry, std::string key_path)
{
    return std::make_unique<RunKeyAutostart>(std::move(entry), std::move(key_path));
}

} // namespace velmora::platform::win32

namespace velmora::platform {

std::unique_ptr<Autostart> make_system_autostart(AutostartEntry entry)
{
    return win32::make_run_key_autostart(std::move(entry));
}

} // namespace velmora::platform
