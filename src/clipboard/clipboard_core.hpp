#pragma once
// What the clipboard needs of the core. The core implements it; tests use a fake.
//
// Lock order: clipboard_apply_lock() before the mutex of last_clipboard_fingerprint(). Each
// accessor copies what it needs and returns; none waits for the network.

#include "core/ranked_lock.hpp"
#include "model/input/screen_edge.hpp"
#include "model/payload/events.hpp"
#include "model/settings.hpp"
#include "protocol/wire/presence_messages.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velmora::clipboard {

// The echo guard's two locks, ranked as the core ranks them.
using ClipboardApplyLock = core::RankedMutex<core::LockRank::ClipboardApply>;
using ClipboardFingerprint
    = core::RankedGuarded<std::optional<std::string>, core::LockRank::ClipboardFingerprint>;

class ClipboardCore {
public:
    virtual ~ClipboardCore() = default;

    // The settings with sharing forced paused while the system permissions are incomplete.
    virtual model::AppSettings effective_settings() const = 0;
    virtual bool has_group() const = 0;
    virtual std::string own_device_id() const = 0;

    // The echo guard: held by an apply for the whole write; the watcher only tries it.
    virtual ClipboardApplyLock& clipboard_apply_lock() = 0;
    // The fingerprint of what this computer last sent or wrote.
    virtual ClipboardFingerprint& last_clipboard_fingerprint() = 0;

    // Logs the notice, shows it as the last error and emits a snapshot.
    virtual void set_last_error(std::string text) = 0;
    // Starts the delivery of a new local bundle to the other members; does not wait for it.
    virtual void spawn_clipboard_delivery(protocol::ClipboardBundle bundle, std::string fingerprint) = 0;

    // The name of the group member with that id, read under the state lock; nullopt without a
    // group or such a member.
    virtual std::optional<std::string> group_member_name(std::string_view device_id) const = 0;
    virtual model::ScreenEdge edge_toward_device(std::string_view device_id) const = 0;
    virtual void request_clipboard_pulse(model::ClipboardPulseEvent event) = 0;
    virtual void emit_snapshot() = 0;
};

} // namespace velmora::clipboard
