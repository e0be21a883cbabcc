#pragma once
// Input sharing on this desktop's X server, as the desktop program and the headless node both
// run it: the input service with its X11 backends, and the capture started on it.

#include "core/app_core.hpp"
#include "input/capture/input_capture.hpp"
#include "input/input_service.hpp"
#include "network/lan_wiring.hpp"

#include <memory>

namespace velmora::app {

// The service, also installed as the handler of the real-time input that links bring in. None
// (with a warning) when the server lacks what hooking or injection needs; the program then runs
// without input sharing. Before the network starts.
std::shared_ptr<input::InputService> make_desktop_input_service(const network::LanWiring& lan);

// Hooks, display watcher and forwarding on the core; started once permissions are complete.
input::RunningCapture start_desktop_input_capture(const std::shared_ptr<core::AppCore>& core,
    std::shared_ptr<input::InputService> input, const network::LanWiring& lan);

} // namespace velmora::app
