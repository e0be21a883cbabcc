#include "model/state/temporary_directory.hpp"
#include "platform/desktop_paths.hpp"
#include "platform/hidden_process.hpp"
#include "platform/single_instance.hpp"
#include "platform/win32/win32_text.hpp"
#include "support/eventually.hpp"

#include <atomic>
#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;
using velmora::testing::TemporaryDirectory;

// Where the child launch finds the directory of the first one.
constexpr wchar_t directory_variable[] = L"VELMORA_TEST_INSTANCE_DIRECTORY";
constexpr auto child_patience = 60s;

struct FirstLaunch {
    std::unique_ptr<InstanceGuard> guard;
    std::shared_ptr<std::atomic<int>> activations = std::make_shared<std::atomic<int>>(0);
};

FirstLaunch claim_first(const std::string& directory)
{
    FirstLaunch first;
    auto claim = claim_single_instance(directory, [count = first.activations] { ++*count; });
    EXPECT_TRUE(claim.has_value()) << claim.error().chain_text();
    if (claim && std::holds_alternative<std::unique_ptr<InstanceGuard>>(*claim))
        first.guard = std::move(std::get<std::unique_ptr<InstanceGuard>>(*claim));
    return first;
}

bool activates_other(const std::string& directory)
{
    auto claim
        = claim_single_instance(directory, [] { ADD_FAILURE() << "a later launch is never activated"; });
    return claim && std::holds_alternative<ActivatedOtherInstance>(*claim);
}

TEST(Win32SingleInstance, ALaterLaunchBringsTheFirstToTheFront)
{
    TemporaryDirectory directory;
    const std::string path = win32::to_utf8(directory.path().native());
    FirstLaunch first = claim_first(path);
    ASSERT_TRUE(first.guard);
    // The activation is answered before the later launch returns.
    EXPECT_TRUE(activates_other(path));
    EXPECT_EQ(first.activations->load(), 1);
    EXPECT_TRUE(activates_other(path));
    EXPECT_EQ(first.activations->load(), 2);

    // Another runtime directory is another user's program.
    TemporaryDirectory other;
    FirstLaunch second = claim_first(win32::to_utf8(other.path().native()));
    EXPECT_TRUE(second.guard);

    // Once the first has ended, the next launch is a first one again.
    first.guard.reset();
    FirstLaunch again = claim_first(path);
    EXPECT_TRUE(again.guard);
}

// The later launch as a process of its own, started by the test below.
TEST(Win32SingleInstanceChild, DISABLED_ActivatesTheFirstLaunch)
{
    wchar_t buffer[MAX_PATH * 2] {};
    const DWORD length = ::GetEnvironmentVariableW(directory_variable, buffer, MAX_PATH * 2);
    ASSERT_GT(length, 0u);
    EXPECT_TRUE(activates_other(win32::to_utf8(std::wstring_view(buffer, length))));
}

TEST(Win32SingleInstance, TheMutexRefusesASecondProcess)
{
    TemporaryDirectory directory;
    const std::string path = win32::to_utf8(directory.path().native());
    FirstLaunch first = claim_first(path);
    ASSERT_TRUE(first.guard);
    ASSERT_TRUE(::SetEnvironmentVariableW(directory_variable, directory.path().c_str()));
    auto child = start_hidden_process({ program_path(),
        { "--gtest_also_run_disabled_tests",
            "--gtest_filter=Win32SingleInstanceChild.DISABLED_ActivatesTheFirstLaunch" },
        true });
    ::SetEnvironmentVariableW(directory_variable, nullptr);
    ASSERT_TRUE(child.has_value()) << child.error().chain_text();
    std::optional<int> code;
    const bool ended = velmora::testing::eventually(
        [&] {
            auto polled = (*child)->poll_exit();
            if (polled && *polled) code = **polled;
            return code.has_value();
        },
        child_patience);
    if (!ended) (*child)->kill_and_wait();
    ASSERT_TRUE(ended);
    EXPECT_EQ(code, 0) << "the child's test passed";
    EXPECT_EQ(first.activations->load(), 1);
}

} // namespace
} // namespace velmora::platform
