#pragma once
// The network watcher: notices a resume from sleep (a gap between two passes of more than a few
// seconds, on the wall or the monotonic clock) and a change of this computer's IP addresses,
// refreshes the LAN paths at once and tells the relay session loop, which then ends or tests
// its connection.

#include "base/async/task.hpp"
#include "core/app_core_fwd.hpp"
#include "core/relay_requests.hpp"
#include "network/network_context.hpp"
#include "platform/network_interfaces.hpp"

#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <variant>

namespace velmora::network {

using namespace std::chrono_literals;

struct NetworkWatcherConfig {
    std::chrono::milliseconds pass_interval = 1s;
    std::chrono::milliseconds address_check_period = 2s;
    // A gap strictly longer than this between two passes is a resume.
    std::chrono::milliseconds resume_gap = 6s;
};

using WallClockReader = std::function<std::chrono::system_clock::time_point()>;
using AddressSet = std::set<boost::asio::ip::address>;

struct NetworkWatcherServices {
    std::shared_ptr<const platform::NetworkInterfaces> interfaces;
    WallClockReader wall_clock; // the system clock when empty
    NetworkWatcherConfig config;
};

// Every address of every interface except the loopback ones (127/8, ::1); link-local ones stay.
// Nothing when the listing fails.
std::optional<AddressSet> current_interface_addresses(const platform::NetworkInterfaces& interfaces);

// True when an IPv4 address of `before` that is neither loopback nor link-local (169.254/16)
// is missing from `after`. IPv6 addresses never count.
bool lost_ipv4_address(const AddressSet& before, const AddressSet& after);

// What one pass saw.
struct WatchResumed { };
struct WatchAddressesChanged {
    bool lost = false;
    std::shared_ptr<const AddressSet> addresses;
};
using WatchFinding = std::variant<std::monostate, WatchResumed, WatchAddressesChanged>;

// The watcher's clocks and stored addresses, advanced one pass at a time.
class NetworkWatch {
public:
    using AddressLister = std::function<std::optional<AddressSet>()>;

    NetworkWatch(NetworkWatcherConfig config, AddressLister list,
        std::chrono::system_clock::time_point wall_now, std::chrono::steady_clock::time_point monotonic_now);

    WatchFinding pass(
        std::chrono::system_clock::time_point wall_now, std::chrono::steady_clock::time_point monotonic_now);

private:
    NetworkWatcherConfig m_config;
    AddressLister m_list;
    std::chrono::system_clock::time_point m_last_wall;
    std::chrono::steady_clock::time_point m_last_monotonic;
    AddressSet m_addresses;
    std::chrono::steady_clock::time_point m_next_check;
};

// Runs until the program exits or the relay request channel has no receiver.
// On a change it drops the context's real-time links that may no longer hold and, after a
// resume, releases what remote senders held down here.
async::Task<void> watch_network_changes(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, core::RelayRequestSender requests,
    NetworkWatcherServices services);

} // namespace velmora::network
