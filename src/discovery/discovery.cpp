#include "discovery/discovery.hpp"

#include "base/log.hpp"
#include "discovery/lan_advertiser.hpp"
#include "discovery/mdns_names.hpp"

#include <boost/asio/post.hpp>
#include <exception>

namespace velmora::discovery {

core::LanPeer lan_peer_from_sighting(LanSighting sighting)
{
    core::LanPeer peer;
    peer.id = std::move(sighting.identity.id);
    peer.name = std::move(sighting.identity.name);
    peer.public_key = std::move(sighting.identity.publicKey);
    peer.platform = sighting.identity.platform;
    peer.group_id = std::move(sighting.group_id);
    peer.group_name = std::move(sighting.group_name);
    peer.group_count = sighting.group_member_count;
    peer.address = core::LanAddress { sighting.address, sighting.tcp_port, sighting.udp_port };
    peer.paused = sighting.sharing_paused;
    peer.last_seen = sighting.seen_at;
    return peer;
}

std::shared_ptr<Discovery> Discovery::create(
    std::shared_ptr<core::DiscoveryView> core, std::shared_ptr<const DiscoveryServices> services)
{
    return std::shared_ptr<Discovery>(new Discovery(std::move(core), std::move(services)));
}

Discovery::Discovery(
    std::shared_ptr<core::DiscoveryView> core, std::shared_ptr<const DiscoveryServices> services)
    : m_core(std::move(core))
    , m_services(std::move(services))
{
}

Result<void> Discovery::start()
{
    const MonotonicClock* clock = m_core->clock();
    if (!clock) return fail(Error::wrap(discovery_start_failed_text, Error("discovery has no core")));
    Result<std::shared_ptr<platform::MdnsDaemon>> daemon = m_services->make_daemon();
    if (!daemon) return fail(Error::wrap(discovery_start_failed_text, std::move(daemon.error())));
    // A registration that failed while the system's daemon was away succeeds once it is back:
    // then the failure's notice goes. Handed to the runtime, off the daemon's thread and locks.
    (*daemon)->on_established([weak = weak_from_this()](const std::string& name) {
        auto alive = weak.lock();
        if (!alive) return;
        alive->m_core->post([weak, name] {
            auto discovery = weak.lock();
            if (!discovery) return;
            // The failure was logged as a warning; its end is worth a line too.
            if (discovery->m_core->clear_last_error_with_prefix(advertisement_failed_prefix))
                VELMORA_INFO(log_targets::discovery,
                    "local discovery advertisement established after a failure: {}", name);
            else
                VELMORA_DEBUG(log_targets::discovery, "local discovery advertisement established: {}", name);
        });
    });
    auto receiver = (*daemon)->browse(lan_service_type);
    if (!receiver) return fail(Error::wrap(discovery_browse_failed_text, std::move(receiver.error())));

    m_state.with([&](std::optional<MdnsState>& state) {
        state = MdnsState { *daemon, *receiver, std::nullopt, {} };
    });
    refresh();
    m_core->mark_discovery_active();

    // The browser holds discovery only during one pass.
    MdnsBrowserHostHandle host = [weak = weak_from_this()]() -> std::shared_ptr<MdnsBrowserHost> {
        auto discovery = weak.lock();
        if (!discovery) return nullptr;
        return std::shared_ptr<MdnsBrowserHost>(discovery, static_cast<MdnsBrowserHost*>(discovery.get()));
    };
    VELMORA_TRY(m_core->start_thread("mdns",
        [host = std::move(host), daemon = *daemon, receiver = *receiver, config = m_services->config.browser,
            clock]() mutable {
            run_mdns_browser(std::move(host), std::move(daemon), std::move(receiver), config, *clock);
        }));

    if (m_services->beacon == BeaconMode::On) {
        m_core->spawn(
            [self = shared_from_this(), clock]() {
                return run_lan_beacon(*self, *self->m_services->interfaces, self->m_services->config.beacon,
                    check_device_identity, *clock);
            },
            "lan beacon");
    }
    VELMORA_TRY(m_core->start_peer_prune());
    return {};
}

void Discovery::refresh()
{
    // Before the start there is nothing to advertise; the start advertises itself.
    if (!running()) return;
    boost::asio::post(m_services->blocking, [self = shared_from_this()] {
        try {
            self->advertise_now();
        } catch (const std::exception& error) {
            VELMORA_WARN(log_targets::discovery, "the LAN advertisement ended abnormally: {}", error.what());
        }
    });
}

void Discovery::stop()
{
    auto guard = m_state.lock();
    if (!guard->has_value()) return;
    MdnsState state = std::move(**guard);
    guard->reset();
    // Neither answer is waited for, so the exit is not held up by the daemon.
    if (state.registered_name) (void)state.daemon->unregister(*state.registered_name);
    (void)state.daemon->shutdown();
}

bool Discovery::running() const
{
    return m_state.with([](const std::optional<MdnsState>& state) { return state.has_value(); });
}

void Discovery::advertise_now()
{
    // After the stop nothing is registered and nothing is reported.
    if (!running()) return;
    advertise_lan_service(
        local_service(), *m_services->interfaces, m_state, *this, m_services->config.advertiser);
}

bool Discovery::exiting() const
{
    return m_core->exiting();
}

LocalServiceFacts Discovery::local_service() const
{
    return m_core->local_service();
}

void Discovery::observe_lan_peer(LanSighting sighting)
{
    m_core->observe_lan_peer(lan_peer_from_sighting(std::move(sighting)));
}

MdnsStateSlot& Discovery::mdns_state()
{
    return m_state;
}

const platform::NetworkInterfaces& Discovery::network_interfaces() const
{
    return *m_services->interfaces;
}

void Discovery::observe_withdrawal(std::string_view device_id)
{
    m_core->observe_withdrawal(device_id);
}

void Discovery::set_last_error(std::string text)
{
    m_core->set_last_error(std::move(text));
}

} // namespace velmora::discovery
