// velmora-node as a real process: the ready line, commands through the dispatcher, the
// single-process rule for a data directory, and the orderly exit.

#include "core/support/node_process.hpp"
#include "model/state/temporary_directory.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora::testing {
namespace {

using nlohmann::json;

// The next line, parsed.
json read_json(NodeProcess& node)
{
    auto line = node.read_line();
    if (!line) return json();
    return json::parse(*line, nullptr, false);
}

TEST(VelmoraNode, ReadyLineCommandsAndExitOnEndOfInput)
{
    TemporaryDirectory directory;
    NodeProcess node(directory.path());
    auto ready_line = node.read_line();
    ASSERT_TRUE(ready_line);
    json ready = json::parse(*ready_line);
    ASSERT_EQ(ready["event"], "ready");
    // The keys in their documented order.
    std::vector<std::string> keys;
    for (auto& [key, value] : ready.items())
        keys.push_back(key);
    EXPECT_EQ(ready_line->rfind("{\"event\":\"ready\",\"deviceId\":", 0), 0u);
    EXPECT_EQ(ready["deviceId"].get<std::string>().size(), 24u);
    EXPECT_EQ(ready["publicKey"].get<std::string>().size(), 43u);
    EXPECT_TRUE(std::filesystem::exists(directory.path() / "state.json"));
    // Then the first snapshot, before any command.
    json first = read_json(node);
    EXPECT_EQ(first["event"], "velmora://snapshot");
    EXPECT_EQ(first["payload"]["device"]["id"], ready["deviceId"]);

    // The listener accepts connections.
    boost::asio::io_context context;
    boost::asio::ip::tcp::socket client(context);
    boost::system::error_code error;
    client.connect(
        { boost::asio::ip::make_address("127.0.0.1"), ready["tcpPort"].get<std::uint16_t>() }, error);
    EXPECT_FALSE(error) << error.message();

    NodeDriver driver(node);
    auto snapshot = driver.ask("get_snapshot");
    ASSERT_TRUE(snapshot);
    ASSERT_EQ((*snapshot)["id"], 1);
    EXPECT_EQ((*snapshot)["ok"]["device"]["id"], ready["deviceId"]);
    EXPECT_EQ((*snapshot)["ok"]["permissionsReady"], true);
    EXPECT_EQ((*snapshot)["ok"]["runtime"]["listeningPort"], ready["tcpPort"]);

    EXPECT_EQ(
        driver.ask("get_snapshotx"), json({ { "id", 2 }, { "error", "Command get_snapshotx not found" } }));
    EXPECT_EQ(driver.ask("rename_group", { { "name", "Desk" } }),
        json({ { "id", 3 }, { "error", "This computer is not connected to a group" } }));
    const auto events_before = driver.events.size();
    EXPECT_EQ(driver.ask("show_main_window"), json({ { "id", 4 }, { "ok", nullptr } }));
    ASSERT_EQ(driver.events.size(), events_before + 1) << "the window event, then the answer";
    EXPECT_EQ(
        driver.events.back(), json({ { "event", "window" }, { "action", "show" }, { "label", "main" } }));

    node.close_input();
    EXPECT_EQ(node.wait_exit(), 0) << node.error_text();
}

TEST(VelmoraNode, SecondNodeOnTheSameDirectoryExitsAndTheFirstGoesOn)
{
    TemporaryDirectory directory;
    NodeProcess first(directory.path());
    ASSERT_TRUE(first.read_line());

    NodeProcess second(directory.path());
    EXPECT_FALSE(second.read_line()); // no ready line: the output ends
    auto status = second.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_NE(
        second.error_text().find("Velmora is already running with this data directory"), std::string::npos);

    // A command without arguments is answered too.
    first.write_line(R"({"id":7,"cmd":"get_snapshot"})");
    EXPECT_TRUE(NodeDriver(first).answer_to(7));
    first.terminate();
    EXPECT_EQ(first.wait_exit(), 0) << first.error_text();
}

TEST(VelmoraNode, DisplaysOptionAndBadArguments)
{
    TemporaryDirectory directory;
    {
        NodeProcess node(directory.path(), { "--no-discovery", "--displays", "2560x1440,1920x1080" });
        ASSERT_TRUE(node.read_line());
        node.close_input();
        EXPECT_EQ(node.wait_exit(), 0) << node.error_text();
    }
    for (std::vector<std::string> arguments : std::vector<std::vector<std::string>> {
             { "--displays", "0x1080" }, { "--displays", "1920" }, { "--displays" }, { "--unknown" } }) {
        NodeProcess node(directory.path(), arguments);
        EXPECT_FALSE(node.read_line()) << arguments.back();
        auto status = node.wait_exit();
        EXPECT_TRUE(status && *status != 0) << arguments.back();
    }
}

} // namespace
} // namespace velmora::testing
