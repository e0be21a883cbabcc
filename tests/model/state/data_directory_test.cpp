#include "model/state/data_directory.hpp"
#include "platform/sim/memory_file_operations.hpp"

#include <gtest/gtest.h>

namespace velmora::model {
namespace {

TEST(StateDirectory, FollowsTheSettingThenTheUserConfigFolder)
{
    struct Case {
        const char* reason;
        FakeEnvironment environment;
        std::string expected; // a path, or the error text
        bool fails = false;
    };
    const Case cases[] = {
        { "the setting wins, taken unchanged (no trimming)",
            { { "VELMORA_DATA_DIR", " /srv/velmora " }, { "HOME", "/home/ada" } }, " /srv/velmora " },
        { "an empty setting names the current directory",
            { { "VELMORA_DATA_DIR", "" }, { "HOME", "/home/ada" } }, "." },
        { "the XDG config home stands for the roaming folder",
            { { "XDG_CONFIG_HOME", "/home/ada/cfg" }, { "HOME", "/home/ada" } },
            "/home/ada/cfg/Velmora/Velmora/config" },
        { "without it, ~/.config", { { "HOME", "/home/ada" } }, "/home/ada/.config/Velmora/Velmora/config" },
        { "an empty config home is ignored", { { "XDG_CONFIG_HOME", "" }, { "HOME", "/home/ada" } },
            "/home/ada/.config/Velmora/Velmora/config" },
        { "a relative config home is ignored, as XDG asks",
            { { "XDG_CONFIG_HOME", "cfg" }, { "HOME", "/home/ada" } },
            "/home/ada/.config/Velmora/Velmora/config" },
        { "no home and no config home", {}, "could not determine the Velmora configuration directory", true },
        { "a config home alone leaves the local folder unknown", { { "XDG_CONFIG_HOME", "/cfg" } },
            "could not determine the Velmora configuration directory", true },
        { "config and data homes without a home are enough",
            { { "XDG_CONFIG_HOME", "/cfg" }, { "XDG_DATA_HOME", "/data" } }, "/cfg/Velmora/Velmora/config" },
        { "a relative home is no home", { { "HOME", "ada" } },
            "could not determine the Velmora configuration directory", true },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.reason);
        auto directory = state_directory(row.environment, xdg_user_data_folders(row.environment));
        if (row.fails) {
            ASSERT_FALSE(directory);
            EXPECT_EQ(directory.error().chain_text(), row.expected);
        } else {
            ASSERT_TRUE(directory) << directory.error().chain_text();
            EXPECT_EQ(directory->string(), row.expected);
        }
    }
}

TEST(PersistedStatePath, CreatesTheDirectory)
{
    platform::sim::MemoryFileOperations files;
    FakeEnvironment environment { { "HOME", "/home/ada" } };
    auto path = persisted_state_path(environment, xdg_user_data_folders(environment), files);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, std::filesystem::path("/home/ada/.config/Velmora/Velmora/config/state.json"));
    EXPECT_EQ(files.directory_mode("/home/ada/.config/Velmora/Velmora/config"), 0700u);
}

TEST(PersistedStatePath, ReturnsTheSystemTextWhenTheDirectoryCannotBeMade)
{
    platform::sim::MemoryFileOperations files;
    files.fail(platform::sim::FileOperation::CreateDirectories, "Read-only file system");
    FakeEnvironment environment { { "VELMORA_DATA_DIR", "/srv/velmora" } };
    auto path = persisted_state_path(environment, xdg_user_data_folders(environment), files);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().chain_text(), "Read-only file system");
}

} // namespace
} // namespace velmora::model
