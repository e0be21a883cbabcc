#pragma once
// Whether the relay is wanted at all. The caller copies the inputs out of the core (policy, hold
// deadline, group secret) and passes them in, so the rule stays a pure function.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora::relay {

struct RelayWantedInputs {
    bool exiting = false;
    bool fallback_enabled = false; // the group's Internet policy
    std::optional<std::chrono::steady_clock::time_point> hold_until; // the relay hold deadline
    std::chrono::steady_clock::time_point now {};
    std::optional<std::string> group_secret; // the group's secret text; none without a group
};

enum class RelayWanted : std::uint8_t {
    Exiting, // the worker stops
    NotAllowed, // fallback off and no hold running
    NoGroup, // no group, or a secret that is not URL-safe base64
    Wanted,
};

// The first rule that fails decides, in the order of the enum.
RelayWanted relay_wanted(const RelayWantedInputs& inputs);

} // namespace velmora::relay
