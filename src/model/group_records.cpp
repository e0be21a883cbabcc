#include "model/group_records.hpp"

namespace velmora::model {

DisplayInfo fallback_display()
{
    return DisplayInfo { "display-1", "Main display", 0, 0, 1920, 1080, true };
}

bool display_lists_equal(const std::vector<DisplayInfo>& left, const std::vector<DisplayInfo>& right)
{
    return left == right;
}

} // namespace velmora::model
