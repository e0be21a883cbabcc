#include "platform/autostart.hpp"
#include "platform/desktop_paths.hpp"
#include "platform/single_instance.hpp"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

struct TemporaryDirectory {
    TemporaryDirectory()
    {
        char pattern[] = "/tmp/velmora-platform-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TemporaryDirectory() { fs::remove_all(path); }
    fs::path path;
};

TEST(DesktopEntryExec, QuotesByTheDesktopEntryRules)
{
    struct Case {
        const char* reason;
        std::string program;
        std::string expected;
    };
    const Case cases[] = {
        { "a plain path is still quoted", "/usr/bin/velmora", R"("/usr/bin/velmora" --minimized)" },
        { "spaces stay inside the quotes", "/opt/My Apps/velmora", R"("/opt/My Apps/velmora" --minimized)" },
        // A quote is escaped for the quoting, and that backslash once more for the string value.
        { "a double quote", "/tmp/a\"b/velmora", R"("/tmp/a\\"b/velmora" --minimized)" },
        { "a backslash needs four", "/tmp/a\\b/velmora", R"("/tmp/a\\\\b/velmora" --minimized)" },
        { "a dollar sign", "/tmp/$HOME/velmora", R"("/tmp/\\$HOME/velmora" --minimized)" },
        { "a percent sign is not a field code", "/tmp/100%/velmora", R"("/tmp/100%%/velmora" --minimized)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktop_entry_exec(c.program, { "--minimized" }), c.expected) << c.reason;
}

TEST(XdgAutostart, EnableWritesTheEntryAndDisableRemovesIt)
{
    TemporaryDirectory config;
    auto autostart = make_xdg_autostart(
        config.path.string(), { "velmora", "Velmora", "Sharing", "/opt/My Apps/velmora", { "--minimized" } });
    EXPECT_FALSE(autostart->is_enabled());
    ASSERT_TRUE(autostart->enable());
    std::ifstream in(config.path / "autostart/velmora.desktop");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\nExec=\"/opt/My Apps/velmora\" --minimized\n"), std::string::npos)
        << text.str();
    EXPECT_TRUE(text.str().starts_with("[Desktop Entry]\nType=Application\n"));
    EXPECT_TRUE(autostart->is_enabled());
    ASSERT_TRUE(autostart->disable());
    EXPECT_FALSE(autostart->is_enabled());
    EXPECT_TRUE(autostart->disable()) << "disabling twice is not an error";
}

// Sets an environment variable (or unsets it, for none) and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(XdgAutostart, EntryLandsInTheHomeConfigDirectoryWithTheMinimizedFlag)
{
    TemporaryDirectory home;
    ScopedVariable home_variable("HOME", home.path.string());
    ScopedVariable config_variable("XDG_CONFIG_HOME", std::nullopt);
    ASSERT_EQ(config_home(), home.path.string() + "/.config");

    auto autostart = make_xdg_autostart(
        config_home(), { "velmora", "Velmora", "Sharing", "/usr/bin/velmora", { "--minimized" } });
    const fs::path entry = home.path / ".config/autostart/velmora.desktop";
    ASSERT_TRUE(autostart->enable());
    std::ifstream in(entry);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\nExec=\"/usr/bin/velmora\" --minimized\n"), std::string::npos) << text.str();
    // Turning it on again (every settings change does) rewrites the same entry.
    ASSERT_TRUE(autostart->enable());
    EXPECT_TRUE(fs::exists(entry));
    ASSERT_TRUE(autostart->disable());
    EXPECT_FALSE(fs::exists(entry));
}

TEST(SingleInstance, SecondClaimActivatesTheFirst)
{
    TemporaryDirectory runtime;
    const std::string directory = (runtime.path / "velmora").string();
    std::atomic<int> activations { 0 };
    auto first = claim_single_instance(directory, [&activations] { ++activations; });
    ASSERT_TRUE(first) << first.error().chain_text();
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(*first));
    EXPECT_EQ(fs::status(directory).permissions() & fs::perms::all, fs::perms::owner_all);

    auto second = claim_single_instance(directory, [] {});
    ASSERT_TRUE(second) << second.error().chain_text();
    EXPECT_TRUE(std::holds_alternative<ActivatedOtherInstance>(*second));
    // The first answers only after it ran its activation.
    EXPECT_EQ(activations.load(), 1);

    // Once the first ends, the next launch is the first again.
    first->emplace<ActivatedOtherInstance>();
    auto third = claim_single_instance(directory, [] {});
    ASSERT_TRUE(third);
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(*third));
}

TEST(SingleInstance, SocketLeftByAKilledLaunchIsReplaced)
{
    TemporaryDirectory runtime;
    const std::string directory = (runtime.path / "velmora").string();
    fs::create_directory(directory);
    fs::permissions(directory, fs::perms::owner_all, fs::perm_options::replace);
    // A socket file nobody listens on, as a launch killed with SIGKILL leaves it.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string path = directory + "/instance.sock";
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);

    auto claim = claim_single_instance(directory, [] {});
    ASSERT_TRUE(claim) << claim.error().chain_text();
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(*claim));
    auto later = claim_single_instance(directory, [] {});
    ASSERT_TRUE(later) << later.error().chain_text();
    EXPECT_TRUE(std::holds_alternative<ActivatedOtherInstance>(*later));
}

TEST(SingleInstance, SeparateRuntimeDirectoriesAreSeparateInstances)
{
    TemporaryDirectory one;
    TemporaryDirectory two;
    auto first = claim_single_instance((one.path / "velmora").string(), [] {});
    auto second = claim_single_instance((two.path / "velmora").string(), [] {});
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(*first));
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(*second));
}

} // namespace
} // namespace velmora::platform
