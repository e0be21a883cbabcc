#pragma once
// The network's part of a process start, for tests that run links without the rest: the start
// mark, the accept loop and (unless told otherwise) the relay's tasks, then the first snapshot.
// No presence, discovery, network watcher or permission monitor.

#include "base/async/checked_io.hpp"
#include "core/app_core.hpp"
#include "core/snapshot.hpp"
#include "network/incoming_links.hpp"
#include "network/network_context.hpp"
#include "network/network_start_state.hpp"

#include <memory>

namespace velmora::testing {

enum class RelayTasks { Start, Skip };

inline void start_network_links(const std::shared_ptr<core::AppCore>& core,
    const std::shared_ptr<const network::NetworkContext>& context, network::NetworkStartState& state,
    async::TcpAcceptor listener, RelayTasks relay = RelayTasks::Start)
{
    state.mark_started();
    core->tasks().spawn(network::run_secure_listener(core, context, std::move(listener)), "secure listener");
    if (relay == RelayTasks::Start) network::start_relay_part(core, context);
    core::emit_snapshot(*core);
}

} // namespace velmora::testing
