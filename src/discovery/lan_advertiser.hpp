#pragma once
// Registering this computer's mDNS instance: a blocking job, started at discovery start and on
// every refresh. Each advertisement replaces the instance (unregister the old full name, then
// register the new one), so a rename withdraws the old name.

#include "discovery/lan_sighting.hpp"
#include "discovery/mdns_state.hpp"
#include "platform/mdns_daemon.hpp"
#include "platform/network_interfaces.hpp"

#include <chrono>
#include <string>

namespace velmora::discovery {

// The notice of a failed advertisement starts so; it goes once the instance is established.
inline constexpr std::string_view advertisement_failed_prefix = "Local discovery advertisement failed: ";

// Where failures the user must see go (the snapshot's last error).
class LastErrorSink {
public:
    virtual ~LastErrorSink() = default;
    virtual void set_last_error(std::string text) = 0;
};

struct LanAdvertiserConfig {
    // How long the unregister of the old instance is waited for, under the state lock.
    std::chrono::milliseconds unregister_wait { 2000 };
};

// The service description of `facts` with the given addresses.
platform::MdnsServiceDescription lan_service_description(
    const LocalServiceFacts& facts, std::vector<boost::asio::ip::address> addresses);

// `facts` were gathered by the caller before; the state lock is taken only for the daemon
// calls. Does nothing when the state is absent. Every failure ends in `errors`.
void advertise_lan_service(const LocalServiceFacts& facts, const platform::NetworkInterfaces& interfaces,
    MdnsStateSlot& state, LastErrorSink& errors, LanAdvertiserConfig config = {});

} // namespace velmora::discovery
