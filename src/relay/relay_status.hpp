#pragma once
// The relay status the snapshot shows, which status each phase of the worker sets, and the cell
// that stores it and says when it changed.

#include "base/error.hpp"
#include "relay/relay_backoff.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::relay {

enum class RelayStatus : std::uint8_t { Disabled = 0, Connecting = 1, Connected = 2, Error = 3 };

// "disabled", "connecting", "connected", "error".
std::string_view relay_status_name(RelayStatus status);

struct RelayStatusValue {
    RelayStatus status = RelayStatus::Disabled;
    std::optional<std::string> text; // only with Error

    bool operator==(const RelayStatusValue&) const = default;
};

// After an attempt or session ended: "error" with the back-off's sentence (else the end
// reason's text) when the back-off says so, otherwise "connecting".
RelayStatusValue status_after_end(const RelayBackoff& backoff, const RelayEndReason& reason);

// The URL or the group credentials failed: "error" with the whole chain of causes.
RelayStatusValue status_for_setup_error(const Error& error);

// The stored status. set() tells the caller whether to emit a snapshot, which it builds after
// the lock is released.
class RelayStatusCell {
public:
    // True when the value differs from the stored one (code, text, or a text on one side only).
    bool set(RelayStatusValue value);
    RelayStatusValue get() const;

private:
    mutable std::mutex m_mutex;
    RelayStatusValue m_value;
};

} // namespace velmora::relay
