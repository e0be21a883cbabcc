// An independent requester joins velmora-node: a Python peer (python3-dissononce, python3-msgpack)
// asks over loopback, the test approves through the node's respond_to_join, the peer checks the
// decision it is delivered, and then renames the group as a member with a crafted GroupSync.

#include "base/hex.hpp"
#include "core/support/node_peers.hpp"
#include "model/device_key.hpp"
#include "model/state/temporary_directory.hpp"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace velmora::testing {
namespace {

using nlohmann::json;

json run_peer(const std::string& arguments)
{
    return run_python_peer("tests/core/app/join_peer.py", arguments);
}

TEST(VelmoraNodeJoin, PythonRequesterIsApprovedAndThenRenamesTheGroup)
{
    if (!python_peer_modules_present())
        GTEST_SKIP() << "/usr/bin/python3 with python3-dissononce and python3-msgpack is needed";
    TemporaryDirectory directory;
    NodeProcess node(directory.path());
    auto ready_line = node.read_line();
    ASSERT_TRUE(ready_line);
    json ready = json::parse(*ready_line);
    const std::string node_id = ready["deviceId"];
    auto node_key = model::public_key_from_text(ready["publicKey"].get<std::string>());
    ASSERT_TRUE(node_key);

    auto keys = model::generate_device_keypair();
    ASSERT_TRUE(keys);
    const std::string python_id = model::device_id_from_public_key(keys->public_key);
    const std::string python_key = model::public_key_text(keys->public_key);
    const std::string arguments = "--private " + to_lower_hex(keys->private_key.bytes()) + " --remote "
        + to_lower_hex(*node_key) + " --port " + std::to_string(ready["tcpPort"].get<int>())
        + " --rename 'Renamed by Python'";
    json result;
    std::thread peer([&] { result = run_peer(arguments); });

    NodeDriver driver(node, node_answer_limit);
    auto notice = driver.read_until([](const json& line) {
        return line.value("event", "") == "notification"
            && line.value("title", "") == "Velmora connection request";
    });
    ASSERT_TRUE(notice);
    EXPECT_EQ((*notice)["body"], "python requester wants to connect. Approve or deny from the popup.");
    auto snapshot = driver.snapshot();
    ASSERT_TRUE(snapshot);
    ASSERT_EQ((*snapshot)["pendingRequests"].size(), 1u);
    const std::string request_id = (*snapshot)["pendingRequests"][0]["id"];

    auto answer = driver.ask("respond_to_join", { { "requestId", request_id }, { "approved", true } });
    EXPECT_EQ(answer, json({ { "id", 2 }, { "ok", nullptr } }));
    peer.join();
    ASSERT_TRUE(result.is_object()) << "the peer printed no result";
    const json& decision = result["decision"];
    EXPECT_EQ(result["decision_from"], to_lower_hex(*node_key));
    EXPECT_EQ(decision["request_id"], request_id);
    EXPECT_EQ(decision["approved"], true);
    EXPECT_EQ(decision["sender"]["id"], node_id);
    EXPECT_EQ(decision["member_ids"], json({ node_id, python_id }));
    EXPECT_EQ(decision["member_keys"][1], python_key);
    EXPECT_EQ(decision["secret_length"], 32);
    EXPECT_EQ(decision["revision"], 1);
    EXPECT_EQ(result["sync_sent"], true);

    // The crafted copy is newer, so the node takes its name.
    json group;
    for (int attempt = 0; attempt < 100; ++attempt) {
        group = driver.snapshot().value_or(json())["group"];
        if (group.is_object() && group["name"] == "Renamed by Python") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(group.is_object());
    EXPECT_EQ(group["name"], "Renamed by Python");
    EXPECT_EQ(group["revision"], 2);
    EXPECT_EQ(group["id"], decision["group_id"]);

    node.close_input();
    EXPECT_EQ(node.wait_exit(), 0) << node.error_text();
}

} // namespace
} // namespace velmora::testing
