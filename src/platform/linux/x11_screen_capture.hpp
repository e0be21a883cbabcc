#pragma once
// Screen capture on X11: the monitors from XRandR, the pointer from XQueryPointer, pictures
// through shared memory (XShmGetImage) or, where that is unavailable, XGetImage.

#include "platform/screen_capture.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace velmora::platform {

struct X11CaptureConfig {
    std::string display_name; // empty: DISPLAY
    bool use_shared_memory = true;
    // The recorder's pace; well inside the quarter-second promise of ScreenRecorder.
    std::chrono::milliseconds recorder_interval { 33 };
};

Result<std::unique_ptr<ScreenCapture>> make_x11_screen_capture(X11CaptureConfig config = {});

} // namespace velmora::platform
