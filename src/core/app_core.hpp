#pragma once
// AppCore: the one state object of the process.
//
// Built once by start_core and shared by counted handle among the shell, the runtime's tasks
// and the program's threads (threads that must not prolong its life keep a weak_ptr). Each
// part has its own guard; atomics are plain atomics.
//
// Lock order. A thread takes guards only in rising rank (core/ranked_lock.hpp; debug builds
// report an inversion when it happens):
//     input routing -> lan_peers -> persisted (the state mutex) -> device_static_key
// and, inside the snapshot only, after the state mutex: relay presence -> runtime ->
// incoming_joins -> relay status. Every other guard is taken alone. The state
// mutex is not recursive: code holding it works on the `const PersistedState&` it has, never
// through an accessor that locks again. No guard is held across co_await, a network call, a
// blocking wait or an event emission (checked in debug builds): copy, unlock, then act.
//
// The parts, each owning its guards (what guards what is written at each):
//     group()      core/group_identity.hpp: the saved state under the state mutex (a change
//                  is saved while still held, and the routing view is republished), the
//                  earlier own ids, the Noise static key (read-write, replaced whole)
//     lan_peers()  core/lan_peer_table.hpp: computers seen on the LAN (read-write)
//     joins()      core/join_tables.hpp: incoming and outgoing join requests
//     leases()     core/lease_runtime.hpp: the runtime block (read-write), the streaming
//                  lease, the sequence window (its own mutex: every received pointer move
//                  passes it)
//     relay_hold() core/relay_hold.hpp: how long control links may still use the relay after
//                  the fallback went off; the settings command writes it, the relay client and
//                  the network read it (relay_hold_view())
//     sync_cooldown()  core/sync_cooldown.hpp: the anti-entropy sync cooldown
//     relay()      core/relay_shared.hpp: the relay client's requests and status, its own locks
//     presence()   core/presence/peer_presence.hpp: how the other members stand (the pause
//                  reports, published whole; the LAN back-off); reads the group, the LAN table
//                  and the relay's online members (the relay client's, handed in CoreServices)
//     counters()   core/core_counters.hpp: atomics
//     lifecycle()  core/core_lifecycle.hpp: exiting, the membership signal, the threads
//     reports()    core/core_reports.hpp: the notice and the snapshot, for the workers
//
// Adding a subsystem. The core reaches the network, shell, input, clipboard, video and relay
// only through `ports()` (core/ports/); a subsystem implements its port and src/app wires it into
// CoreServices before start_core. A port that calls the core back is built with everything it
// needs: the CoreHandle of CoreServices (core/core_handle.hpp), which the start fills, and what
// its own subsystem fills later (the network's start state); nothing is attached afterwards.
// A service that calls the core back gets a view the core declares for it over that handle
// (core/discovery_view.hpp, core/relay_view.hpp, core/video_view.hpp), not the core.
// State only one subsystem uses stays with that subsystem, in the object app::Process builds
// for it; when that state must follow the group's members, the subsystem is the core's
// MembershipListener (core/membership_listener.hpp), handed over in CoreServices. A function or
// worker takes the part or the narrow view it uses (the exit signal, `counters()`, `reports()`,
// the routing view ...), not the whole core. Every guard keeps its rank in the one table of
// ranked_lock.hpp; a new guard gets a new rank there. Its tasks start through `tasks()` and its
// threads through `start_thread`, so shutdown() can stop them; threads wait on
// `lifecycle().exit_requested()`.

#include "base/async/checked_io.hpp"
#include "base/clock.hpp"
#include "base/random.hpp"
#include "core/core_config.hpp"
#include "core/core_counters.hpp"
#include "core/core_handle.hpp"
#include "core/core_lifecycle.hpp"
#include "core/core_reports.hpp"
#include "core/core_tables.hpp"
#include "core/core_tasks.hpp"
#include "core/group_identity.hpp"
#include "core/join_tables.hpp"
#include "core/lan_peer.hpp"
#include "core/lan_peer_table.hpp"
#include "core/lease_runtime.hpp"
#include "core/membership_listener.hpp"
#include "core/ports/core_ports.hpp"
#include "core/presence/peer_presence.hpp"
#include "core/presence/relay_presence_view.hpp"
#include "core/process_flags.hpp"
#include "core/ranked_lock.hpp"
#include "core/relay_hold.hpp"
#include "core/relay_shared.hpp"
#include "core/routing_view.hpp"
#include "core/runtime_state.hpp"
#include "core/saved_state_store.hpp"
#include "core/snapshot_emitter.hpp"
#include "core/sync_cooldown.hpp"
#include "core/text_map.hpp"
#include "model/device_key.hpp"
#include "model/realtime/session_id.hpp"
#include "model/state/directory_lock.hpp"
#include "model/state/persisted_state.hpp"

#include <atomic>
#include <boost/asio/ip/udp.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::core {

// What the core works with, injected at start and kept for its life.
struct CoreServices {
    CorePorts ports;
    std::shared_ptr<ProcessFlags> flags;
    const MonotonicClock& clock;
    RandomSource& random;
    async::Executor executor; // the shared runtime
    CoreConfig config;
    // The runtime's real-time loop, where the input stream runs; the shared runtime when unset.
    async::Executor realtime_executor {};
    // The runtime's pool for calls that block (the system clipboard); the shared runtime when
    // unset.
    async::Executor blocking_executor {};
    // Filled with the core once it is created, for the ports built before it; may be null.
    std::shared_ptr<CoreHandle> handle {};
    // The members the relay client reports online; nobody when unset.
    std::shared_ptr<const RelayPresenceView> relay_presence {};
    // Told when a member or the group goes; may be null.
    std::shared_ptr<MembershipListener> membership {};
};

class AppCore {
public:
    using StaticKey = GroupIdentity::StaticKey;

    // Everything start_core has made before the tables.
    struct Parts {
        std::filesystem::path state_path;
        std::unique_ptr<model::HeldFileLock> data_directory_lock;
        std::shared_ptr<SavedStateStore> store;
        model::PersistedState persisted;
        model::X25519PrivateKey static_key;
        std::shared_ptr<async::UdpSocket> udp_socket;
        std::uint16_t tcp_port = 0;
        std::uint16_t udp_port = 0;
    };

    AppCore(CoreServices services, Parts parts);
    // The core as start_core makes it: shared, with `services.handle` filled.
    static std::shared_ptr<AppCore> create(CoreServices services, Parts parts);
    // Ends what shutdown() did not (it is called here when it was not).
    ~AppCore();
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // The exit path for tests and the headless node: sets `exiting`, stops discovery, shows the
    // cursor, releases remotely held input, cancels the core's tasks, joins its threads and
    // closes its socket. Blocks up to config.shutdown_wait; never call it from a runtime worker.
    // A second call does nothing.
    void shutdown();

    // Injected services.
    CoreServices& services() { return m_services; }
    const CoreServices& services() const { return m_services; }
    CorePorts& ports() { return m_services.ports; }
    ProcessFlags& flags() { return *m_services.flags; }
    const ProcessFlags& flags() const { return *m_services.flags; }
    const CoreConfig& config() const { return m_services.config; }
    const MonotonicClock& clock() const { return m_services.clock; }

    // Fixed at start.
    const model::SessionId& realtime_session_id() const { return m_realtime_session_id; }
    // Where the input stream's sends, kept links and incoming real-time reads run.
    const async::Executor& realtime_executor() const { return m_realtime_executor; }
    // Where calls run that may block for seconds, off the runtime's workers.
    const async::Executor& blocking_executor() const { return m_blocking_executor; }
    // Bound, kept open, port advertised.
    const std::shared_ptr<async::UdpSocket>& udp_socket() const { return m_udp_socket; }
    std::uint16_t tcp_port() const { return m_tcp_port; }
    std::uint16_t udp_port() const { return m_udp_port; }

    // The parts.
    GroupIdentity& group() { return m_group; }
    const GroupIdentity& group() const { return m_group; }
    LanPeerTable& lan_peers() { return m_lan_peers; }
    const LanPeerTable& lan_peers() const { return m_lan_peers; }
    JoinTables& joins() { return m_joins; }
    LeaseRuntime& leases() { return m_leases; }
    RelayHold& relay_hold() { return m_relay_hold; }
    const RelayHoldView& relay_hold_view() const { return m_relay_hold; }
    SyncCooldown& sync_cooldown() { return m_sync_cooldown; }
    RelayShared& relay() { return *m_relay; }
    const std::shared_ptr<RelayShared>& relay_handle() const { return m_relay; }
    PeerPresence& presence() { return m_presence; }
    const PeerPresence& presence() const { return m_presence; }
    CoreCounters& counters() { return m_counters; }
    const CoreCounters& counters() const { return m_counters; }
    CoreLifecycle& lifecycle() { return m_lifecycle; }
    SnapshotEmitter& snapshot_emitter() { return m_snapshot_emitter; }
    // The notice and the snapshot, for a worker that reaches nothing else of the core.
    const CoreReports& reports() { return m_reports; }
    // Owned work, stopped by shutdown().
    CoreTasks& tasks() { return m_tasks; }

    // Shorthands of the group and lifecycle parts.
    template <typename Change> decltype(auto) modify_persisted(Change&& change)
    {
        return m_group.modify(std::forward<Change>(change));
    }
    std::shared_ptr<const RoutingView> routing_view() const { return m_group.routing_view(); }
    void raise_membership_signal() { m_lifecycle.raise_membership_signal(); }
    void request_exit() { m_lifecycle.request_exit(); }
    bool is_exiting() const { return m_lifecycle.is_exiting(); }
    // Starts the program thread "velmora-<role>" owned by the core.
    Result<void> start_thread(std::string_view role, std::function<void()> body)
    {
        return m_lifecycle.start_thread(role, std::move(body));
    }

private:
    // Declared first so that it is released last, after every other part has ended.
    std::unique_ptr<model::HeldFileLock> m_data_directory_lock;
    CoreServices m_services;
    const model::SessionId m_realtime_session_id;
    const async::Executor m_realtime_executor;
    const async::Executor m_blocking_executor;
    const std::shared_ptr<async::UdpSocket> m_udp_socket;
    const std::uint16_t m_tcp_port;
    const std::uint16_t m_udp_port;

    // The table seeds are drawn in this order.
    GroupIdentity m_group;
    LanPeerTable m_lan_peers;
    JoinTables m_joins;
    SyncCooldown m_sync_cooldown;
    LeaseRuntime m_leases;
    RelayHold m_relay_hold;
    const std::shared_ptr<RelayShared> m_relay;
    const std::shared_ptr<const RelayPresenceView> m_relay_presence;
    PeerPresence m_presence;
    CoreCounters m_counters;
    SnapshotEmitter m_snapshot_emitter;
    CoreTasks m_tasks;
    CoreLifecycle m_lifecycle;
    const CoreReports m_reports { *this };
    std::atomic<bool> m_shut_down { false };
};

} // namespace velmora::core
