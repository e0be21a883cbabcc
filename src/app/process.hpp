#pragma once
// One Velmora process wired from a bundle of backends: the core's ports (network with
// discovery, clipboard, video, input, relay, the given shell), the core started on the
// backends' files and displays, then the network and input capture when the program says so.
// The desktop program and the headless node are both built from it.

#include "app/backends.hpp"
#include "app/service_start.hpp"
#include "base/async/checked_io.hpp"
#include "base/async/runtime.hpp"
#include "base/error.hpp"
#include "core/app_core.hpp"
#include "core/link_handlers.hpp"
#include "input/capture/input_capture.hpp"
#include "input/input_service.hpp"
#include "network/network.hpp"
#include "network/network_context.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace velmora::discovery {
class Discovery;
} // namespace velmora::discovery

namespace velmora::app {

// Lets base's threads take their OS names and raised priorities as they start. Call it first
// at start-up, before the runtime makes its threads.
void install_thread_hooks();

struct ProcessChoices {
    std::shared_ptr<core::ShellPort> shell;
    std::shared_ptr<core::ProcessFlags> flags;
    // Off for a process in a namespace where nothing may be broadcast.
    bool discovery = true;
    std::optional<std::uint16_t> beacon_port;
    // The relay client; without it the relay stays off.
    bool relay = true;
    // Handlers of what links bring in, instead of the core's own; input sharing, when it runs,
    // installs its handlers over them.
    std::shared_ptr<core::LinkMessageHandlers> link_handlers;
};

class Process {
public:
    // Wires the ports and starts the core on `runtime`, which outlives the process.
    static Result<std::unique_ptr<Process>> start(
        async::Runtime& runtime, Backends backends, ProcessChoices choices);

    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    const std::shared_ptr<core::AppCore>& core() const { return m_core; }
    bool first_start() const { return m_first_start; }
    const Backends& backends() const { return m_backends; }
    const std::shared_ptr<network::NetworkContext>& network_context() const { return m_network->context(); }

    // Once: the network marked started, then the accept loop, the relay's tasks, the relay
    // presence loop, discovery, the permission monitor (when given) and the first snapshot.
    [[nodiscard]] Result<void> start_network(FallibleCoreStarter start_permission_monitor = {});

    // Hooks, display watcher and forwarding; none when this desktop has no input sharing.
    std::optional<input::RunningCapture> start_input_capture();

    // Ends the core's work and closes the listener when the network never took it. Idempotent.
    void shutdown();

private:
    explicit Process(Backends backends);

    Backends m_backends;
    std::shared_ptr<discovery::Discovery> m_discovery;
    std::shared_ptr<network::Presence> m_presence;
    // The links, their context and the start state; the core tells it who leaves.
    std::shared_ptr<network::Network> m_network;
    std::shared_ptr<input::InputService> m_input;
    std::shared_ptr<core::AppCore> m_core;
    // Until start_network hands it to the accept loop.
    std::optional<async::TcpAcceptor> m_listener;
    bool m_first_start = false;
    bool m_shut_down = false;
};

} // namespace velmora::app
