#pragma once
// This computer's displays as the group layout sees them: the system's monitors, sorted, with
// duplicates dropped, each placed in the display grid by its column and row relative to the
// primary.

#include "model/local_displays.hpp"
#include "platform/display_list.hpp"

#include <vector>

namespace velmora::input {

// Never empty: with no usable monitor it is the fallback display.
std::vector<model::DisplayInfo> displays_from_monitors(const std::vector<platform::MonitorInfo>& monitors);

// The system's monitor list behind the core's view of the displays. A list that cannot be read
// counts as no monitor.
class MonitorDisplays final : public model::LocalDisplays {
public:
    explicit MonitorDisplays(platform::DisplayList& monitors)
        : m_monitors(monitors)
    {
    }
    std::vector<model::DisplayInfo> list_local_displays() const override;

private:
    platform::DisplayList& m_monitors;
};

} // namespace velmora::input
