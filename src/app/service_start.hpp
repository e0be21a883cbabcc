#pragma once
// The order in which a process brings the services of its started core to life, once: the
// network marked started, the accept loop, the relay's tasks, the network watcher, presence,
// discovery, the permission monitor, then the first snapshot.

#include "base/async/checked_io.hpp"
#include "base/error.hpp"
#include "core/app_core_fwd.hpp"
#include "network/network_context.hpp"
#include "network/network_start_state.hpp"
#include "network/network_watcher.hpp"
#include "network/presence/presence.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace velmora::discovery {
class Discovery;
} // namespace velmora::discovery

namespace velmora::app {

using CoreStarter = std::function<void(const std::shared_ptr<core::AppCore>&)>;
using FallibleCoreStarter = std::function<Result<void>(const std::shared_ptr<core::AppCore>&)>;

// What the start is given. Starters left empty belong to subsystems not wired into this
// process; their step is skipped.
struct ServiceStart {
    std::shared_ptr<const network::NetworkContext> context;
    // Marked started first, for the core's network port on real links (built with it); null
    // when the core sends some other way.
    std::shared_ptr<network::NetworkStartState> state;
    // The relay's request channel and its three tasks (session acceptor, relay worker,
    // network-change watcher). Empty: the core's relay port starts them, with incoming relay
    // streams served as incoming links (network::start_relay_part), at most once per process.
    CoreStarter start_relay_tasks;
    // Empty: `presence`'s relay cadence here and its LAN cadence once discovery has started
    // (none without discovery); nothing without a presence.
    CoreStarter start_presence;
    std::shared_ptr<network::Presence> presence;
    // Null: discovery stays off, for a node in a namespace where nothing may be broadcast.
    std::shared_ptr<discovery::Discovery> discovery;
    FallibleCoreStarter start_permission_monitor;
    // The network watcher beside the relay's tasks. None: the addresses and resumes are not
    // watched.
    std::optional<network::NetworkWatcherServices> watcher;
};

// Returns once everything has been started; what started keeps running on its own and is
// stopped by the core's shutdown. Fails only when discovery or the permission monitor cannot
// start; what was started before stays running.
[[nodiscard]] Result<void> start_services(
    std::shared_ptr<core::AppCore> core, const ServiceStart& start, async::TcpAcceptor listener);

} // namespace velmora::app
