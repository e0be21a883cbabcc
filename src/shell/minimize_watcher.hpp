#pragma once
// Hides "main" when the user minimises it: a pass every 75 ms on the shared runtime, each pass
// posted to the main thread, until "main" is gone or the watcher is dropped.

#include "platform/main_loop.hpp"

#include <chrono>
#include <functional>
#include <memory>

namespace velmora::shell {

class MinimizeWatcher {
public:
    // Runs on the main thread; false ends the watcher.
    using Check = std::function<bool()>;
    virtual ~MinimizeWatcher() = default;
};

inline constexpr std::chrono::milliseconds minimize_poll_interval { 75 };

std::unique_ptr<MinimizeWatcher> start_minimize_watcher(platform::MainLoop& loop,
    MinimizeWatcher::Check check, std::chrono::milliseconds interval = minimize_poll_interval);

} // namespace velmora::shell
