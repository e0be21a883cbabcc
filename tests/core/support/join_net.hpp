#pragma once
// Cores joined by in-process links: a one-shot or member send hands the message straight to the
// receiving core's link handlers, with the sender's current key as the link's proven key, and
// records how that link ended. Targets can be made unreachable. Each node has its own runtime,
// data directory and recording shell.

#include "base/async/runtime.hpp"
#include "core/core_accessors.hpp"
#include "core/link_handlers.hpp"
#include "core/support/core_harness.hpp"
#include "core/support/core_spread_group.hpp"
#include "model/device_key.hpp"
#include "support/recording_network_port.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

class JoinNet;

// The sends of one node: each is handed straight to the receiving core.
struct InProcessSends {
    std::shared_ptr<JoinNet> net;
    std::weak_ptr<core::AppCore> self; // set right after the start, before any send

    async::Task<Result<void>> to_member(std::string member_id, protocol::WireMessage message);
    async::Task<Result<void>> one_shot(core::LanPeer peer, protocol::WireMessage message);
};

struct JoinNode {
    ~JoinNode();

    std::shared_ptr<JoinNet> net;
    CoreHarness harness;
    std::shared_ptr<InProcessSends> sends;
    std::shared_ptr<RecordingNetworkPort> port;
    std::shared_ptr<core::AppCore> core;

    std::string id() const { return core::device_identity(*core).id; }
    std::string public_key() const { return core::device_identity(*core).publicKey; }
    RecordingShellPort& shell() { return *harness.recording.shell; }
    std::optional<model::GroupState> group() const
    {
        auto state = core->group().lock();
        return state->group ? std::optional(state->group->state) : std::nullopt;
    }
    std::size_t pending() const { return core->joins().incoming().lock()->size(); }
    std::size_t outgoing() const { return core->joins().outgoing().lock()->size(); }
    bool notified(std::string_view text) const
    {
        for (const auto& call : harness.recording.shell->calls())
            if (call == text) return true;
        return false;
    }

    template <typename T> T run(async::Task<T> task)
    {
        auto wrapped = [](async::Task<T> inner) -> async::Task<std::optional<T>> {
            co_return std::optional<T>(co_await std::move(inner));
        };
        return std::move(*boost::asio::co_spawn(
            harness.runtime.executor(), wrapped(std::move(task)), boost::asio::use_future)
                              .get());
    }
    // Records `other` in this node's LAN table as just heard at its listener.
    void hear(const JoinNode& other, std::optional<std::string> group_id = std::nullopt,
        std::optional<std::string> group_name = std::nullopt)
    {
        core::LanPeer peer;
        peer.id = other.id();
        peer.name = "peer";
        peer.public_key = other.public_key();
        peer.address
            = core::LanAddress { boost::asio::ip::make_address("127.0.0.1"), other.core->tcp_port(), 0 };
        peer.last_seen = harness.clock.now();
        peer.last_contact = harness.clock.now();
        peer.group_id = std::move(group_id);
        peer.group_name = std::move(group_name);
        core->lan_peers().put(peer);
    }
};

class JoinNet : public std::enable_shared_from_this<JoinNet> {
public:
    struct LinkEnd {
        std::string receiver;
        protocol::WireMessageKind kind;
        std::string result; // "ok" or the error that ended the link
    };

    std::unique_ptr<JoinNode> add_node()
    {
        auto node = std::make_unique<JoinNode>();
        node->net = shared_from_this();
        node->sends = std::make_shared<InProcessSends>(InProcessSends { shared_from_this(), {} });
        node->port = std::make_shared<RecordingNetworkPort>(
            RecordingNetworkPort::Options { .broadcast = RecordingNetworkPort::Spread::MemberSends,
                .send_to_member =
                    [sends = node->sends](std::string member_id, protocol::WireMessage message) {
                        return sends->to_member(std::move(member_id), std::move(message));
                    },
                .send_one_shot =
                    [sends = node->sends](core::LanPeer peer, protocol::WireMessage message) {
                        return sends->one_shot(std::move(peer), std::move(message));
                    } });
        auto services = node->harness.core_services();
        services.ports.network = node->port;
        auto started = async::block_on(node->harness.runtime.executor(),
            core::start_core(node->harness.start_services(), std::move(services)));
        if (!started) throw std::runtime_error("core start failed: " + started.error().chain_text());
        node->core = started->core;
        node->sends->self = node->core;
        spread_over(*node->port, node->core);
        std::lock_guard lock(m_mutex);
        m_nodes.push_back(node->core);
        return node;
    }

    // Links hand work from one core to another, so every core stops before any of them goes.
    void shutdown_all()
    {
        std::vector<std::shared_ptr<core::AppCore>> cores;
        {
            std::lock_guard lock(m_mutex);
            for (const auto& weak : m_nodes)
                if (auto core = weak.lock()) cores.push_back(core);
        }
        for (auto& core : cores)
            core->shutdown();
    }

    // The messages handed to `receiver_id` so far, in order.
    std::vector<protocol::WireMessage> delivered_to(std::string_view receiver_id) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<protocol::WireMessage> messages;
        for (const auto& [receiver, message] : m_delivered)
            if (receiver == receiver_id) messages.push_back(message);
        return messages;
    }

    // Called with each message as it reaches its receiver, before the receiver handles it.
    void watch_deliveries(std::function<void(const protocol::WireMessage&)> watch)
    {
        std::lock_guard lock(m_mutex);
        m_watch = std::move(watch);
    }

    void set_unreachable(const JoinNode& node, bool unreachable)
    {
        std::lock_guard lock(m_mutex);
        if (unreachable)
            m_unreachable.insert(node.core->tcp_port());
        else
            m_unreachable.erase(node.core->tcp_port());
    }

    std::vector<LinkEnd> link_ends() const
    {
        std::lock_guard lock(m_mutex);
        return m_ends;
    }
    // Waits (bounded) until `count` links have ended.
    bool wait_for_links(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(10)) const
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (link_ends().size() >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return link_ends().size() >= count;
    }
    // How the last link of `kind` to `receiver_id` ended; empty when there was none.
    std::string last_end_of(std::string_view receiver_id, protocol::WireMessageKind kind) const
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_ends.rbegin(); it != m_ends.rend(); ++it)
            if (it->receiver == receiver_id && it->kind == kind) return it->result;
        return "";
    }

    // A message from `sender` on a link to `target`, whose proven key is the sender's current key
    // (or `key` when given), over the LAN or the relay.
    async::Task<Result<void>> deliver(std::shared_ptr<core::AppCore> sender,
        std::shared_ptr<core::AppCore> target, protocol::WireMessage message,
        std::optional<model::X25519PublicKey> key = std::nullopt, bool over_relay = false)
    {
        auto sender_key = key ? *key : *model::public_key_from_text(core::device_identity(*sender).publicKey);
        const std::string receiver = core::device_identity(*target).id;
        const auto kind = protocol::wire_message_kind(message);
        if (target->is_exiting()) co_return fail("the computer is shutting down");
        std::function<void(const protocol::WireMessage&)> watch;
        {
            std::lock_guard lock(m_mutex);
            m_delivered.emplace_back(receiver, message);
            watch = m_watch;
        }
        if (watch) watch(message);
        core::LinkMessageHandlers handlers;
        const std::string peer_id = model::device_id_from_public_key(sender_key);
        core::LinkPeer peer { sender_key, peer_id, "link", over_relay,
            over_relay ? std::nullopt : std::optional(boost::asio::ip::make_address("127.0.0.1")) };
        auto handled = co_await handlers.handle_group_message(target, peer, std::move(message));
        std::lock_guard lock(m_mutex);
        m_ends.push_back({ receiver, kind, handled ? "ok" : handled.error().message() });
        co_return handled;
    }

    std::shared_ptr<core::AppCore> by_port(std::uint16_t port) const
    {
        std::lock_guard lock(m_mutex);
        if (m_unreachable.contains(port)) return nullptr;
        for (const auto& weak : m_nodes)
            if (auto core = weak.lock(); core && core->tcp_port() == port) return core;
        return nullptr;
    }
    std::shared_ptr<core::AppCore> by_id(std::string_view id) const
    {
        std::vector<std::shared_ptr<core::AppCore>> cores;
        {
            std::lock_guard lock(m_mutex);
            for (const auto& weak : m_nodes)
                if (auto core = weak.lock(); core && !m_unreachable.contains(core->tcp_port()))
                    cores.push_back(core);
        }
        for (auto& core : cores)
            if (core::device_identity(*core).id == id) return core;
        return nullptr;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::weak_ptr<core::AppCore>> m_nodes;
    std::set<std::uint16_t> m_unreachable;
    std::vector<LinkEnd> m_ends;
    std::vector<std::pair<std::string, protocol::WireMessage>> m_delivered;
    std::function<void(const protocol::WireMessage&)> m_watch;
};

inline JoinNode::~JoinNode()
{
    if (net) net->shutdown_all();
}

inline async::Task<Result<void>> InProcessSends::one_shot(core::LanPeer peer, protocol::WireMessage message)
{
    auto sender = self.lock();
    auto target = net->by_port(peer.address.tcp_port);
    if (!sender || !target) co_return fail("could not connect to the computer");
    // The handshake is made against the key the record names.
    if (core::device_identity(*target).publicKey != peer.public_key)
        co_return fail("secure handshake failed");
    // One-shot success means the message was written, not how the link ended.
    (void)co_await net->deliver(sender, target, std::move(message));
    co_return Result<void> {};
}

inline async::Task<Result<void>> InProcessSends::to_member(
    std::string member_id, protocol::WireMessage message)
{
    auto sender = self.lock();
    auto target = net->by_id(member_id);
    if (!sender || !target) co_return fail("member is not reachable");
    (void)co_await net->deliver(sender, target, std::move(message));
    co_return Result<void> {};
}

// A group of the given nodes with a shared secret, saved in each.
inline model::GroupState make_group(std::initializer_list<JoinNode*> nodes, std::string id = "group-1")
{
    model::GroupState group;
    group.id = std::move(id);
    group.name = "Desk";
    group.revision = 1;
    group.internet = model::GroupInternetPolicy { false, false, 3, "" };
    double x = 0;
    for (auto* node : nodes) {
        auto identity = core::device_identity(*node->core);
        group.layout.push_back(
            model::LayoutNode { identity.id, x++, 0, 1, 1, { model::fallback_display() } });
        group.members.push_back(core::member_from_identity(identity));
    }
    const std::string secret(43, 'A'); // base64url of 32 zero bytes
    for (auto* node : nodes) {
        node->core->modify_persisted([&](model::PersistedState& state) {
            state.group = model::PersistedGroup { group, model::SecretText(secret) };
        });
    }
    return group;
}

} // namespace velmora::testing
