#pragma once
// What the relay client reads of the core and tells it. Built over the core's weak handle
// before the core exists, so it never prolongs the core's life: each call finds the core or
// does nothing, and a read then answers as for an exiting core without a group.

#include "base/async/task.hpp"
#include "base/clock.hpp"
#include "core/core_handle.hpp"
#include "core/core_tables.hpp"
#include "core/member_keys.hpp"
#include "core/relay_shared.hpp"
#include "model/payload/snapshot_parts.hpp"
#include "model/secret.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::core {

// The group's relay policy, copied under one hold of the state mutex.
struct RelayGroupPolicy {
    bool fallback_enabled = false;
    // The group's secret text: none without a group. The caller wipes it after use.
    std::optional<std::string> group_secret;
};

class RelayView {
public:
    virtual ~RelayView() = default;

    // True once the core exits, and when there is no core.
    virtual bool exiting() const = 0;
    virtual Instant now() const = 0;
    virtual RelayGroupPolicy group_policy() const = 0;
    // Until this instant control links may still use the relay after the fallback went off.
    virtual std::optional<Instant> relay_hold() const = 0;
    // The stored relayUrl setting.
    virtual std::string stored_relay_url() const = 0;
    // The group's secret text; empty without a group.
    virtual model::SecretText group_secret_text() const = 0;
    // This computer's public key text.
    virtual std::string own_public_key() const = 0;
    // One consistent pair (the state mutex, then the key's read lock inside it).
    virtual IdentityAndKey identity_and_static_key() const = 0;
    // The members the relay client announces (core_accessors.hpp: relay_peer_keys).
    virtual std::vector<RelayPeerKey> relay_peer_keys() const = 0;
    virtual bool is_lan_reachable(std::string_view device_id) const = 0;
    virtual std::uint64_t membership_generation() const = 0;
    virtual std::uint64_t random_u64() = 0;

    // The relay's state the core shows; null without a core.
    virtual std::shared_ptr<RelayShared> relay_shared() const = 0;
    // Sets the status shown and emits a snapshot when it changed.
    virtual void set_relay_status(model::RelayStatus status, std::optional<std::string> error) = 0;
    virtual void emit_snapshot() = 0;
    // LAN presence looks again at once.
    virtual void wake_lan_presence() = 0;
    // Runs `task` as the core's own (its shutdown cancels it); false without a core.
    virtual bool spawn(async::Task<void> task, std::string_view name) = 0;
};

// Over the core that `core` holds (or will hold).
std::shared_ptr<RelayView> make_relay_view(std::shared_ptr<const CoreHandle> core);

} // namespace velmora::core
