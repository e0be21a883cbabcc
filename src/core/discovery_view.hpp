#pragma once
// What discovery reads of the core and tells it. Built over the core's weak handle before the
// core exists, so it never prolongs the core's life: each call finds the core or does nothing
// (a read answers as for an exiting core).

#include "base/async/task.hpp"
#include "base/clock.hpp"
#include "base/error.hpp"
#include "core/core_handle.hpp"
#include "core/lan_peer.hpp"
#include "core/local_service_facts.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::core {

class DiscoveryView {
public:
    virtual ~DiscoveryView() = default;

    // True once the core exits, and when there is no core.
    virtual bool exiting() const = 0;
    // Identity, group and settings copied under one hold of the state mutex; empty facts
    // without a core.
    virtual LocalServiceFacts local_service() const = 0;
    // A beacon or an mDNS record saw `peer`.
    virtual void observe_lan_peer(LanPeer peer) = 0;
    // `device_id` withdrew its advertisement: a member's departure is checked.
    virtual void observe_withdrawal(std::string_view device_id) = 0;
    // The snapshot's notice.
    virtual void set_last_error(std::string text) = 0;
    // Removes the notice when it begins with `prefix`; true when it did.
    virtual bool clear_last_error_with_prefix(std::string_view prefix) = 0;
    // The snapshot shows discovery running from now on.
    virtual void mark_discovery_active() = 0;

    // Work owned by the core, stopped by its shutdown; each fails (posts nothing) without a
    // core.
    virtual void post(std::function<void()> work) = 0;
    virtual Result<void> start_thread(std::string_view role, std::function<void()> body) = 0;
    virtual bool spawn(std::function<async::Task<void>()> factory, std::string_view name) = 0;
    // The thread that ages the LAN peer table out.
    virtual Result<void> start_peer_prune() = 0;
    // The core's clock; it outlives the core. Null without a core.
    virtual const MonotonicClock* clock() const = 0;
};

// Over the core that `core` holds (or will hold).
std::shared_ptr<DiscoveryView> make_discovery_view(std::shared_ptr<const CoreHandle> core);

} // namespace velmora::core
