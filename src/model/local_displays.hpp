#pragma once
// This computer's monitors, as the platform reports them.

#include "model/group_records.hpp"

#include <vector>

namespace velmora::model {

class LocalDisplays {
public:
    virtual ~LocalDisplays() = default;
    // Never empty: a system that reports no monitor gives the fallback display.
    virtual std::vector<DisplayInfo> list_local_displays() const = 0;
};

} // namespace velmora::model
