#pragma once
// The hook layer on an X server: raw XInput2 events to observe, a grab of keyboard and pointer
// to swallow, XTest to inject.

#include "base/error.hpp"
#include "evtap/hook_backend.hpp"

#include <memory>
#include <string_view>

namespace velmora::evtap::x11 {

// Declines (an error) when no X server answers at `display_name` (empty: $DISPLAY) or it lacks
// XTest. The hooks check XInput2 when they start.
Result<std::unique_ptr<HookBackend>> make_x11_hook_backend(std::string_view display_name = {});

} // namespace velmora::evtap::x11
