#include "discovery/discovery_lifecycle.hpp"

#include "base/log.hpp"
#include "core/lan_peers.hpp"
#include "core/status_texts.hpp"
#include "discovery/core_discovery_host.hpp"
#include "discovery/lan_advertiser.hpp"
#include "discovery/mdns_names.hpp"

#include <boost/asio/post.hpp>
#include <exception>

namespace velmora::discovery {

namespace {

bool discovery_running(core::AppCore& core)
{
    return mdns_state(core).with([](const std::optional<MdnsState>& state) { return state.has_value(); });
}

void advertise_now(const std::shared_ptr<core::AppCore>& core, const DiscoveryServices& services)
{
    // After the stop nothing is registered and nothing is reported.
    if (!discovery_running(*core)) return;
    CoreDiscoveryHost host(core, services.interfaces);
    advertise_lan_service(
        host.local_service(), *services.interfaces, mdns_state(*core), host, services.config.advertiser);
}

MdnsBrowserHostHandle browser_host_handle(
    std::weak_ptr<core::AppCore> weak, std::shared_ptr<const platform::NetworkInterfaces> interfaces)
{
    return
        [weak = std::move(weak), interfaces = std::move(interfaces)]() -> std::shared_ptr<MdnsBrowserHost> {
            std::shared_ptr<core::AppCore> core = weak.lock();
            if (!core) return nullptr;
            return std::make_shared<CoreDiscoveryHost>(std::move(core), interfaces);
        };
}

} // namespace

Result<void> start_discovery(
    const std::shared_ptr<core::AppCore>& core, std::shared_ptr<const DiscoveryServices> services)
{
    Result<std::shared_ptr<platform::MdnsDaemon>> daemon = services->make_daemon();
    if (!daemon) return fail(Error::wrap(discovery_start_failed_text, std::move(daemon.error())));
    // A registration that failed while the system's daemon was away succeeds once it is back:
    // then the failure's notice goes. Handed to the runtime, off the daemon's thread and locks.
    (*daemon)->on_established([weak = std::weak_ptr<core::AppCore>(core),
                                  executor = core->tasks().executor()](const std::string& name) {
        boost::asio::post(executor, [weak, name] {
            auto alive = weak.lock();
            if (!alive) return;
            // The failure was logged as a warning; its end is worth a line too.
            if (core::clear_last_error_with_prefix(*alive, advertisement_failed_prefix))
                VELMORA_INFO(log_targets::discovery,
                    "local discovery advertisement established after a failure: {}", name);
            else
                VELMORA_DEBUG(log_targets::discovery, "local discovery advertisement established: {}", name);
        });
    });
    auto receiver = (*daemon)->browse(lan_service_type);
    if (!receiver) return fail(Error::wrap(discovery_browse_failed_text, std::move(receiver.error())));

    mdns_state(*core).with([&](std::optional<MdnsState>& state) {
        state = MdnsState { *daemon, *receiver, std::nullopt, {} };
    });
    refresh_discovery(core, services);
    core->counters().discovery_active.store(true, std::memory_order_release);

    const MonotonicClock& clock = core->services().clock;
    VELMORA_TRY(core->start_thread("mdns",
        [handle = browser_host_handle(core, services->interfaces), daemon = *daemon, receiver = *receiver,
            config = services->config.browser, &clock]() mutable {
            run_mdns_browser(std::move(handle), std::move(daemon), std::move(receiver), config, clock);
        }));

    if (services->beacon == BeaconMode::On) {
        auto host = std::make_shared<CoreDiscoveryHost>(core, services->interfaces);
        core->tasks().spawn(
            [host, services, &clock]() {
                return run_lan_beacon(
                    *host, *services->interfaces, services->config.beacon, check_device_identity, clock);
            },
            "lan beacon");
    }
    VELMORA_TRY(core::start_peer_prune(core));
    return {};
}

void refresh_discovery(
    const std::shared_ptr<core::AppCore>& core, std::shared_ptr<const DiscoveryServices> services)
{
    // Before the start there is nothing to advertise; the start advertises itself.
    if (!discovery_running(*core)) return;
    boost::asio::post(services->blocking, [core, services] {
        try {
            advertise_now(core, *services);
        } catch (const std::exception& error) {
            VELMORA_WARN(log_targets::discovery, "the LAN advertisement ended abnormally: {}", error.what());
        }
    });
}

void stop_discovery(core::AppCore& core)
{
    auto guard = mdns_state(core).lock();
    if (!guard->has_value()) return;
    MdnsState state = std::move(**guard);
    guard->reset();
    // Neither answer is waited for, so the exit is not held up by the daemon.
    if (state.registered_name) (void)state.daemon->unregister(*state.registered_name);
    (void)state.daemon->shutdown();
}

} // namespace velmora::discovery
