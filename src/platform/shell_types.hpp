#pragma once
// Geometry and decisions shared by the parts of the desktop shell's host.

#include "model/geometry.hpp"

#include <optional>

namespace velmora::platform {

struct LogicalSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct PhysicalSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

// A monitor as windows are placed on it (screen_geometry.hpp has the input side's view).
struct HostMonitor {
    PhysicalRect full;
    PhysicalRect work_area;
    int scale_factor = 1;
    bool primary = false;
    friend bool operator==(const HostMonitor&, const HostMonitor&) = default;
};

enum class CloseDecision { Allow, Refuse };

} // namespace velmora::platform
