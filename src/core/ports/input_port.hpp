#pragma once
// What the core asks of input sharing.

#include "core/remote_input_release.hpp"
#include "model/group_records.hpp"
#include "model/input/screen_edge.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace velmora::core {

// The releases of remote senders' keys come from RemoteInputRelease.
class InputPort : public RemoteInputRelease {
public:
    // Makes the local cursor visible again (exit path, input returning).
    virtual void show_cursor() = 0;
    // This computer's monitors now, never empty. Until input sharing is wired: the fallback
    // display alone.
    virtual std::vector<model::DisplayInfo> list_local_displays() const
    {
        return { model::fallback_display() };
    }
    // The edge of `from_id`'s screen through which the routing graph first steps toward
    // `to_id`; none without a way. Pure and lock-free, so callers may hold the state lock.
    // Until input sharing is wired: none.
    virtual std::optional<model::ScreenEdge> first_hop_toward(
        const std::vector<model::LayoutNode>& /*layout*/, std::string_view /*from_id*/,
        std::string_view /*to_id*/) const
    {
        return std::nullopt;
    }
};

} // namespace velmora::core
