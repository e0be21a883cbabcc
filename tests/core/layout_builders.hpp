#pragma once
// Short ways to write layouts in test tables.

#include "model/group_records.hpp"

#include <string>
#include <vector>

namespace velmora::testing {

inline model::DisplayInfo display(std::int32_t offset_x, std::int32_t offset_y, bool primary = false,
    std::uint32_t width = 1920, std::uint32_t height = 1080)
{
    return model::DisplayInfo { "display-" + std::to_string(offset_x) + "-" + std::to_string(offset_y),
        "Monitor", offset_x, offset_y, width, height, primary };
}

inline model::LayoutNode node(std::string id, double x, double y, double width = 1, double height = 1,
    std::vector<model::DisplayInfo> displays = { display(0, 0, true) })
{
    return model::LayoutNode { std::move(id), x, y, width, height, std::move(displays) };
}

inline model::GroupMember member(std::string id)
{
    return model::GroupMember { .id = id, .name = "Computer " + id, .publicKey = "key-" + id };
}

} // namespace velmora::testing
