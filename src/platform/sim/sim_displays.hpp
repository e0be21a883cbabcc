#pragma once
// The simulated computer's monitors: a list of sizes laid out in one row from the primary
// (the first) to the right.

#include "base/error.hpp"
#include "model/local_displays.hpp"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::platform::sim {

struct DisplaySize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const DisplaySize&, const DisplaySize&) = default;
};

class SimDisplays final : public model::LocalDisplays {
public:
    // One 1920 by 1080 primary display.
    SimDisplays();
    explicit SimDisplays(std::vector<DisplaySize> sizes);

    std::vector<model::DisplayInfo> list_local_displays() const override;

private:
    std::vector<DisplaySize> m_sizes;
};

// "WxH[,WxH...]": each size positive, at most 65535 pixels a side.
Result<std::vector<DisplaySize>> parse_display_sizes(std::string_view text);

} // namespace velmora::platform::sim
