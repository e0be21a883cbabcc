#include "discovery/mdns_browser.hpp"

#include "base/log.hpp"
#include "discovery/mdns_names.hpp"
#include "discovery/mdns_txt.hpp"

#include <algorithm>
#include <thread>

namespace velmora::discovery {

namespace {

std::string sighting_address_list(const std::vector<boost::asio::ip::address>& addresses)
{
    std::string text = "[";
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (i > 0) text += ", ";
        text += addresses[i].to_string();
    }
    return text + "]";
}

void on_resolved(MdnsBrowserHost& host, const platform::MdnsResolved& service, const MonotonicClock& clock)
{
    Result<LanSighting> sighting
        = parse_resolved_service(service, host.network_interfaces().list(), clock.now());
    if (!sighting) {
        VELMORA_DEBUG(log_targets::discovery,
            "ignored incomplete discovery response for {} with addresses {}: {}", service.full_name,
            sighting_address_list(service.addresses), sighting.error());
        return;
    }
    VELMORA_DEBUG(log_targets::discovery, "discovered {} at {}:{} (UDP {})", sighting->identity.name,
        sighting->address.to_string(), sighting->tcp_port, sighting->udp_port);
    host.mdns_state().with([&](std::optional<MdnsState>& state) {
        if (state) state->resolved_services[service.full_name] = sighting->identity.id;
    });
    host.observe_lan_peer(std::move(*sighting));
}

void on_removed(MdnsBrowserHost& host, const platform::MdnsRemoved& removed)
{
    std::optional<std::string> device_id = host.mdns_state().with([&](std::optional<MdnsState>& state) {
        std::optional<std::string> id;
        if (!state) return id;
        auto found = state->resolved_services.find(removed.full_name);
        if (found == state->resolved_services.end()) return id;
        id = std::move(found->second);
        state->resolved_services.erase(found);
        return id;
    });
    // The table keeps the computer until it is pruned: heartbeats may still reach it.
    if (!device_id) return;
    VELMORA_DEBUG(
        log_targets::discovery, "discovery service removed for {}; retaining heartbeat endpoint", *device_id);
    host.observe_withdrawal(*device_id);
}

} // namespace

void run_mdns_browser(MdnsBrowserHostHandle handle, std::shared_ptr<platform::MdnsDaemon> daemon,
    std::shared_ptr<platform::MdnsEventReceiver> receiver, MdnsBrowserConfig config,
    const MonotonicClock& clock)
{
    const std::string type(lan_service_type);
    MonotonicClock::time_point last_browse = clock.now();
    for (;;) {
        std::shared_ptr<MdnsBrowserHost> host = handle();
        if (!host || host->exiting()) return;

        // Asleep until an event, the renewal or the exit: nothing else is due meanwhile.
        const auto until_renewal = config.renew_every - (clock.now() - last_browse);
        const auto wait = std::clamp<MonotonicClock::duration>(
            until_renewal, MonotonicClock::duration::zero(), config.receive_wait);
        platform::MdnsEventReceiver::Next next = receiver->next(wait);
        if (auto* event = std::get_if<platform::MdnsEvent>(&next)) {
            if (auto* resolved = std::get_if<platform::MdnsResolved>(event))
                on_resolved(*host, *resolved, clock);
            else if (auto* removed = std::get_if<platform::MdnsRemoved>(event))
                on_removed(*host, *removed);
        } else if (std::holds_alternative<platform::MdnsEventReceiver::Closed>(next)) {
            std::this_thread::sleep_for(config.closed_pause);
        }

        if (clock.now() - last_browse >= config.renew_every) {
            if (Result<void> stopped = daemon->stop_browse(type); !stopped) {
                VELMORA_DEBUG(
                    log_targets::discovery, "could not refresh the discovery query: {}", stopped.error());
            } else if (auto renewed = daemon->browse(type); !renewed) {
                VELMORA_DEBUG(
                    log_targets::discovery, "could not restart the discovery query: {}", renewed.error());
            } else {
                receiver = std::move(*renewed);
                last_browse = clock.now();
            }
        }
    }
}

Result<async::ProgramThread> start_mdns_browser(MdnsBrowserHostHandle host,
    std::shared_ptr<platform::MdnsDaemon> daemon, std::shared_ptr<platform::MdnsEventReceiver> receiver,
    MdnsBrowserConfig config, const MonotonicClock& clock)
{
    return async::ProgramThread::start("mdns",
        [host = std::move(host), daemon = std::move(daemon), receiver = std::move(receiver), config,
            &clock]() mutable {
            run_mdns_browser(std::move(host), std::move(daemon), std::move(receiver), config, clock);
        });
}

} // namespace velmora::discovery
