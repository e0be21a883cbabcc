#include "platform/desktop_paths.hpp"
#include "platform/host_name.hpp"
#include "platform/open_file_limit.hpp"
#include "platform/win32/win32_desktop_paths.hpp"
#include "platform/win32/win32_text.hpp"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

std::filesystem::path wide_path(const std::string& utf8)
{
    return std::filesystem::path(win32::to_wide(utf8));
}

TEST(Win32DesktopPaths, TheUsersAndTheSystemsFoldersAreAbsolute)
{
    const auto folders = win32::known_user_data_folders();
    ASSERT_TRUE(folders.roaming && folders.local);
    EXPECT_TRUE(folders.roaming->is_absolute());
    EXPECT_TRUE(folders.local->is_absolute());
    EXPECT_EQ(wide_path(config_home()), *folders.roaming);
    EXPECT_EQ(wide_path(runtime_directory().value()), *folders.local / L"Velmora");
    EXPECT_TRUE(std::filesystem::is_directory(wide_path(win32::system_directory().value())));
    EXPECT_TRUE(std::filesystem::is_directory(wide_path(win32::windows_directory().value())));
}

TEST(Win32DesktopPaths, TheProgramPathNamesThisProgram)
{
    const auto path = wide_path(program_path());
    EXPECT_TRUE(path.is_absolute());
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(path.extension(), L".exe");
}

TEST(Win32HostName, IsTheComputersName)
{
    const auto name = host_name();
    ASSERT_TRUE(name.has_value());
    EXPECT_FALSE(name->empty());
    EXPECT_EQ(SystemHostName().physical_dns_host_name(), name);
}

TEST(Win32OpenFileLimit, TheStreamTableIsRaisedToTheRuntimesMaximum)
{
    auto raised = raise_open_file_limit();
    ASSERT_TRUE(raised.has_value()) << raised.error().chain_text();
    EXPECT_EQ(raised->now, raised->hard);
    EXPECT_GE(raised->now, raised->before);
    EXPECT_EQ(static_cast<std::uint64_t>(::_getmaxstdio()), raised->now);
    // A second raise finds nothing left to raise.
    auto again = raise_open_file_limit();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->before, raised->now);
    EXPECT_EQ(again->now, raised->now);
}

} // namespace
} // namespace velmora::platform
