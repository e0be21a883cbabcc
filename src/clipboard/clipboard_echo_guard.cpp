#include "clipboard/clipboard_echo_guard.hpp"

#include "core/app_core.hpp"

namespace velmora::clipboard {

ClipboardEchoGuard& clipboard_echo_guard(core::AppCore& core)
{
    return core.subsystems().slot<ClipboardEchoGuard>([] { return std::make_shared<ClipboardEchoGuard>(); });
}

} // namespace velmora::clipboard
