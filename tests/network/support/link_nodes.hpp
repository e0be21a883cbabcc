#pragma once
// Cores that talk over real loopback links, for the member-link and real-time tests and the
// benchmark: each node listens, knows the others as LAN peers when told, and records what it
// receives. A fake relay worker stands in for the relay client: it answers session requests
// with in-memory stream pairs served by the target node, reports presence, and can be told to
// hang, fail or leave sessions unanswered.

#include "base/async/strand.hpp"
#include "base/async/timeout.hpp"
#include "core/core_accessors.hpp"
#include "core/link_handlers.hpp"
#include "core/support/core_harness.hpp"
#include "core/trust.hpp"
#include "network/incoming_links.hpp"
#include "network/link_network_port.hpp"
#include "network/network.hpp"
#include "network/presence_over_core.hpp"
#include "network/support/start_links.hpp"
#include "protocol/secure/memory_relay_stream.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace velmora::testing {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// What a node received over real-time links, and what it holds down for its senders.
class RealtimeReceiver {
public:
    struct Received {
        std::string sender;
        std::string link_id;
        bool over_relay = false;
        model::DatagramPayload payload;
    };

    void receive(std::string_view sender, std::string_view link_id, bool over_relay,
        const model::DatagramPayload& payload)
    {
        std::lock_guard lock(m_mutex);
        const auto* input = std::get_if<model::RemoteInput>(&payload.event);
        if (input != nullptr) {
            if (const auto* key = std::get_if<model::KeyInput>(input)) {
                auto& held = m_held[std::string(link_id)];
                if (key->down) {
                    held.insert(key_id(key->key));
                    ++m_presses;
                } else if (held.erase(key_id(key->key)) > 0) {
                    ++m_releases;
                }
            }
        }
        m_received.push_back({ std::string(sender), std::string(link_id), over_relay, payload });
        m_changed.notify_all();
    }
    // What the receiving computer does when a sender's link ends.
    void release_link(std::string_view link_id)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_held.find(std::string(link_id));
        if (found == m_held.end()) return;
        m_releases += found->second.size();
        m_held.erase(found);
        m_changed.notify_all();
    }

    // Waits (bounded) until `count` payloads arrived; false when they did not.
    bool wait_for(std::size_t count, std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_received.size() >= count; });
    }
    // The predicate reads through the accessors, so it runs with the lock released.
    template <typename Predicate> bool wait_until(Predicate predicate, std::chrono::milliseconds limit = 10s)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        std::unique_lock lock(m_mutex);
        for (;;) {
            lock.unlock();
            if (predicate(*this)) return true;
            lock.lock();
            if (m_changed.wait_until(lock, until) == std::cv_status::timeout) {
                lock.unlock();
                return predicate(*this);
            }
        }
    }

    std::vector<Received> received() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    std::size_t held_count() const
    {
        std::lock_guard lock(m_mutex);
        std::size_t count = 0;
        for (const auto& [link, keys] : m_held)
            count += keys.size();
        return count;
    }
    std::size_t presses() const
    {
        std::lock_guard lock(m_mutex);
        return m_presses;
    }
    std::size_t releases() const
    {
        std::lock_guard lock(m_mutex);
        return m_releases;
    }
    std::set<std::string> link_ids() const
    {
        std::lock_guard lock(m_mutex);
        std::set<std::string> ids;
        for (const auto& item : m_received)
            ids.insert(item.link_id);
        return ids;
    }
    // Called on the receiving core's link task, for every payload before it is recorded.
    std::function<void(const model::DatagramPayload&)> on_payload;

private:
    static std::uint64_t key_id(const model::Key& key)
    {
        return std::uint64_t(key.variant_index()) << 32 | key.code();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Received> m_received;
    std::map<std::string, std::set<std::uint64_t>> m_held;
    std::size_t m_presses = 0;
    std::size_t m_releases = 0;
};

class ReceiverHandlers final : public core::LinkMessageHandlers {
public:
    explicit ReceiverHandlers(std::shared_ptr<RealtimeReceiver> receiver)
        : m_receiver(std::move(receiver))
    {
    }
    Result<void> handle_realtime_payload(
        core::AppCore& core, core::LinkPeer peer, const model::DatagramPayload& payload) override
    {
        if (!core::is_trusted_member_key(core, peer.peer_id, peer.static_key))
            return fail("untrusted real-time input sender");
        if (end_next_link.exchange(false)) return fail("the test ended this link");
        last_on_realtime_loop = async::current_thread_name() == "velmora-realtime";
        if (m_receiver->on_payload) m_receiver->on_payload(payload);
        m_receiver->receive(peer.peer_id, peer.link_id, peer.over_relay, payload);
        return {};
    }
    async::Task<Result<void>> handle_group_message(
        std::shared_ptr<core::AppCore> core, core::LinkPeer peer, protocol::WireMessage message) override
    {
        {
            std::lock_guard lock(m_group_mutex);
            m_group_messages.push_back(message);
        }
        co_return co_await core::LinkMessageHandlers::handle_group_message(
            std::move(core), peer, std::move(message));
    }
    std::vector<protocol::WireMessage> group_messages() const
    {
        std::lock_guard lock(m_group_mutex);
        return m_group_messages;
    }
    // Ends the link of the next payload, which is not recorded, as a receiver that vanished.
    std::atomic<bool> end_next_link { false };
    // Whether the last payload was handled on the runtime's real-time loop.
    std::atomic<bool> last_on_realtime_loop { false };

private:
    std::shared_ptr<RealtimeReceiver> m_receiver;
    mutable std::mutex m_group_mutex;
    std::vector<protocol::WireMessage> m_group_messages;
};

// The input port of a node: what a sender's link held is let go by the receiver.
inline std::shared_ptr<RecordingInputPort> receiver_input_port(std::shared_ptr<RealtimeReceiver> receiver)
{
    auto port = std::make_shared<RecordingInputPort>();
    port->on_sender_release(
        [receiver](std::string_view, std::string_view link_id) { receiver->release_link(link_id); });
    return port;
}

class FakeRelay : public std::enable_shared_from_this<FakeRelay> {
public:
    enum class Mode { Answer, Hang, Fail, DropReply, Stopped, Unanswered };

    struct Endpoint {
        std::weak_ptr<core::AppCore> core;
        std::shared_ptr<const network::NetworkContext> context;
    };

    void add(std::string id, Endpoint endpoint)
    {
        std::lock_guard lock(m_mutex);
        m_endpoints[std::move(id)] = std::move(endpoint);
    }
    void set_mode(Mode mode, std::string fail_text = "relay refused the session")
    {
        std::lock_guard lock(m_mutex);
        m_mode = mode;
        m_fail_text = std::move(fail_text);
    }
    std::size_t sessions() const { return m_sessions.load(); }
    std::size_t priority_sessions() const { return m_priority_sessions.load(); }

    async::Task<Result<std::unique_ptr<secure::RelayStream>>> open(
        std::string from, core::OpenSessionRequest request)
    {
        Mode mode;
        std::string text;
        Endpoint target;
        {
            std::lock_guard lock(m_mutex);
            mode = m_mode;
            text = m_fail_text;
            if (auto found = m_endpoints.find(request.target_device_id); found != m_endpoints.end())
                target = found->second;
        }
        switch (mode) {
        case Mode::Hang:
            co_await async::sleep_for(std::chrono::hours(1));
            co_return fail("relay hung up");
        case Mode::Fail:
            co_return fail(text);
        case Mode::DropReply:
            co_return fail("encrypted relay session ended");
        case Mode::Stopped:
            co_return fail(core::relay_worker_stopped_error());
        case Mode::Answer:
        case Mode::Unanswered:
            break;
        }
        ++m_sessions;
        if (request.priority) ++m_priority_sessions;
        secure::MemoryRelayConfig config;
        config.priority = request.priority;
        auto [own_end, other_end]
            = secure::make_memory_relay_stream_pair(co_await asio::this_coro::executor, config);
        auto core = target.core.lock();
        if (mode == Mode::Unanswered || !core) {
            std::lock_guard lock(m_mutex);
            m_unanswered.push_back(std::move(other_end));
        } else {
            network::start_relay_session(core, target.context,
                network::IncomingRelaySession { std::move(from), std::move(other_end) });
        }
        co_return std::move(own_end);
    }

    // Streams held unanswered ring their peers' doorbells when they go, which needs the runtime
    // that made them: a node drops them before its runtime ends.
    void drop_unanswered()
    {
        std::vector<std::unique_ptr<secure::RelayStream>> dropped;
        {
            std::lock_guard lock(m_mutex);
            dropped.swap(m_unanswered);
        }
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Endpoint> m_endpoints;
    std::vector<std::unique_ptr<secure::RelayStream>> m_unanswered;
    Mode m_mode = Mode::Answer;
    std::string m_fail_text;
    std::atomic<std::size_t> m_sessions { 0 };
    std::atomic<std::size_t> m_priority_sessions { 0 };
};

// Short timings so that failure paths end quickly; the values keep their order of size.
inline network::NetworkConfig fast_network_config()
{
    network::NetworkConfig config;
    config.secure.responder_timeout = 1s;
    config.secure.lan_handshake_timeout = 1s;
    config.secure.realtime_handshake_timeout = 300ms;
    config.secure.relay_handshake_timeout = 400ms;
    config.member_links.control_relay_timeout = 2s;
    config.member_links.realtime_relay_timeout = 1s;
    config.member_links.video_relay_timeout = 2s;
    config.realtime.lan_send_timeout = 250ms;
    config.realtime.relay_send_timeout = 1s;
    config.realtime.upgrade_wait = 3s;
    config.realtime.upgrade_poll = 20ms;
    return config;
}

// One started core with its listener running and the real NetworkPort.
class LinkNode {
public:
    explicit LinkNode(std::shared_ptr<FakeRelay> relay, network::NetworkConfig config = fast_network_config(),
        async::RuntimeConfig runtime = { 2, 1 })
        : harness(runtime)
        , fake_relay(relay)
    {
        auto relay_port = std::make_shared<RecordingRelayPort>();
        context = std::make_shared<network::NetworkContext>();
        context->config = config;
        context->socket_options = platform::make_system_socket_options();
        context->handlers = handlers;
        context->input_release = input;
        auto services = harness.core_services();
        services.ports.relay = relay_port;
        services.ports.input = input;
        services.handle = handle;
        presence = presence_with(context);
        // A member that goes loses its kept real-time link.
        services.membership = std::make_shared<network::Network>(context);
        auto network_state = std::make_shared<network::NetworkStartState>();
        services.ports.network = std::make_shared<network::LinkNetworkPort>(
            services.handle, context, network_state, services.ports.network, presence);
        auto started = async::block_on(
            harness.runtime.executor(), core::start_core(harness.start_services(), std::move(services)));
        if (!started) throw std::runtime_error("core start failed: " + started.error().chain_text());
        core = started->core;
        tcp_port = started->listener.local_endpoint().port();
        // The node's sessions, answered by the shared fake relay, once it knows its own id.
        relay_port->open_sessions_with([relay, own = id()](core::OpenSessionRequest request) {
            return relay->open(own, std::move(request));
        });
        relay->add(id(), FakeRelay::Endpoint { core, context });
        // Presence loops only where a test starts them, on the clock it drives.
        start_network_links(core, context, *network_state, std::move(started->listener));
    }
    ~LinkNode()
    {
        // Dropped before the shutdown, so tasks waiting on an unanswered stream see it end; and
        // again after it, for what a task still running parked meanwhile: a stream of this
        // runtime left with the relay would go after the runtime.
        fake_relay->drop_unanswered();
        core->shutdown();
        fake_relay->drop_unanswered();
        // The kept links' timers are the runtime's: they go before it, as in a process.
        context->realtime_slots->clear();
    }

    std::string id() const { return core::device_identity(*core).id; }
    // A presence of this node's core on `links_context`'s links and timings.
    std::shared_ptr<network::Presence> presence_with(
        std::shared_ptr<const network::NetworkContext> links_context)
    {
        return network::Presence::create(
            network::presence_services_over_core(handle, std::move(links_context)));
    }
    std::string public_key() const { return core::device_identity(*core).publicKey; }
    async::Executor executor() { return harness.runtime.executor(); }

    // Records `other` in this node's LAN table as heard from just now, at `port` (its listener
    // unless given).
    void hear_on_lan(const LinkNode& other, std::optional<std::uint16_t> port = std::nullopt)
    {
        core::LanPeer peer;
        peer.id = other.id();
        peer.name = "peer";
        peer.public_key = other.public_key();
        peer.address = core::LanAddress { boost::asio::ip::make_address("127.0.0.1"),
            port.value_or(other.tcp_port), 0 };
        peer.last_seen = harness.clock.now();
        peer.last_contact = harness.clock.now();
        core->lan_peers().put(peer);
    }
    void forget_lan_contact(const LinkNode& other)
    {
        core->lan_peers().update(other.id(), [](core::LanPeer& peer) { peer.last_contact.reset(); });
    }
    // Presence as the relay would report it to this node.
    void see_on_relay(const LinkNode& other) { harness.relay_presence->put(other.id(), other.public_key()); }
    void lose_on_relay(const LinkNode& other) { harness.relay_presence->remove(other.id()); }

    // Runs the task on this node's runtime and waits for its value. It runs on a strand, as the
    // program's own tasks do (spawn_detached), so it meets the deadlines they meet.
    template <typename T> T run(async::Task<T> task)
    {
        // Through an optional: the future needs a value it can make empty.
        auto wrapped = [](async::Task<T> inner) -> async::Task<std::optional<T>> {
            co_return std::optional<T>(co_await std::move(inner));
        };
        return std::move(
            *asio::co_spawn(async::serialized(executor()), wrapped(std::move(task)), asio::use_future).get());
    }
    void run(async::Task<void> task)
    {
        asio::co_spawn(async::serialized(executor()), std::move(task), asio::use_future).get();
    }
    // The same on the real-time loop, where the program's input forwarding sends.
    template <typename T> T run_realtime(async::Task<T> task)
    {
        auto wrapped = [](async::Task<T> inner) -> async::Task<std::optional<T>> {
            co_return std::optional<T>(co_await std::move(inner));
        };
        return std::move(*asio::co_spawn(async::serialized(harness.runtime.realtime_executor()),
            wrapped(std::move(task)), asio::use_future)
                              .get());
    }

    CoreHarness harness;
    std::shared_ptr<FakeRelay> fake_relay;
    std::shared_ptr<RealtimeReceiver> receiver = std::make_shared<RealtimeReceiver>();
    std::shared_ptr<ReceiverHandlers> handlers = std::make_shared<ReceiverHandlers>(receiver);
    std::shared_ptr<RecordingInputPort> input = receiver_input_port(receiver);
    std::shared_ptr<core::AppCore> core;
    std::shared_ptr<network::NetworkContext> context;
    std::shared_ptr<core::CoreHandle> handle = std::make_shared<core::CoreHandle>();
    // The one its network port greets and checks with; its cadences run only where a test
    // starts them.
    std::shared_ptr<network::Presence> presence;
    std::uint16_t tcp_port = 0;
};

// A loopback port where nothing listens: bound once, closed again.
inline std::uint16_t dead_port(LinkNode& node)
{
    asio::ip::tcp::acceptor acceptor(
        node.executor(), asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

struct InternetPolicy {
    bool fallback = false;
    bool video = false;
};

// One group of the nodes, with the policy given.
inline void form_group(std::initializer_list<LinkNode*> nodes, InternetPolicy policy = {})
{
    model::GroupState group;
    group.id = "group-1";
    group.name = "Desk";
    group.revision = 1;
    group.internet = model::GroupInternetPolicy { policy.fallback, policy.video, 1, "" };
    double x = 0;
    for (auto* node : nodes) {
        auto identity = core::device_identity(*node->core);
        group.layout.push_back(
            model::LayoutNode { identity.id, x++, 0, 1, 1, { model::fallback_display() } });
        group.members.push_back(core::member_from_identity(identity));
    }
    for (auto* node : nodes) {
        node->core->modify_persisted([&](model::PersistedState& state) {
            state.group.emplace();
            state.group->state = group;
        });
    }
}

} // namespace velmora::testing
