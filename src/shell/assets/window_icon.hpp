#pragma once
// The icon every window of the program shows in the window manager's frame and task switcher.

#include <string_view>

namespace velmora::shell {

// A PNG file's bytes.
std::string_view window_icon_png();

} // namespace velmora::shell
