// The runtime folder and single instance when another local user got to /tmp first: each case
// runs the probe as root in a mount namespace of its own, over a /tmp of its own.
#include "support/child_program.hpp"

#include <cstdio>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

namespace velmora::platform {
namespace {

using nlohmann::json;

json run_case(const std::string& name)
{
    const auto result = testing::run_program(
        { "unshare", "-m", "--propagation", "private", VELMORA_RUNTIME_FOLDER_PROBE, name }, "", "",
        std::chrono::seconds(30));
    EXPECT_EQ(result.exit_code, 0) << name << ": " << result.output;
    return json::parse(result.output, nullptr, false);
}

TEST(RuntimeFolder, AnotherUsersFolderLockOrSocketIsNeverUsed)
{
    if (::geteuid() != 0 || !testing::have_program("unshare"))
        GTEST_SKIP() << "needs root and unshare for a private mount namespace";
    enum class Folder { fallback, fresh };
    struct Case {
        const char* name;
        Folder folder;
        // "first", "activated", or the start of a refusal.
        std::string claim;
        int neighbour_activations;
    };
    const Case cases[] = {
        { "nothing there", Folder::fallback, "first", 0 },
        { "this user's program runs", Folder::fallback, "activated", 1 },
        { "another user's program runs in the folder", Folder::fresh, "first", 0 },
        { "another user's folder with a linked lock", Folder::fresh, "first", 0 },
        { "this user's folder open to others", Folder::fresh, "first", 0 },
        { "the folder is a link to one of this user's", Folder::fresh, "first", 0 },
        { "a linked lock in this user's folder", Folder::fallback,
            "refused: /tmp/velmora-0/instance.lock is a symbolic link", 0 },
        { "a linked socket to another user's listener", Folder::fallback,
            "refused: the other end of /tmp/velmora-0/instance.sock runs as another user (uid 65534)", 0 },
        { "a session folder of another user (sudo -E)", Folder::fresh, "first", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json report = run_case(c.name);
        ASSERT_TRUE(report.is_object() && report.contains("directory")) << report.dump();
        std::printf("[ FIGURE ] %s: %s\n", c.name, report.dump().c_str());
        const std::string directory = report["directory"];
        if (c.folder == Folder::fallback) {
            EXPECT_EQ(directory, "/tmp/velmora-0");
        } else {
            EXPECT_TRUE(directory.starts_with("/tmp/velmora-0-") && directory.size() == 21) << directory;
        }
        EXPECT_EQ(report["owner"], 0);
        EXPECT_EQ(report["mode"], std::string("700"));
        EXPECT_EQ(report["link"], false);
        EXPECT_EQ(report["claim"], c.claim);
        EXPECT_EQ(report["neighbour_activations"], c.neighbour_activations);
        EXPECT_EQ(report["bait_made"], false) << "a linked lock's target was created";
    }
}

} // namespace
} // namespace velmora::platform
