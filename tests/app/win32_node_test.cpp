// velmora-node.exe on the Win32 backends under wine, driven as the end-to-end tests drive the
// node: it starts, says it is ready, answers, keeps its state under the data directory it is
// given, and stops with code 0 at the end of its input.

#include "support/node_driver.hpp"
#include "support/win32_child_lines.hpp"
#include "support/win32_desktop.hpp"

#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <windows.h>

namespace velmora::app {
namespace {

using namespace std::chrono_literals;

std::string file_text(const std::filesystem::path& path)
{
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// A data directory of the test's own, removed at the end.
class DataDirectory {
public:
    DataDirectory()
        : m_path(
            std::filesystem::temp_directory_path() / fmt::format("velmora-node-{}", GetCurrentProcessId()))
    {
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~DataDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

TEST(Win32Node, RunsOnTheWin32BackendsAnswersAndStopsAtTheEndOfItsInput)
{
    VELMORA_SKIP_WITHOUT_WINDOWS();
    const auto program = std::filesystem::absolute(VELMORA_NODE_PROGRAM).make_preferred();
    ASSERT_TRUE(std::filesystem::exists(program)) << program;
    DataDirectory data;
    const auto errors = data.path() / "node.log";
    // The child inherits the environment.
    SetEnvironmentVariableW(L"VELMORA_DATA_DIR", (data.path() / "state").wstring().c_str());
    auto node = testing::Win32ChildLines::start(
        L"\"" + program.wstring() + L"\" --platform windows --no-discovery", errors);
    SetEnvironmentVariableW(L"VELMORA_DATA_DIR", nullptr);
    ASSERT_TRUE(node) << "velmora-node.exe could not be started: error " << GetLastError();

    testing::NodeDriver driver(*node, 60s);
    ASSERT_TRUE(driver.read_ready()) << file_text(errors);
    EXPECT_FALSE(driver.id.empty());
    EXPECT_GT(driver.tcp_port, 0);
    auto snapshot = driver.snapshot();
    ASSERT_TRUE(snapshot) << file_text(errors);
    EXPECT_EQ((*snapshot)["device"]["id"], driver.id);
    // The log is read while the node runs: a line written before the ready line is in the file.
    EXPECT_NE(file_text(errors).find("running on the Win32 backend"), std::string::npos) << file_text(errors);

    node->close_input();
    EXPECT_EQ(node->wait_exit(60s), std::optional<DWORD>(0)) << file_text(errors);
    const std::string log = file_text(errors);
    EXPECT_TRUE(std::filesystem::exists(data.path() / "state" / "state.json")) << log;
}

} // namespace
} // namespace velmora::app
