#include "platform/win32/win32_autostart.hpp"
#include "platform/win32/win32_text.hpp"

#include <gtest/gtest.h>

namespace velmora::platform::win32 {
namespace {

// A key of the test's own under HKEY_CURRENT_USER, removed with its values at the end, so the
// user's real Run key is never touched.
class TestKey {
public:
    TestKey()
        : m_path("Software\\Velmora-tests\\Run-" + std::to_string(::GetCurrentProcessId()))
    {
    }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;
    ~TestKey()
    {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, to_wide(m_path).c_str());
        // Refused while another test program's key is still below it.
        ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Velmora-tests");
    }
    const std::string& path() const { return m_path; }

    std::optional<std::string> value(const std::string& name) const
    {
        DWORD bytes = 0;
        const std::wstring key = to_wide(m_path);
        const std::wstring value_name = to_wide(name);
        if (::RegGetValueW(
                HKEY_CURRENT_USER, key.c_str(), value_name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes)
            != ERROR_SUCCESS)
            return std::nullopt;
        std::wstring data(bytes / sizeof(wchar_t), L'\0');
        if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value_name.c_str(), RRF_RT_REG_SZ, nullptr,
                data.data(), &bytes)
            != ERROR_SUCCESS)
            return std::nullopt;
        data.resize(bytes / sizeof(wchar_t));
        while (!data.empty() && data.back() == L'\0')
            data.pop_back();
        return to_utf8(data);
    }

private:
    std::string m_path;
};

AutostartEntry velmora_entry(std::string program)
{
    return { "velmora", "Velmora", "Seamless keyboard, mouse, and clipboard sharing across nearby computers",
        std::move(program), { "--minimized" } };
}

TEST(Win32Autostart, TheRunValueStartsTheProgramMinimizedAndIsRemoved)
{
    TestKey key;
    auto autostart
        = make_run_key_autostart(velmora_entry("C:\\Program Files\\Velmora\\velmora.exe"), key.path());
    EXPECT_FALSE(autostart->is_enabled());
    EXPECT_TRUE(autostart->disable().has_value()) << "nothing to remove is no failure";

    ASSERT_TRUE(autostart->enable().has_value());
    EXPECT_TRUE(autostart->is_enabled());
    EXPECT_EQ(key.value("Velmora"), "\"C:\\Program Files\\Velmora\\velmora.exe\" --minimized");
    ASSERT_TRUE(autostart->enable().has_value()) << "enabling twice keeps one value";
    EXPECT_EQ(key.value("Velmora"), "\"C:\\Program Files\\Velmora\\velmora.exe\" --minimized");

    ASSERT_TRUE(autostart->disable().has_value());
    EXPECT_FALSE(autostart->is_enabled());
    EXPECT_EQ(key.value("Velmora"), std::nullopt);
}

TEST(Win32Autostart, APathOutsideAsciiIsKeptWhole)
{
    TestKey key;
    const std::string program = "C:\\Users\\O\xE2\x80\x99"
                                "Brien\\AppData\\Local\\Velmora\\velmora.exe";
    auto autostart = make_run_key_autostart(velmora_entry(program), key.path());
    ASSERT_TRUE(autostart->enable().has_value());
    EXPECT_EQ(key.value("Velmora"), "\"" + program + "\" --minimized");
    ASSERT_TRUE(autostart->disable().has_value());
}

} // namespace
} // namespace velmora::platform::win32
