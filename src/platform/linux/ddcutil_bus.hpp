#pragma once
// The DDC bus through libddcutil (the 1.x library, "libddcutil.so.4"). The library is loaded
// on first use, on the thread that uses the bus, so a machine without it, or without any DDC
// bus, starts as usual; probing the buses can take seconds and happens then too. Every
// exchange with a monitor is bounded by the library's retry limits set from `limits`.

#include "platform/ddc_bus.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace velmora::platform {

std::unique_ptr<DdcBus> make_ddcutil_bus(DdcBusLimits limits = {});

// The connector ("DP-1") whose DDC channel is the I2C bus of this number, from the kernel's
// DRM folder (`drm_root`: /sys/class/drm); none when no connector owns it.
std::optional<std::string> drm_connector_of_i2c_bus(const std::filesystem::path& drm_root, int bus_number);

} // namespace velmora::platform
