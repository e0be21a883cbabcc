// The Windows desktop's bundle as a process chooses it, against the system (wine): each part is
// the Win32 one, the process speaks physical pixels, and the state and launch at login go where
// Windows keeps them.

#include "app/native_backends.hpp"
#include "base/environment.hpp"
#include "platform/autostart.hpp"
#include "platform/desktop_paths.hpp"
#include "platform/win32/win32_autostart.hpp"
#include "platform/win32/win32_desktop_paths.hpp"
#include "platform/win32/win32_text.hpp"
#include "support/win32_desktop.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <span>
#include <thread>
#include <windows.h>

namespace velmora::app {
namespace {

TEST(Win32Backends, TheNativeBackendIsWin32WithEveryPartOfTheDesktop)
{
    VELMORA_SKIP_WITHOUT_WINDOWS();
    const NativeBackend native = native_backend();
    EXPECT_EQ(native.platform, "windows");
    EXPECT_EQ(native.factory.name, "Win32");
    BackendOptions options;
    options.secrets = SecretStore::Plain;
    auto backends = choose_backends(std::span(&native.factory, 1), options);
    ASSERT_TRUE(backends) << backends.error().chain_text();
    EXPECT_EQ(backends->name, "Win32");
    EXPECT_FALSE(backends->simulated_clipboard);
    EXPECT_FALSE(backends->clipboard_error) << backends->clipboard_error->chain_text();
    EXPECT_TRUE(backends->screen) << (backends->screen_error ? backends->screen_error->chain_text() : "");
    ASSERT_TRUE(backends->monitors);
    auto monitors = backends->monitors->monitors();
    ASSERT_TRUE(monitors) << monitors.error().chain_text();
    EXPECT_FALSE(monitors->empty());
    // The capture's watcher waits on the system's notices, not on an interval.
    ASSERT_TRUE(backends->make_display_list);
    auto watched = backends->make_display_list();
    ASSERT_TRUE(watched);
    EXPECT_TRUE(watched->notices_changes());

    ASSERT_TRUE(backends->input_parts);
    auto parts = backends->input_parts();
    ASSERT_TRUE(parts);
    ASSERT_TRUE(parts->backend);
    EXPECT_EQ(parts->backend->platform(), model::Platform::Windows);
    EXPECT_TRUE(parts->injection_displays);
    EXPECT_TRUE(parts->core_displays);
    EXPECT_TRUE(parts->cursor);
    EXPECT_TRUE(parts->pointer);

    // Declared at the bundle's start, for the whole process.
    EXPECT_EQ(
        GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE);
    std::thread([] {
        EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
            DPI_AWARENESS_PER_MONITOR_AWARE);
    }).join();
}

TEST(Win32Backends, TheStateLivesUnderTheRoamingApplicationDataFolder)
{
    // Whatever XDG variables the environment has: Windows' own folders.
    const FakeEnvironment environment { { "XDG_CONFIG_HOME", "C:\\xdg-config" },
        { "XDG_DATA_HOME", "C:\\xdg-data" }, { "HOME", "C:\\home" } };
    const model::UserDataFolders folders = platform::user_data_folders(environment);
    const model::UserDataFolders known = platform::win32::known_user_data_folders();
    ASSERT_TRUE(known.roaming);
    ASSERT_TRUE(known.local);
    EXPECT_EQ(folders.roaming, known.roaming);
    EXPECT_EQ(folders.local, known.local);
    auto directory = model::state_directory(environment, folders);
    ASSERT_TRUE(directory) << directory.error().chain_text();
    EXPECT_EQ(*directory, *known.roaming / "Velmora" / "Velmora" / "config");
}

TEST(Win32Backends, LaunchAtLoginIsAValueOfTheUsersRunKey)
{
    // This build's own wine prefix: its Run key holds no other program's values.
    platform::AutostartEntry entry;
    entry.name = "velmora";
    entry.display_name = fmt::format("Velmora test {}", GetCurrentProcessId());
    entry.program_path = "C:\\Program Files\\Velmora\\velmora.exe";
    entry.arguments = { "--minimized" };
    auto autostart = platform::make_system_autostart(entry);
    ASSERT_TRUE(autostart);
    const std::wstring key = platform::win32::to_wide(std::string(platform::win32::run_key_path));
    const std::wstring value = platform::win32::to_wide(entry.display_name);
    ASSERT_TRUE(autostart->enable());
    EXPECT_TRUE(autostart->is_enabled());
    wchar_t data[512] {};
    DWORD bytes = sizeof data;
    EXPECT_EQ(
        RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, data, &bytes),
        ERROR_SUCCESS);
    EXPECT_EQ(platform::win32::to_utf8(data), "\"C:\\Program Files\\Velmora\\velmora.exe\" --minimized");
    ASSERT_TRUE(autostart->disable());
    EXPECT_FALSE(autostart->is_enabled());
    EXPECT_NE(
        RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, nullptr),
        ERROR_SUCCESS);
}

} // namespace
} // namespace velmora::app
