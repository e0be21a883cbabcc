#pragma once
// What every backend on this system shares: files, the data directory's lock, the host name,
// the state file's secrets and the mDNS daemon.

#include "app/backends.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmora::app {

// A bundle holding only those; the backend adds its displays, clipboard, screen and input.
Backends system_backends(std::string name, const BackendOptions& options);

using ScreenCaptureFactory = std::function<Result<std::unique_ptr<platform::ScreenCapture>>()>;
using InputPartsFactory = std::function<std::optional<input::InputServiceParts>()>;

// A real desktop's bundle: the above with this computer's monitors and clipboard, the screen
// `make_screen` opens (or why there is none) and the input parts `input_parts` makes. Declines
// when the monitors cannot be listed.
Result<Backends> desktop_backends(std::string name, const BackendOptions& options,
    ScreenCaptureFactory make_screen, InputPartsFactory input_parts);

} // namespace velmora::app
