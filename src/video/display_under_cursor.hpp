#pragma once

#include "platform/screen_capture.hpp"

namespace velmora::video {

// The display that holds the pointer; else the primary one, else the first.
Result<platform::CaptureDisplay> display_under_cursor(platform::ScreenCapture& capture);

} // namespace velmora::video
