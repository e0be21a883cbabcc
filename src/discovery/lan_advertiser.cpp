#include "discovery/lan_advertiser.hpp"

#include "base/log.hpp"
#include "discovery/mdns_names.hpp"
#include "discovery/mdns_txt.hpp"
#include "discovery/service_addresses.hpp"

namespace velmora::discovery {

platform::MdnsServiceDescription lan_service_description(
    const LocalServiceFacts& facts, std::vector<boost::asio::ip::address> addresses)
{
    platform::MdnsServiceDescription description;
    description.type = std::string(lan_service_type);
    description.instance_name = lan_instance_name(facts.identity);
    description.host_name = lan_host_name(facts.identity);
    description.addresses = std::move(addresses);
    description.port = facts.tcp_port;
    description.txt = build_lan_txt(facts);
    return description;
}

void advertise_lan_service(const LocalServiceFacts& facts, const platform::NetworkInterfaces& interfaces,
    MdnsStateSlot& state, LastErrorSink& errors, LanAdvertiserConfig config)
{
    Result<std::vector<platform::InterfaceAddress>> listed = interfaces.list();
    if (!listed) {
        errors.set_last_error("Local network addresses could not be read: " + listed.error().chain_text());
        return;
    }
    std::vector<boost::asio::ip::address> addresses = collect_local_addresses(*listed);
    if (addresses.empty()) {
        errors.set_last_error("No usable local network address is available");
        return;
    }
    platform::MdnsServiceDescription description = lan_service_description(facts, std::move(addresses));
    if (Result<void> checked = platform::check_service_description(description); !checked) {
        errors.set_last_error(std::string(advertisement_failed_prefix) + checked.error().chain_text());
        return;
    }

    Result<void> registered {};
    {
        auto guard = state.lock();
        if (!guard->has_value()) return;
        MdnsState& mdns = **guard;
        if (mdns.registered_name) {
            std::string old_name = std::exchange(mdns.registered_name, std::nullopt).value();
            platform::MdnsAnswer answer = mdns.daemon->unregister(old_name);
            // The answer itself does not matter, nor whether it comes.
            if (answer.wait_for(config.unregister_wait) != std::future_status::ready)
                VELMORA_DEBUG(log_targets::discovery, "no answer to unregistering {}", old_name);
        }
        // Kept even when the register fails: the daemon may still carry it out later.
        mdns.registered_name = description.full_name();
        registered = mdns.daemon->register_service(description);
    }
    // Reported with the lock released: the error sink emits a snapshot.
    if (!registered)
        errors.set_last_error(std::string(advertisement_failed_prefix) + registered.error().chain_text());
}

} // namespace velmora::discovery
