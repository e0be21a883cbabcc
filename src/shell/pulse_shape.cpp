#include "shell/pulse_shape.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::shell {
namespace {

using platform::PhysicalRect;
using platform::PhysicalSize;

enum class Side { Left, Right, Top, Bottom };

std::vector<Side> sides_of(model::ScreenEdge edge)
{
    using model::ScreenEdge;
    switch (edge) {
    case ScreenEdge::Left:
        return { Side::Left };
    case ScreenEdge::Right:
        return { Side::Right };
    case ScreenEdge::Top:
        return { Side::Top };
    case ScreenEdge::Bottom:
        return { Side::Bottom };
    case ScreenEdge::TopLeft:
        return { Side::Top, Side::Left };
    case ScreenEdge::TopRight:
        return { Side::Top, Side::Right };
    case ScreenEdge::BottomLeft:
        return { Side::Bottom, Side::Left };
    case ScreenEdge::BottomRight:
        return { Side::Bottom, Side::Right };
    }
    return {};
}

bool is_corner(model::ScreenEdge edge)
{
    return sides_of(edge).size() == 2;
}

PhysicalRect band(Side side, PhysicalSize area, int thickness)
{
    thickness = std::min(thickness, side == Side::Left || side == Side::Right ? area.width : area.height);
    switch (side) {
    case Side::Left:
        return { 0, 0, thickness, area.height };
    case Side::Right:
        return { area.width - thickness, 0, thickness, area.height };
    case Side::Top:
        return { 0, 0, area.width, thickness };
    case Side::Bottom:
        return { 0, area.height - thickness, area.width, thickness };
    }
    return {};
}

// A quarter disc centred on the corner, as rows each as wide as the disc at the row's edge
// nearer the centre, so the rows cover it.
void add_corner_disc(
    std::vector<PhysicalRect>& shape, model::ScreenEdge edge, PhysicalSize area, int radius, int row)
{
    const auto sides = sides_of(edge);
    const bool top = sides[0] == Side::Top;
    const bool left = sides[1] == Side::Left;
    row = std::max(1, row);
    for (int from = 0; from < radius; from += row) {
        const int height = std::min(row, radius - from);
        const double reach
            = std::sqrt(static_cast<double>(radius) * radius - static_cast<double>(from) * from);
        const int width = std::min(area.width, static_cast<int>(std::ceil(reach)));
        const int y = top ? from : area.height - from - height;
        if (y < 0 || y + height > area.height || width <= 0) break;
        shape.push_back({ left ? 0 : area.width - width, y, width, height });
    }
}

} // namespace

std::vector<PhysicalRect> pulse_shape(
    PulseKind kind, model::ScreenEdge edge, PhysicalSize area, int scale, const PulseShapeSizes& sizes)
{
    scale = std::max(1, scale);
    std::vector<PhysicalRect> shape;
    if (area.width <= 0 || area.height <= 0) return shape;
    if (kind == PulseKind::Connection) {
        for (const Side side : sides_of(edge))
            shape.push_back(band(side, area, sizes.connection_band * scale));
        return shape;
    }
    if (is_corner(edge))
        add_corner_disc(shape, edge, area, sizes.clipboard_corner_radius * scale, sizes.disc_row * scale);
    else
        shape.push_back(band(sides_of(edge)[0], area, sizes.clipboard_band * scale));
    const int width = std::min(area.width, sizes.notice_width * scale);
    const int height = std::min(area.height, sizes.notice_height * scale);
    const int bottom = std::max(height, area.height - sizes.notice_bottom_gap * scale);
    shape.push_back({ (area.width - width) / 2, bottom - height, width, height });
    return shape;
}

} // namespace velmora::shell
