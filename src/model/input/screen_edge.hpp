#pragma once
// The side or corner of this computer's screen toward another computer in the layout.

#include "model/record.hpp"

#include <array>
#include <cstdint>
#include <fmt/format.h>
#include <string_view>

namespace velmora::model {

enum class ScreenEdge : std::uint8_t { Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };

// The names the front end receives.
template <> struct EnumDefinition<ScreenEdge> {
    static constexpr std::string_view name = "ScreenEdge";
    static constexpr std::array<std::string_view, 8> names { "left", "right", "top", "bottom", "top-left",
        "top-right", "bottom-left", "bottom-right" };
};

// Log lines name the variants differently from the front end.
constexpr std::string_view screen_edge_log_name(ScreenEdge edge)
{
    constexpr std::array<std::string_view, 8> names { "Left", "Right", "Top", "Bottom", "TopLeft", "TopRight",
        "BottomLeft", "BottomRight" };
    return names[static_cast<std::size_t>(edge)];
}

} // namespace velmora::model

template <> struct fmt::formatter<velmora::model::ScreenEdge> : fmt::formatter<std::string_view> {
    auto format(velmora::model::ScreenEdge edge, fmt::format_context& context) const
    {
        return fmt::formatter<std::string_view>::format(velmora::model::screen_edge_log_name(edge), context);
    }
};
