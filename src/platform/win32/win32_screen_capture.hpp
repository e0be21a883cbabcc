#pragma once
// Screen capture through GDI: the monitors from EnumDisplayMonitors, the pointer from
// GetCursorPos, pictures by BitBlt from the screen into a device-independent bitmap section.

#include "platform/screen_capture.hpp"

#include <chrono>
#include <memory>

namespace velmora::platform {

struct Win32CaptureConfig {
    // The recorder's pace; well inside the quarter-second promise of ScreenRecorder.
    std::chrono::milliseconds recorder_interval { 33 };
};

// Fails when the screen's device context cannot be had (no interactive desktop).
Result<std::unique_ptr<ScreenCapture>> make_win32_screen_capture(Win32CaptureConfig config = {});

} // namespace velmora::platform
