#include "platform/desktop_paths.hpp"
#include "platform/hidden_process.hpp"
#include "platform/win32/win32_command_line.hpp"
#include "platform/win32/win32_desktop_paths.hpp"
#include "platform/win32/win32_text.hpp"
#include "support/eventually.hpp"

#include <gtest/gtest.h>
#include <shellapi.h>
#include <thread>

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto exit_patience = 60s;

std::string system_program(std::string_view name)
{
    return win32::system_directory().value_or("") + "\\" + std::string(name);
}

// The arguments CommandLineToArgvW finds in `line`, the program first.
std::vector<std::string> split_back(const std::string& line)
{
    int count = 0;
    wchar_t** split = ::CommandLineToArgvW(win32::to_wide(line).c_str(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(win32::to_utf8(split[i]));
    ::LocalFree(split);
    return arguments;
}

std::optional<int> wait_for_exit(HiddenProcess& process)
{
    std::optional<int> code;
    const bool ended = velmora::testing::eventually(
        [&] {
            auto polled = process.poll_exit();
            if (polled && *polled) code = **polled;
            return code.has_value() || !polled;
        },
        exit_patience);
    if (!ended) process.kill_and_wait();
    return ended ? code : std::nullopt;
}

TEST(Win32CommandLine, EveryArgumentArrivesWhole)
{
    const std::string program = "C:\\Program Files\\Velmora\\velmora.exe";
    struct Case {
        const char* reason;
        std::string argument;
        std::string quoted;
    };
    const Case cases[] = {
        { "a plain word stays as it is", "--minimized", "--minimized" },
        { "a space needs quotes", "two words", "\"two words\"" },
        { "an empty argument is an empty pair of quotes", "", "\"\"" },
        { "a tab needs quotes", "a\tb", "\"a\tb\"" },
        { "a quote is escaped", "say \"hi\"", "\"say \\\"hi\\\"\"" },
        { "backslashes alone are literal", "C:\\path\\file", "C:\\path\\file" },
        { "backslashes before a quote are doubled", "a\\\"b", "\"a\\\\\\\"b\"" },
        { "a trailing backslash inside quotes is doubled", "C:\\Program Files\\",
            "\"C:\\Program Files\\\\\"" },
        { "other text is left to UTF-16",
            "O\xE2\x80\x99"
            "Brien",
            "O\xE2\x80\x99"
            "Brien" },
    };
    std::vector<std::string> arguments;
    for (const auto& row : cases) {
        EXPECT_EQ(win32::quote_argument(row.argument), row.quoted) << row.reason;
        arguments.push_back(row.argument);
    }
    std::vector<std::string> expected { program };
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(split_back(win32::command_line(program, arguments)), expected);
}

// The firewall check's helper: PowerShell by its absolute path under the system folder, its
// script Base64 text unquoted. Neither netsh nor PowerShell can run the scripts under wine (the
// one is a stub, the other missing), so the line is what is checked here.
TEST(Win32CommandLine, ThePowerShellHelperIsNamedByItsAbsolutePath)
{
    const auto system = win32::system_directory();
    const auto windows = win32::windows_directory();
    ASSERT_TRUE(system && windows);
    EXPECT_TRUE(std::filesystem::path(win32::to_wide(*system)).is_absolute()) << *system;
    EXPECT_EQ(win32::to_wide(*system).size(), win32::to_wide(*windows).size() + 9);
    EXPECT_EQ(::CompareStringOrdinal(win32::to_wide(*system).c_str(), -1,
                  win32::to_wide(*windows + "\\System32").c_str(), -1, TRUE),
        CSTR_EQUAL);
    const std::string powershell = *system + "\\WindowsPowerShell\\v1.0\\powershell.exe";
    const std::vector<std::string> arguments { "-NoProfile", "-NonInteractive", "-EncodedCommand",
        "JABwAHIAbwBnAHIAYQBtACAAPQAgACcAJwA=" };
    EXPECT_EQ(win32::command_line(powershell, arguments),
        "\"" + powershell
            + "\" -NoProfile -NonInteractive -EncodedCommand JABwAHIAbwBnAHIAYQBtACAAPQAgACcAJwA=");
}

TEST(Win32HiddenProcess, OnlyAnAbsoluteProgramIsStarted)
{
    for (const char* program : { "powershell.exe", "WindowsPowerShell\\v1.0\\powershell.exe",
             "\\Windows\\cmd.exe", "C:cmd.exe", "" }) {
        auto started = start_hidden_process({ program, {}, true });
        ASSERT_FALSE(started.has_value()) << program;
        EXPECT_NE(started.error().message().find("absolute path"), std::string::npos) << program;
    }
    auto missing = start_hidden_process({ system_program("velmora-missing-helper.exe"), {}, true });
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound) << missing.error().chain_text();
}

TEST(Win32HiddenProcess, ItsExitCodeIsRead)
{
    for (const bool discard : { true, false }) {
        auto started = start_hidden_process({ system_program("cmd.exe"), { "/c", "exit", "7" }, discard });
        ASSERT_TRUE(started.has_value()) << started.error().chain_text();
        EXPECT_GT((*started)->id(), 0);
        EXPECT_EQ(wait_for_exit(**started), 7) << "discard output: " << discard;
        // Read once, the code stays.
        EXPECT_EQ((*started)->poll_exit().value(), 7);
    }
}

// A helper started from this test program that runs until killed.
TEST(Win32HiddenProcessChild, DISABLED_RunsUntilKilled)
{
    std::this_thread::sleep_for(10min);
}

TEST(Win32HiddenProcess, AKilledProcessIsWaitedFor)
{
    auto started = start_hidden_process({ program_path(),
        { "--gtest_also_run_disabled_tests",
            "--gtest_filter=Win32HiddenProcessChild.DISABLED_RunsUntilKilled" },
        true });
    ASSERT_TRUE(started.has_value()) << started.error().chain_text();
    EXPECT_EQ((*started)->poll_exit().value(), std::nullopt) << "it runs until killed";
    (*started)->kill_and_wait();
    EXPECT_EQ((*started)->poll_exit().value(), -1);
}

} // namespace
} // namespace velmora::platform
