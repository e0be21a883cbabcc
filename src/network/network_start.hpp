#pragma once
// Bringing the peer network of a started core to life, once per process: the accept loop, the
// relay's tasks, presence, discovery, the permission monitor, then the first snapshot.

#include "base/async/checked_io.hpp"
#include "base/error.hpp"
#include "core/app_core.hpp"
#include "discovery/discovery.hpp"
#include "network/network_context.hpp"
#include "network/network_start_state.hpp"
#include "network/network_watcher.hpp"
#include "network/presence/presence.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <memory>

namespace velmora::network {

// The default context: the system's socket options and the core's own handlers.
std::shared_ptr<NetworkContext> make_network_context(NetworkConfig config = {});

using CoreStarter = std::function<void(const std::shared_ptr<core::AppCore>&)>;
using FallibleCoreStarter = std::function<Result<void>(const std::shared_ptr<core::AppCore>&)>;

// What the start is given. Starters left empty belong to subsystems not wired into this
// process; their step is skipped.
struct NetworkStart {
    std::shared_ptr<const NetworkContext> context;
    // Marked started first, for the core's network port on real links (built with it); null
    // when the core sends some other way (tests with port fakes).
    std::shared_ptr<NetworkStartState> state;
    // The relay's request channel and its three tasks (session acceptor, relay worker,
    // network-change watcher). Empty: the core's relay port starts them (start_relay_part),
    // at most once per process.
    CoreStarter start_relay_tasks;
    // Empty: `presence`'s relay cadence here and its LAN cadence once discovery has started
    // (none without discovery); nothing without a presence.
    CoreStarter start_presence;
    std::shared_ptr<Presence> presence;
    // Null: discovery stays off, for a node in a namespace where nothing may be broadcast.
    std::shared_ptr<discovery::Discovery> discovery;
    FallibleCoreStarter start_permission_monitor;
    // The network watcher beside the relay's tasks. None: the addresses and resumes are not
    // watched (tests on loopback, which move their clocks by far more than a pass).
    std::optional<NetworkWatcherServices> watcher;
};

// Marks `state` (when given) started first.
// Returns once everything has been started; what started keeps running on its own and is
// stopped by the core's shutdown. Fails only when discovery or the permission monitor cannot
// start; what was started before stays running.
[[nodiscard]] Result<void> start_network(
    std::shared_ptr<core::AppCore> core, const NetworkStart& start, async::TcpAcceptor listener);

// The relay's tasks through the core's relay port, with incoming relay streams served as
// incoming links. False when nothing was started (already running, or no relay client).
bool start_relay_part(std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context);

} // namespace velmora::network
