#pragma once
// The script every page gets before its own: the bridge object the front end looks for.

#include <string>
#include <string_view>

namespace velmora::platform::gtk {

// The name of the script message handler the bridge posts calls to.
inline constexpr const char* bridge_handler_name = "velmora";
inline constexpr const char* probe_handler_name = "velmoraProbe";

// The body of the function the host calls to deliver an event; `name` and `payload` (JSON text)
// are its arguments, never part of the text.
inline constexpr const char* dispatch_function_body = "return window.__VELMORA_DISPATCH__(name, payload);";

// The bridge for a page shown in the window `label`. It sends `key` with every call, and only
// the top frame gets the script: WebKit does not say which frame posted a message, so a call
// without the page's key came from a frame the bridge was not given to.
std::string bridge_script(std::string_view label, std::string_view key);

} // namespace velmora::platform::gtk
