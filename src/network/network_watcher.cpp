#include "network/network_watcher.hpp"

#include "base/async/timeout.hpp"
#include "base/async/timer.hpp"
#include "base/log.hpp"
#include "core/app_core.hpp"
#include "core/lan_peers.hpp"

#include <algorithm>

namespace velmora::network {

namespace {

bool counts_as_loopback(const boost::asio::ip::address& address)
{
    return address.is_loopback();
}

bool is_ipv4_link_local(const boost::asio::ip::address_v4& address)
{
    const auto bytes = address.to_bytes();
    return bytes[0] == 169 && bytes[1] == 254;
}

template <typename Duration> Duration not_negative(Duration elapsed)
{
    return std::max(elapsed, Duration::zero());
}

} // namespace

std::optional<AddressSet> current_interface_addresses(const platform::NetworkInterfaces& interfaces)
{
    auto listed = interfaces.list();
    if (!listed) return std::nullopt;
    AddressSet addresses;
    for (const auto& entry : *listed)
        if (!counts_as_loopback(entry.address)) addresses.insert(entry.address);
    return addresses;
}

bool lost_ipv4_address(const AddressSet& before, const AddressSet& after)
{
    return std::any_of(before.begin(), before.end(), [&](const boost::asio::ip::address& address) {
        if (!address.is_v4()) return false;
        const auto v4 = address.to_v4();
        return !v4.is_loopback() && !is_ipv4_link_local(v4) && !after.contains(address);
    });
}

NetworkWatch::NetworkWatch(NetworkWatcherConfig config, AddressLister list,
    std::chrono::system_clock::time_point wall_now, std::chrono::steady_clock::time_point monotonic_now)
    : m_config(config)
    , m_list(std::move(list))
    , m_last_wall(wall_now)
    , m_last_monotonic(monotonic_now)
    , m_addresses(m_list().value_or(AddressSet {}))
    , m_next_check(monotonic_now + config.address_check_period)
{
}

WatchFinding NetworkWatch::pass(
    std::chrono::system_clock::time_point wall_now, std::chrono::steady_clock::time_point monotonic_now)
{
    // A clock that went backwards gives no gap: only a jump forward or a long pause is a resume.
    const auto wall_elapsed = not_negative(wall_now - m_last_wall);
    const auto monotonic_elapsed = not_negative(monotonic_now - m_last_monotonic);
    m_last_wall = wall_now;
    m_last_monotonic = monotonic_now;
    if (wall_elapsed > m_config.resume_gap || monotonic_elapsed > m_config.resume_gap) {
        // The set stored now is what the next check compares with; a resume is never also a
        // change in the same pass.
        if (auto listed = m_list()) m_addresses = std::move(*listed);
        m_next_check = monotonic_now + m_config.address_check_period;
        return WatchResumed {};
    }
    if (monotonic_now < m_next_check) return std::monostate {};
    m_next_check = monotonic_now + m_config.address_check_period;
    auto listed = m_list();
    if (!listed || *listed == m_addresses) return std::monostate {};
    const bool lost = lost_ipv4_address(m_addresses, *listed);
    m_addresses = std::move(*listed);
    return WatchAddressesChanged { lost, std::make_shared<const AddressSet>(m_addresses) };
}

namespace {

struct NetworkPathChange {
    bool changed = false; // false: a resume from sleep
    bool lost = false;
};

// Drops what may no longer hold after the change: the LAN upgrade back-offs always; after a
// resume held remote input, every real-time link and the LAN contact times; after a lost
// address the LAN real-time links and the contact times. Then wakes the LAN presence probe.
void refresh_network_paths(core::AppCore& core, const NetworkContext& context, NetworkPathChange change)
{
    core.presence().clear_every_lan_backoff();
    if (!change.changed) {
        if (context.input_release) context.input_release->release_remote_held_input();
        context.realtime_slots->clear();
        core::expire_lan_contacts(core);
    } else if (change.lost) {
        context.realtime_slots->close_lan_links();
        core::expire_lan_contacts(core);
    }
    core.lifecycle().network_changed().notify();
}

} // namespace

async::Task<void> watch_network_changes(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, core::RelayRequestSender requests,
    NetworkWatcherServices services)
{
    using Clock = async::TimerClock;
    WallClockReader wall = services.wall_clock
        ? std::move(services.wall_clock)
        : WallClockReader([] { return std::chrono::system_clock::now(); });
    auto interfaces = services.interfaces;
    NetworkWatch watch(
        services.config, [interfaces] { return current_interface_addresses(*interfaces); }, wall(),
        Clock::now());
    for (;;) {
        co_await async::sleep_for(services.config.pass_interval);
        if (core->is_exiting()) co_return;
        const auto now = Clock::now();
        const auto finding = watch.pass(wall(), now);
        core::NetworkEventRequest event;
        event.at = now;
        if (std::holds_alternative<WatchResumed>(finding)) {
            VELMORA_INFO(log_targets::network, "this computer resumed from sleep; refreshing network paths");
            refresh_network_paths(*core, *context, NetworkPathChange { false, false });
        } else if (const auto* changed = std::get_if<WatchAddressesChanged>(&finding)) {
            VELMORA_INFO(log_targets::network, "network interfaces changed; refreshing network paths");
            VELMORA_DEBUG(log_targets::network, "network addresses changed (lost: {})", changed->lost);
            refresh_network_paths(*core, *context, NetworkPathChange { true, changed->lost });
            event.changed = true;
            event.lost = changed->lost;
            event.addresses = changed->addresses;
        } else {
            continue;
        }
        // The paths were refreshed first, so the session loop reacts to a reset LAN state.
        if (!requests.try_send(std::move(event))) co_return;
    }
}

} // namespace velmora::network
