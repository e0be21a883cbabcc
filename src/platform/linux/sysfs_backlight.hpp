#pragma once
// Brightness of a built-in panel through the kernel's backlight class (brightness and
// max_brightness files). External monitors have no such control here.

#include "platform/brightness_control.hpp"

#include <filesystem>
#include <memory>

namespace velmora::platform {

// Whether a monitor of this name is a built-in panel (eDP, LVDS, DSI outputs).
bool is_built_in_panel(std::string_view monitor_name);

// `root` is the backlight class folder; tests point it at a folder of their own.
std::unique_ptr<BrightnessControl> make_sysfs_backlight(std::filesystem::path root = "/sys/class/backlight");

} // namespace velmora::platform
