#include "evtap/hook_error.hpp"

#include <array>
#include <string_view>

namespace velmora::evtap {

std::string debug_text(const HookError& error)
{
    constexpr std::array<std::string_view, 8> names { "EventTapError", "LoopSourceError",
        "MissingDisplayError", "KeyboardError", "KeyHookError", "MouseHookError", "SimulateError",
        "IoError" };
    const std::string_view name = names[static_cast<std::size_t>(error.kind)];
    switch (error.kind) {
    case HookErrorKind::KeyHookError:
    case HookErrorKind::MouseHookError:
        return fmt::format("{}({})", name, error.code);
    case HookErrorKind::IoError:
        return fmt::format("{}({})", name, error.io_text);
    default:
        return std::string(name);
    }
}

} // namespace velmora::evtap
