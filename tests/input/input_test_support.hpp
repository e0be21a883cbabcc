#pragma once
// A started core in a group with one more member whose key the test holds, and a poster that
// records what would reach the injection worker.

#include "core/core_accessors.hpp"
#include "core/support/core_harness.hpp"
#include "input/receive/remote_input_receipt.hpp"
#include "input/receive/sender_hearing.hpp"
#include "model/device_key.hpp"

#include <gtest/gtest.h>
#include <mutex>

namespace velmora::testing {

class RecordingPoster final : public input::RemoteInputPoster {
public:
    void post_remote_input(model::RemoteInput input) override
    {
        std::lock_guard lock(m_mutex);
        m_posted.push_back(std::move(input));
    }
    void note_sender_heard(
        std::string_view sender_id, std::string_view link_id, input::SenderHearing::Instant now) override
    {
        hearing.heard(sender_id, link_id, now);
    }
    input::HeldRemoteInput& held_remote_input() override { return held; }
    input::ReplayWindow& replay_window() override { return window; }
    input::EchoHandoffs& echoes() override { return echo_handoffs; }
    std::vector<model::RemoteInput> take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_posted, {});
    }

    // When each sender was heard, on the core's clock.
    input::SenderHearing hearing;
    input::HeldRemoteInput held { system_random() };
    input::ReplayWindow window;
    input::EchoHandoffs echo_handoffs;

private:
    std::mutex m_mutex;
    std::vector<model::RemoteInput> m_posted;
};

struct PeerKey {
    model::DeviceKeyPair pair;
    model::DeviceIdentity identity;
};

inline PeerKey make_peer(std::string name, model::Platform platform)
{
    auto pair = model::generate_device_keypair();
    EXPECT_TRUE(pair);
    PeerKey peer { std::move(*pair), {} };
    peer.identity.id = model::device_id_from_public_key(peer.pair.public_key);
    peer.identity.name = std::move(name);
    peer.identity.platform = platform;
    peer.identity.publicKey = model::public_key_text(peer.pair.public_key);
    return peer;
}

// A started core whose group holds itself and the given peers.
struct GroupedCore {
    explicit GroupedCore(std::vector<model::DeviceIdentity> others)
    {
        auto started = harness.start();
        EXPECT_TRUE(started) << (started ? "" : started.error().chain_text());
        core = started->core;
        listener.emplace(std::move(started->listener));
        model::GroupState group;
        group.id = "group-1";
        group.name = "Desk";
        group.revision = 1;
        group.members.push_back(core::member_from_identity(core::device_identity(*core)));
        for (const auto& other : others)
            group.members.push_back(core::member_from_identity(other));
        core->modify_persisted([&](model::PersistedState& state) {
            state.group.emplace();
            state.group->state = group;
        });
    }
    ~GroupedCore() { core->shutdown(); }

    std::string own_id() { return core::device_identity(*core).id; }

    void set_member_paused(const std::string& id, bool paused)
    {
        core->modify_persisted([&](model::PersistedState& state) {
            for (auto& member : state.group->state.members)
                if (member.id == id) member.paused = paused;
        });
    }
    void set_own_sharing_paused(bool paused)
    {
        core->modify_persisted([&](model::PersistedState& state) { state.settings.sharingPaused = paused; });
    }

    CoreHarness harness;
    std::shared_ptr<core::AppCore> core;
    std::optional<async::TcpAcceptor> listener;
};

} // namespace velmora::testing
