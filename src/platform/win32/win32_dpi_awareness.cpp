#include "platform/win32/win32_screen.hpp"
#include "platform/win32/win32_text.hpp"

namespace velmora::platform::win32 {

Result<void> declare_per_monitor_dpi_awareness()
{
    if (SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return {};
    // Declared already (by the manifest or an earlier call): fine when it is the same.
    const DWORD error = GetLastError();
    if (AreDpiAwarenessContextsEqual(
            GetThreadDpiAwarenessContext(), DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
        return {};
    SetLastError(error);
    return fail(last_win32_error("the process could not be declared aware of each monitor's scale"));
}

} // namespace velmora::platform::win32
