#include "app/process.hpp"

#include "base/async/priority_raiser.hpp"
#include "base/async/program_thread.hpp"
#include "base/clock.hpp"
#include "base/environment.hpp"
#include "base/log.hpp"
#include "base/random.hpp"
#include "clipboard/clipboard_delivery.hpp"
#include "clipboard/core_clipboard_port.hpp"
#include "core/clipboard_view.hpp"
#include "core/discovery_view.hpp"
#include "core/ports/inert_ports.hpp"
#include "core/relay_view.hpp"
#include "core/start_core.hpp"
#include "core/video_leases.hpp"
#include "core/video_view.hpp"
#include "discovery/discovery.hpp"
#include "discovery/discovery_network_port.hpp"
#include "input/capture/hook_routing.hpp"
#include "input/forward/forward_input_task.hpp"
#include "model/state/data_directory.hpp"
#include "network/input_sending.hpp"
#include "network/link_network_port.hpp"
#include "network/member_video_link.hpp"
#include "network/network.hpp"
#include "network/presence_over_core.hpp"
#include "platform/desktop_paths.hpp"
#include "platform/network_interfaces.hpp"
#include "platform/thread_name.hpp"
#include "platform/thread_priority.hpp"
#include "relay/relay_peer_links.hpp"
#include "relay/relay_presence.hpp"
#include "relay/relay_tasks.hpp"
#include "video/core_video_port.hpp"

namespace velmora::app {

void install_thread_hooks()
{
    // The hook, real-time and injection threads run ahead of ordinary work where permitted.
    async::set_priority_raiser(platform::raise_thread_priority_of);
    // Threads go by their names in top and perf.
    async::set_os_thread_namer(platform::name_os_thread);
}

Process::Process(Backends backends)
    : m_backends(std::move(backends))
{
}

Process::~Process()
{
    shutdown();
}

Result<std::unique_ptr<Process>> Process::start(
    async::Runtime& runtime, Backends backends, ProcessChoices choices)
{
    std::unique_ptr<Process> process(new Process(std::move(backends)));
    Backends& parts = process->m_backends;
    process->m_network = std::make_shared<network::Network>(network::make_network_context());
    auto& context = process->m_network->context();
    if (choices.link_handlers) context->handlers = choices.link_handlers;
    // The ports and services below call the core back through it once start_core has made the
    // core.
    auto core_handle = std::make_shared<core::CoreHandle>();
    if (choices.discovery) {
        auto discovery = std::make_shared<discovery::DiscoveryServices>();
        if (parts.make_daemon) discovery->make_daemon = parts.make_daemon;
        discovery->interfaces = platform::make_system_network_interfaces();
        // Advertisements may wait for the daemon: never on a runtime worker.
        discovery->blocking = runtime.blocking_executor();
        if (choices.beacon_port) discovery->config.beacon.port = *choices.beacon_port;
        process->m_discovery
            = discovery::Discovery::create(core::make_discovery_view(core_handle), std::move(discovery));
    }
    auto discovery_port = std::make_shared<discovery::DiscoveryNetworkPort>(
        core::make_inert_network_port(), process->m_discovery);
    auto ports = core::inert_ports(std::move(choices.shell));
    // Heartbeats and departure checks, on the context's timings.
    process->m_presence
        = network::Presence::create(network::presence_services_over_core(core_handle, context));
    // Member and one-shot sends, fan-outs and broadcasts on real links once the network has
    // started; discovery through the discovery port.
    ports.network = std::make_shared<network::LinkNetworkPort>(core_handle, context,
        process->m_network->start_state(), std::move(discovery_port), process->m_presence);
    if (parts.input_parts) {
        if (auto input = parts.input_parts()) {
            input->leases.end_lease_on_input_return = core::end_lease_on_input_return;
            input->leases.end_lease_on_physical_input = core::end_lease_on_physical_input;
            input->leases.propose_remote_view = network::remote_view_proposer(context);
            process->m_input = std::make_shared<input::InputService>(core_handle, std::move(*input));
            // Without it every link ends at the first forwarded key or move it carries.
            context->handlers = std::make_shared<core::LinkMessageHandlers>(process->m_input);
            context->input_release = process->m_input;
            ports.input = process->m_input;
        }
    }
    // Without a capture the remote view answers every request with the capture's error.
    if (parts.screen) {
        ports.video = std::make_shared<video::CoreVideoPort>(core::make_video_view(core_handle),
            video::PreviewStreamServices { parts.screen, runtime.blocking_executor(), {} },
            network::member_video_link_opener(context));
    } else {
        VELMORA_WARN(log_targets::lib, "remote view of this screen is unavailable: {}",
            parts.screen_error ? *parts.screen_error : Error::from_text("no screen capture"));
    }
    ports.clipboard = std::make_shared<clipboard::CoreClipboardPort>(core::make_clipboard_view(core_handle),
        parts.clipboard, clipboard::clipboard_delivery_with_retries());
    // Idle until the group allows the relay; it starts with the network. The members it finds
    // online are its own; the core's presence reads them.
    std::shared_ptr<relay::RelayPresence> relay_presence;
    if (choices.relay) {
        relay_presence = std::make_shared<relay::RelayPresence>();
        ports.relay = relay::make_relay_client_port(
            { core::make_relay_view(core_handle), relay::relay_peer_links(ports.network), relay_presence });
    }

    const Environment& environment = process_environment();
    core::StartServices start { environment, platform::user_data_folders(environment), *parts.files,
        *parts.protector, *parts.host_name, *parts.locker, *parts.displays };
    core::CoreServices services { std::move(ports), std::move(choices.flags), real_monotonic_clock(),
        system_random(), runtime.executor(), core::CoreConfig {}, runtime.realtime_executor(),
        runtime.blocking_executor(), core_handle };
    services.relay_presence = std::move(relay_presence);
    services.membership = process->m_network;
    auto started = async::block_on(runtime.executor(), core::start_core(start, std::move(services)));
    if (!started) return fail(std::move(started.error()));
    process->m_core = std::move(started->core);
    process->m_first_start = started->first_start;
    process->m_listener.emplace(std::move(started->listener));
    return process;
}

Result<void> Process::start_network(FallibleCoreStarter start_permission_monitor)
{
    if (!m_core || !m_listener) return {};
    auto listener = std::move(*m_listener);
    m_listener.reset();
    // Empty relay starters: the relay's tasks start through the core's relay port, and the
    // presence cadences run on the process's presence.
    ServiceStart start { .context = m_network->context(),
        .state = m_network->start_state(),
        .presence = m_presence,
        .discovery = m_discovery,
        .start_permission_monitor = std::move(start_permission_monitor) };
    // Programs run on the real clocks, so they always watch addresses and resumes.
    start.watcher = network::NetworkWatcherServices { platform::make_system_network_interfaces(), {}, {} };
    return start_services(m_core, start, std::move(listener));
}

std::optional<input::RunningCapture> Process::start_input_capture()
{
    if (!m_core || !m_input) return std::nullopt;
    auto displays = m_backends.make_display_list ? m_backends.make_display_list() : nullptr;
    // The core's presence, held with the core.
    std::shared_ptr<const core::PresenceView> presence(m_core, &m_core->presence());
    auto forwarding
        = input::forwarding_starter(m_core, m_input, network::realtime_sender(m_network->context()));
    return input::start_input_capture(core::InputView(*m_core),
        input::CaptureServices { m_input, std::move(displays), std::move(presence), std::move(forwarding) });
}

void Process::shutdown()
{
    if (!m_core || m_shut_down) return;
    m_shut_down = true;
    m_core->shutdown();
    m_network->close_links();
    if (m_listener) {
        boost::system::error_code ignored;
        m_listener->close(ignored);
        m_listener.reset();
    }
}

} // namespace velmora::app
