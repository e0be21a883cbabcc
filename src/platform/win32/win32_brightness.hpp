#pragma once
// Brightness on Windows: DDC/CI through the monitor configuration API for the monitors that
// offer it, then WMI's brightness classes for a built-in panel.

#include "base/error.hpp"
#include "platform/brightness_control.hpp"

#include <memory>
#include <optional>
#include <string>
#include <windows.h>

namespace velmora::platform::win32 {

std::unique_ptr<BrightnessControl> make_win32_brightness();

// Whether one step reached at least one of the physical monitors behind `monitor` over DDC/CI.
// A monitor without brightness control, or one that does not answer, is skipped.
bool step_monitor_over_ddc(HMONITOR monitor, bool up);

// The device path of the built-in panel that shows `monitor` (none when Windows gives no path);
// an error when the monitor is not a built-in panel or the display topology cannot be read.
Result<std::optional<std::string>> built_in_panel_path(HMONITOR monitor);

// One step of the built-in panel through WMI ("ROOT\WMI"), chosen by its device path.
Result<void> step_panel_over_wmi(const std::optional<std::string>& device_path, bool up);

} // namespace velmora::platform::win32
