#include "input/displays/monitor_displays.hpp"

#include "base/log.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fmt/format.h>

namespace velmora::input {
namespace {

// Edges closer than this belong to one column (or row): monitors rarely line up exactly.
constexpr std::int64_t edge_group_gap = 32;
// A monitor starting this close past an edge still counts as beyond it.
constexpr std::int64_t edge_slack = 2;

bool blank(std::string_view text)
{
    return std::ranges::all_of(text, [](unsigned char c) { return std::isspace(c) != 0; });
}

struct Candidate {
    const platform::MonitorInfo* monitor;
    std::string name;
    std::int64_t x, y, right, bottom;
};

// The number of edge groups at or before `limit`; a group starts at an edge 32 pixels or more
// past the first edge of the group before.
std::int32_t groups_up_to(const std::vector<std::int64_t>& sorted_edges, std::int64_t limit)
{
    std::int32_t groups = 0;
    std::int64_t group_start = 0;
    for (std::int64_t edge : sorted_edges) {
        if (edge > limit) break;
        if (groups == 0 || edge - group_start >= edge_group_gap) {
            ++groups;
            group_start = edge;
        }
    }
    return groups;
}

} // namespace

std::vector<model::DisplayInfo> displays_from_monitors(const std::vector<platform::MonitorInfo>& monitors)
{
    std::vector<Candidate> candidates;
    for (std::size_t place = 0; place < monitors.size(); ++place) {
        const auto& monitor = monitors[place];
        if (monitor.rect.width == 0 || monitor.rect.height == 0) continue;
        std::string name = blank(monitor.name) ? fmt::format("Display {}", place + 1) : monitor.name;
        // 64 bits: a right edge of a monitor near INT32_MAX must not wrap.
        const std::int64_t x = monitor.rect.left, y = monitor.rect.top;
        candidates.push_back(
            { &monitor, std::move(name), x, y, x + monitor.rect.width, y + monitor.rect.height });
    }
    std::ranges::stable_sort(candidates, [](const Candidate& a, const Candidate& b) {
        if (a.monitor->primary != b.monitor->primary) return a.monitor->primary;
        if (a.y != b.y) return a.y < b.y;
        return a.x < b.x;
    });
    std::vector<Candidate> kept;
    for (auto& candidate : candidates) {
        const bool duplicate = std::ranges::any_of(
            kept, [&](const Candidate& other) { return other.monitor->rect == candidate.monitor->rect; });
        if (!duplicate) kept.push_back(std::move(candidate));
    }
    if (kept.empty()) return { model::fallback_display() };

    std::vector<std::int64_t> rights, bottoms;
    for (const auto& candidate : kept) {
        rights.push_back(candidate.right);
        bottoms.push_back(candidate.bottom);
    }
    std::ranges::sort(rights);
    std::ranges::sort(bottoms);
    auto primary = std::ranges::find_if(kept, [](const Candidate& c) { return c.monitor->primary; });
    if (primary == kept.end()) primary = kept.begin();
    const std::int32_t primary_column = groups_up_to(rights, primary->x + edge_slack);
    const std::int32_t primary_row = groups_up_to(bottoms, primary->y + edge_slack);

    std::vector<model::DisplayInfo> displays;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        model::DisplayInfo display;
        display.id = it->monitor->id;
        display.name = it->name;
        display.offsetX = groups_up_to(rights, it->x + edge_slack) - primary_column;
        display.offsetY = groups_up_to(bottoms, it->y + edge_slack) - primary_row;
        display.width = it->monitor->rect.width;
        display.height = it->monitor->rect.height;
        display.primary = it == primary;
        displays.push_back(std::move(display));
    }
    return displays;
}

std::vector<model::DisplayInfo> MonitorDisplays::list_local_displays() const
{
    auto monitors = m_monitors.monitors();
    if (!monitors) {
        VELMORA_DEBUG(log_targets::input, "the monitors could not be listed: {}", monitors.error());
        return { model::fallback_display() };
    }
    return displays_from_monitors(*monitors);
}

} // namespace velmora::input
