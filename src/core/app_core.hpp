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
// and, inside the snapshot only, after the state mutex: peer_pause_reports -> relay presence
// -> runtime -> incoming_joins -> relay status. Every other guard is taken alone. The state
// mutex is not recursive: code holding it works on the `const PersistedState&` it has, never
// through an accessor that locks again. No guard is held across co_await, a network call, a
// blocking wait or an event emission (checked in debug builds): copy, unlock, then act.
//
// What guards what:
//     persisted           state mutex: the saved state; a change is saved while still held,
//                         and the routing view is republished (modify_persisted)
//     device_static_key   read-write: the Noise static key, replaced whole
//     lan_peers           read-write: computers seen on the LAN
//     runtime             read-write: lease, notice, active routes, last frame time
//     sequence_window     its own mutex: every received pointer move passes it, so it does
//                         not share the runtime block's lock with the snapshot and the lease
//     the other tables    a mutex each
//     relay               its own locks (core/relay_shared.hpp)
//
// Adding a subsystem. The core reaches the network, shell, input, clipboard, video and relay
// only through `ports` (core/ports/); a subsystem implements its port and src/app wires it into
// CoreServices before start_core. A subsystem's own fields here keep their named guard and
// rank; a new guard gets a new rank in ranked_lock.hpp. Its tasks start through `tasks` and its
// threads through `threads`, so shutdown() can stop them; threads wait on `exit_requested`.

#include "base/async/checked_io.hpp"
#include "base/async/program_thread.hpp"
#include "base/async/signal.hpp"
#include "base/clock.hpp"
#include "base/random.hpp"
#include "core/core_config.hpp"
#include "core/core_tables.hpp"
#include "core/core_tasks.hpp"
#include "core/lan_peer.hpp"
#include "core/mdns_state.hpp"
#include "core/ports/core_ports.hpp"
#include "core/process_flags.hpp"
#include "core/ranked_lock.hpp"
#include "core/relay_shared.hpp"
#include "core/routing_view.hpp"
#include "core/runtime_state.hpp"
#include "core/snapshot_emitter.hpp"
#include "model/device_key.hpp"
#include "model/realtime/sequence_window.hpp"
#include "model/realtime/session_id.hpp"
#include "model/state/directory_lock.hpp"
#include "model/state/persisted_state.hpp"
#include "model/state/state_file.hpp"

#include <array>
#include <atomic>
#include <boost/asio/ip/udp.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmora::core {

// Loading and saving state.json. The default goes through the state file; tests may wrap it.
class SavedStateStore {
public:
    virtual ~SavedStateStore() = default;
    virtual Result<model::PersistedState> load(const std::filesystem::path& path) = 0;
    virtual Result<void> save(const std::filesystem::path& path, const model::PersistedState& state) = 0;
};

std::shared_ptr<SavedStateStore> make_state_file_store(model::StateFileServices services);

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
};

// Seeded hashing for tables keyed by texts other computers choose.
struct SeededTextHash {
    using is_transparent = void;
    std::uint64_t seed = 0;
    std::size_t operator()(std::string_view text) const noexcept;
};
template <typename Value>
using TextMap = std::unordered_map<std::string, Value, SeededTextHash, std::equal_to<>>;

struct RealtimeStreamSlot; // the network's

class AppCore {
    // Declared first so that it is released last, after every other part has ended.
    std::unique_ptr<model::HeldFileLock> m_data_directory_lock;

public:
    using StaticKey = std::shared_ptr<const model::X25519PrivateKey>;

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
    // Ends what shutdown() did not (it is called here when it was not).
    ~AppCore();
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // The exit path for tests and the headless node: sets `exiting`, stops discovery, shows the
    // cursor, releases remotely held input, cancels the core's tasks, joins its threads and
    // closes its socket. Blocks up to config.shutdown_wait; never call it from a runtime worker.
    // A second call does nothing.
    void shutdown();

    // Changes the saved state under the state mutex and republishes the routing view before
    // the mutex is released, so views appear in the order of the changes. `change` saves
    // itself where it must (through store->save) and returns what the caller wants back.
    template <typename Change> decltype(auto) modify_persisted(Change&& change)
    {
        auto guard = persisted.lock();
        struct Republish {
            AppCore& core;
            const model::PersistedState& state;
            ~Republish() { core.publish_routing_view(state); }
        } republish { *this, *guard };
        return std::forward<Change>(change)(*guard);
    }
    void publish_routing_view(const model::PersistedState& state);
    std::shared_ptr<const RoutingView> routing_view() const { return m_routing_view.load(); }

    // Raises membership_generation, then wakes every waiter of membership_changed.
    void raise_membership_signal();
    // Sets `exiting` and wakes the threads waiting on exit_requested.
    void request_exit();
    bool is_exiting() const { return exiting.load(std::memory_order_acquire); }

    // Injected services.
    CoreServices services;
    CorePorts& ports = services.ports;
    ProcessFlags& flags = *services.flags;
    const CoreConfig& config = services.config;

    // Fixed at start.
    const std::filesystem::path state_path;
    const std::shared_ptr<SavedStateStore> store;
    const model::SessionId realtime_session_id;
    // Where the input stream's sends, kept links and incoming real-time reads run.
    const async::Executor realtime_executor;
    // Where calls run that may block for seconds, off the runtime's workers.
    const async::Executor blocking_executor;
    const std::shared_ptr<async::UdpSocket> udp_socket; // bound, kept open, port advertised
    const std::uint16_t tcp_port;
    const std::uint16_t udp_port;

    // Guarded parts.
    RankedGuarded<model::PersistedState, LockRank::State> persisted;
    // This process's earlier device ids (before key rotations), newest last and bounded; read
    // and written only while `persisted` is locked. Its own beacons may still be in the LAN
    // table under them, and it must never list itself as nearby.
    std::vector<std::string> earlier_own_ids;
    static constexpr std::size_t earlier_own_ids_kept = 64;
    RankedSharedGuarded<StaticKey, LockRank::DeviceKey> device_static_key;
    RankedSharedGuarded<TextMap<LanPeer>, LockRank::LanPeers> lan_peers;
    RankedGuarded<TextMap<PendingJoinRequest>, LockRank::IncomingJoins> incoming_joins;
    RankedGuarded<TextMap<OutgoingJoin>, LockRank::OutgoingJoins> outgoing_joins;
    RankedSharedGuarded<RuntimeState, LockRank::Runtime> runtime;
    RankedGuarded<model::SequenceWindow, LockRank::SequenceWindow> sequence_window;
    // Slots and discovery state belong to the network; the core only holds them.
    RankedGuarded<TextMap<std::shared_ptr<RealtimeStreamSlot>>, LockRank::RealtimeSlots> realtime_slots;
    RankedGuarded<TextMap<SenderHeldInput>, LockRank::HeldRemoteInput> held_remote_input;
    RankedSharedGuarded<TextMap<PauseReport>, LockRank::PeerPauseReports> peer_pause_reports;
    RankedGuarded<TextMap<LanUpgradeBackoff>, LockRank::LanUpgradeBackoff> lan_upgrade_backoff;
    RankedGuarded<TextMap<Instant>, LockRank::SyncCooldown> sync_cooldown;
    RankedGuarded<std::optional<std::string>, LockRank::ClipboardFingerprint> clipboard_fingerprint;
    RankedMutex<LockRank::ClipboardApply> clipboard_apply_lock; // held while a received clipboard is written
    MdnsStateSlot discovery; // set by discovery's start, taken out by its stop
    const std::shared_ptr<RelayShared> relay;
    RankedGuarded<std::optional<Instant>, LockRank::RelayHold> relay_hold_until;
    RankedGuarded<std::optional<std::string>, LockRank::ActiveStreamLease> active_stream_lease;

    // Atomics and signals.
    std::atomic<std::uint64_t> realtime_sequence { 1 };
    // Milliseconds of the monotonic clock up to which an injected event's echo passes: moves,
    // buttons, wheel, keys (input/inject/echo_deadlines.hpp).
    std::array<std::atomic<std::uint64_t>, 4> echo_deadlines {};
    std::atomic<std::uint64_t> membership_generation { 0 };
    async::NotifyAllSignal membership_changed;
    async::PermitSignal network_changed;
    std::atomic<std::uint64_t> input_events_sent { 0 };
    std::atomic<std::uint64_t> input_events_received { 0 };
    std::atomic<std::uint64_t> pointer_events_injected { 0 };
    std::atomic<std::uint64_t> video_frames_sent { 0 };
    std::atomic<std::uint64_t> video_frames_received { 0 };
    std::atomic<std::uint64_t> last_video_frame_at_ms { 0 };
    std::atomic<bool> exiting { false };
    std::atomic<bool> discovery_active { false };
    std::atomic<bool> remote_pointer_seen { false };
    // Numbers snapshots in the order of the states they show; taken under the state mutex.
    std::atomic<std::uint64_t> snapshot_sequence { 0 };
    SnapshotEmitter snapshot_emitter;

    // Owned work, stopped by shutdown().
    CoreTasks tasks;
    async::StopFlag exit_requested;
    // Starts the program thread "velmora-<role>" owned by the core.
    Result<void> start_thread(std::string_view role, std::function<void()> body);

private:
    std::atomic<std::shared_ptr<const RoutingView>> m_routing_view;
    RankedGuarded<std::vector<async::ProgramThread>, LockRank::CoreThreads> m_threads;
    std::atomic<bool> m_shut_down { false };
};

enum class EchoKind : std::size_t { Moves = 0, Buttons = 1, Wheel = 2, Keys = 3 };

} // namespace velmora::core
