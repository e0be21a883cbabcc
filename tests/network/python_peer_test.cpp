// An independent peer on our listener: a Python process (python3-dissononce for Noise IK,
// python3-msgpack for the messages) dials a running node over loopback, pings it as a member
// and as a stranger, and as a member leaves a key pressed when its link ends.

#include "base/hex.hpp"
#include "model/device_key.hpp"
#include "network/support/link_nodes.hpp"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora::network {
namespace {

using testing::FakeRelay;
using testing::LinkNode;

constexpr const char* python = "/usr/bin/python3";

// Runs the peer to its end and returns its RESULT object (null when it printed none).
nlohmann::json run_python_peer(const std::string& arguments)
{
    const std::string command
        = std::string(python) + " " VELMORA_SOURCE_DIR "/tests/network/ping_peer.py " + arguments;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return nullptr;
    nlohmann::json result;
    char buffer[8192];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::string line(buffer);
        if (line.starts_with("RESULT ")) result = nlohmann::json::parse(line.substr(7), nullptr, false);
    }
    ::pclose(pipe);
    return result;
}

bool python_modules_present()
{
    if (!std::filesystem::exists(python)) return false;
    const std::string check = std::string(python) + " -c 'import dissononce, msgpack' 2>/dev/null";
    return std::system(check.c_str()) == 0;
}

struct PythonIdentity {
    model::DeviceKeyPair keys;
    model::DeviceIdentity identity;
};

PythonIdentity python_identity()
{
    auto keys = model::generate_device_keypair();
    if (!keys) throw std::runtime_error("no key pair");
    model::DeviceIdentity identity;
    identity.id = model::device_id_from_public_key(keys->public_key);
    identity.name = "python peer";
    identity.platform = model::Platform::Linux;
    identity.publicKey = model::public_key_text(keys->public_key);
    return { std::move(*keys), std::move(identity) };
}

std::string arguments_for(
    const PythonIdentity& peer, LinkNode& node, std::uint64_t sent_at, std::string press)
{
    auto key = model::public_key_from_text(node.public_key());
    std::string text = "--private " + to_lower_hex(peer.keys.private_key.bytes()) + " --remote "
        + to_lower_hex(*key) + " --port " + std::to_string(node.tcp_port) + " --sent-at "
        + std::to_string(sent_at);
    if (!press.empty()) text += " --press " + press;
    return text;
}

TEST(PythonPeer, PingsAsMemberAndStrangerAndLeavesNoKeyHeld)
{
    if (!python_modules_present())
        GTEST_SKIP() << "/usr/bin/python3 with python3-dissononce and python3-msgpack is needed";
    auto relay = std::make_shared<FakeRelay>();
    LinkNode node(relay);
    auto member = python_identity();
    auto stranger = python_identity();
    testing::form_group({ &node });
    node.core->modify_persisted([&](model::PersistedState& state) {
        state.group->state.members.push_back(core::member_from_identity(member.identity));
    });

    struct Case {
        const PythonIdentity* peer;
        std::string press;
        bool trusted;
    };
    for (const Case& item : { Case { &member, "KeyA", true }, Case { &stranger, "", false } }) {
        SCOPED_TRACE(item.trusted ? "member" : "stranger");
        const std::uint64_t sent_at = item.trusted ? 1'700'000'000'001 : 1'700'000'000'002;
        auto result = run_python_peer(arguments_for(*item.peer, node, sent_at, item.press));
        ASSERT_TRUE(result.is_object()) << "the Python peer printed no result";
        EXPECT_EQ(result["answer_kind"], "Pong");
        const auto& pong = result["pong"];
        EXPECT_EQ(pong["sent_at_ms"].get<std::uint64_t>(), sent_at);
        EXPECT_EQ(pong["displays"].size(), item.trusted ? 1u : 0u);
        EXPECT_EQ(pong["sharing_paused"].is_null(), !item.trusted);
    }
    // The member's press arrived, and its link's end released it.
    ASSERT_TRUE(node.receiver->wait_until(
        [](const testing::RealtimeReceiver& seen) { return seen.releases() == 1; }));
    auto received = node.receiver->received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].sender, member.identity.id);
    EXPECT_EQ(received[0].payload.sequence, 7u);
    EXPECT_EQ(node.receiver->held_count(), 0u);
}

} // namespace
} // namespace velmora::network
