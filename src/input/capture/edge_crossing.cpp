#include "input/capture/edge_crossing.hpp"

#include "input/routing/routing_queries.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>

namespace velmora::input {

using model::ScreenEdge;

model::NormalPoint entry_position(ScreenEdge edge, double entry)
{
    switch (edge) {
    case ScreenEdge::Right:
        return { 0.015, entry };
    case ScreenEdge::Left:
        return { 0.985, entry };
    case ScreenEdge::Bottom:
        return { entry, 0.015 };
    default:
        return { entry, 0.985 };
    }
}

std::optional<EdgeHit> local_edge_hit(const model::DesktopRect& d, model::PixelPosition previous,
    model::PixelPosition next, model::NormalPoint position)
{
    if (next.x < previous.x && next.x <= d.left + 1) return EdgeHit { ScreenEdge::Left, position.y };
    if (next.x > previous.x && next.x >= d.left + d.width - 2)
        return EdgeHit { ScreenEdge::Right, position.y };
    if (next.y < previous.y && next.y <= d.top + 1) return EdgeHit { ScreenEdge::Top, position.x };
    if (next.y > previous.y && next.y >= d.top + d.height - 2)
        return EdgeHit { ScreenEdge::Bottom, position.x };
    return std::nullopt;
}

std::optional<NeighbourHit> neighbor_across_edge(const core::InputView& core,
    const core::PresenceView& presence, const core::RoutingView& view, std::string_view from, ScreenEdge edge,
    double along)
{
    if (!view.in_group) return std::nullopt;
    const RoutingEligibility eligible = [&](const model::LayoutNode& node) {
        if (node.deviceId == view.own_id) return true;
        const core::MemberState member = presence.member_state(node.deviceId);
        return !member.offline() && !core::sharing_counts_as_paused(member, core.permissions_complete());
    };
    // The published view is immutable, so its layout is keyed by identity; a view replaced since
    // the caller loaded it is asked about by its entries.
    const auto published = core.routing_view();
    auto crossing = published.get() == &view
        ? map_across_edge(PublishedLayout(published, &published->layout), from, edge, along, eligible)
        : map_across_edge(view.layout, from, edge, along, eligible);
    if (!crossing) return std::nullopt;
    return NeighbourHit { std::move(crossing->device_id), crossing->position };
}

std::optional<model::NormalRect> display_rect_at(
    const core::RoutingView& view, std::string_view device_id, model::NormalPoint point)
{
    const auto node = std::find_if(view.layout.begin(), view.layout.end(),
        [&](const model::LayoutNode& entry) { return entry.deviceId == device_id; });
    if (node == view.layout.end() || node->displays.empty()) return std::nullopt;
    const auto& displays = node->displays;

    // Columns by offsetX, rows by offsetY, each as wide or tall as its largest display.
    std::map<std::int64_t, double> columns, rows;
    for (const auto& display : displays) {
        auto& column = columns[display.offsetX];
        column = std::max(column, std::max(static_cast<double>(display.width), 1.0));
        auto& row = rows[display.offsetY];
        row = std::max(row, std::max(static_cast<double>(display.height), 1.0));
    }
    std::map<std::int64_t, double> column_start, row_start;
    double total_width = 0.0, total_height = 0.0;
    for (const auto& [offset, width] : columns) {
        column_start[offset] = total_width;
        total_width += width;
    }
    for (const auto& [offset, height] : rows) {
        row_start[offset] = total_height;
        total_height += height;
    }

    std::optional<model::NormalRect> nearest;
    double nearest_distance = std::numeric_limits<double>::infinity();
    for (const auto& display : displays) {
        const model::NormalRect rect { column_start[display.offsetX] / total_width,
            row_start[display.offsetY] / total_height,
            std::max(static_cast<double>(display.width), 1.0) / total_width,
            std::max(static_cast<double>(display.height), 1.0) / total_height };
        if (rect.left <= point.x && point.x < rect.left + rect.width && rect.top <= point.y
            && point.y < rect.top + rect.height)
            return rect;
        const double dx = std::max({ rect.left - point.x, 0.0, point.x - (rect.left + rect.width) });
        const double dy = std::max({ rect.top - point.y, 0.0, point.y - (rect.top + rect.height) });
        const double distance = dx * dx + dy * dy;
        if (distance < nearest_distance) {
            nearest_distance = distance;
            nearest = rect;
        }
    }
    return nearest;
}

} // namespace velmora::input
