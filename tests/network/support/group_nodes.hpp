#pragma once
// Three (or more) loopback nodes in one group, for leases, leaving and removal: every node
// hears the others on the LAN, holds a group secret, lets remote view run, and records what it
// sends and what its links receive.

#include "base/base64.hpp"
#include "core/core_accessors.hpp"
#include "core/support/core_spread_group.hpp"
#include "network/member_links.hpp"
#include "network/support/link_nodes.hpp"
#include "protocol/secure/secure_message.hpp"
#include "support/eventually.hpp"
#include "support/recording_network_port.hpp"

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace velmora::testing {

// The node's link handlers with every group and remote-view message recorded first. A test may
// take over the handling of one kind (`take`); GroupSync is only recorded unless `apply_group_sync`.
class MessageLog final : public core::LinkMessageHandlers {
public:
    using Takeover = std::function<async::Task<Result<void>>(secure::SecureLink&, protocol::WireMessage)>;

    explicit MessageLog(std::shared_ptr<core::LinkMessageHandlers> inner)
        : m_inner(std::move(inner))
    {
    }
    async::Task<Result<void>> handle_group_message(
        std::shared_ptr<core::AppCore> core, core::LinkPeer peer, protocol::WireMessage message) override
    {
        record(message);
        if (std::holds_alternative<protocol::GroupSyncMessage>(message) && !apply_group_sync)
            co_return Result<void> {};
        co_return co_await m_inner->handle_group_message(std::move(core), peer, std::move(message));
    }
    async::Task<Result<void>> handle_video_message(std::shared_ptr<core::AppCore> core, core::LinkPeer peer,
        secure::SecureLink& link, protocol::WireMessage message) override
    {
        record(message);
        if (take && take_kind == protocol::wire_message_kind(message))
            co_return co_await take(link, std::move(message));
        co_return co_await m_inner->handle_video_message(std::move(core), peer, link, std::move(message));
    }
    Result<void> handle_realtime_payload(
        core::AppCore& core, core::LinkPeer peer, const model::DatagramPayload& payload) override
    {
        return m_inner->handle_realtime_payload(core, peer, payload);
    }
    void record_peer_displays(
        core::AppCore& core, std::string_view id, std::vector<model::DisplayInfo> displays) override
    {
        m_inner->record_peer_displays(core, id, std::move(displays));
    }
    void notify_removed_peer(
        core::AppCore& core, std::span<const std::uint8_t> key, core::LanPeer peer) override
    {
        m_inner->notify_removed_peer(core, key, std::move(peer));
    }
    std::vector<model::DisplayInfo> list_local_displays(core::AppCore& core) override
    {
        return m_inner->list_local_displays(core);
    }

    std::vector<protocol::WireMessage> received() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    // The first received message of type Message: other traffic (pings) may come before it.
    template <typename Message> std::optional<Message> first_of() const
    {
        std::lock_guard lock(m_mutex);
        for (const protocol::WireMessage& message : m_received)
            if (const auto* wanted = std::get_if<Message>(&message)) return *wanted;
        return std::nullopt;
    }
    std::size_t count(protocol::WireMessageKind kind) const
    {
        std::lock_guard lock(m_mutex);
        return std::ranges::count_if(
            m_received, [&](const auto& m) { return protocol::wire_message_kind(m) == kind; });
    }

    bool apply_group_sync = false;
    protocol::WireMessageKind take_kind = protocol::WireMessageKind::VideoPathProbe;
    Takeover take;

private:
    void record(const protocol::WireMessage& message)
    {
        std::lock_guard lock(m_mutex);
        m_received.push_back(message);
    }
    std::shared_ptr<core::LinkMessageHandlers> m_inner;
    mutable std::mutex m_mutex;
    std::vector<protocol::WireMessage> m_received;
};

// A LinkNode whose sends and received messages are logged; set up before any traffic.
struct GroupNode {
    explicit GroupNode(
        std::shared_ptr<FakeRelay> relay, network::NetworkConfig config = fast_network_config())
        : node(std::move(relay), config)
    {
        // What the node sends, in order; fan-out goes to each other member through the real
        // member sends.
        sends = std::make_shared<RecordingNetworkPort>(
            RecordingNetworkPort::Options { .lines = RecordingNetworkPort::Lines::ByKind,
                .fan_out = RecordingNetworkPort::Spread::MemberSends,
                .inner = node.core->ports().network });
        spread_over(*sends, node.core);
        node.core->ports().network = sends;
        messages = std::make_shared<MessageLog>(node.context->handlers);
        node.context->handlers = messages;
    }
    core::AppCore& core() { return *node.core; }
    std::string id() const { return node.id(); }

    LinkNode node;
    std::shared_ptr<RecordingNetworkPort> sends;
    std::shared_ptr<MessageLog> messages;
};

inline model::SecretText test_group_secret()
{
    const std::vector<std::uint8_t> bytes(32, 7);
    return model::SecretText(base64url_encode(bytes));
}

// One group of all the nodes, each hearing every other on the LAN, remote view on.
inline void form_test_group(std::vector<GroupNode*> nodes, InternetPolicy policy = {})
{
    std::vector<LinkNode*> links;
    for (auto* node : nodes)
        links.push_back(&node->node);
    switch (links.size()) {
    case 1:
        form_group({ links[0] }, policy);
        break;
    case 2:
        form_group({ links[0], links[1] }, policy);
        break;
    default:
        form_group({ links[0], links[1], links[2] }, policy);
        break;
    }
    for (auto* node : nodes) {
        node->core().modify_persisted([](model::PersistedState& state) {
            state.group->secret = test_group_secret();
            state.settings.remoteViewEnabled = true;
        });
        for (auto* other : nodes)
            if (other != node) node->node.hear_on_lan(other->node);
    }
}

inline std::optional<model::VideoLease> held_lease(GroupNode& node)
{
    return node.core().leases().runtime().with_read(
        [](const core::RuntimeState& state) { return state.video_lease; });
}

inline std::optional<std::string> held_lease_id(GroupNode& node)
{
    auto lease = held_lease(node);
    return lease ? std::optional<std::string>(lease->id) : std::nullopt;
}

// The nodes by id, smallest first: the first is the coordinator while all are heard.
inline std::vector<GroupNode*> by_id(std::vector<GroupNode*> nodes)
{
    std::ranges::sort(nodes, [](GroupNode* a, GroupNode* b) { return a->id() < b->id(); });
    return nodes;
}

// Three nodes in one group on one fake relay, also named by their rank in id order: the
// coordinator (smallest id), then the second and the third.
struct GroupOfThree {
    GroupOfThree()
    {
        form_test_group({ &a, &b, &c });
        auto sorted = by_id({ &a, &b, &c });
        coordinator = sorted[0];
        second = sorted[1];
        third = sorted[2];
    }

    std::shared_ptr<FakeRelay> relay = std::make_shared<FakeRelay>();
    GroupNode a { relay }, b { relay }, c { relay };
    GroupNode* coordinator = nullptr;
    GroupNode* second = nullptr;
    GroupNode* third = nullptr;
};

} // namespace velmora::testing
