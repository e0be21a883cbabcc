#pragma once
// Physical pixels on every monitor for the calling thread while the scope lives, whatever the
// process declared: the low-level hooks report physical positions, so every reading of the
// desktop that is compared with them must be physical too.

#include <windows.h>

namespace velmora::platform::win32 {

class PhysicalPixelsScope {
public:
    PhysicalPixelsScope()
        : m_previous(SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
    {
    }
    ~PhysicalPixelsScope()
    {
        if (m_previous != nullptr) SetThreadDpiAwarenessContext(m_previous);
    }
    PhysicalPixelsScope(const PhysicalPixelsScope&) = delete;
    PhysicalPixelsScope& operator=(const PhysicalPixelsScope&) = delete;

private:
    DPI_AWARENESS_CONTEXT m_previous;
};

} // namespace velmora::platform::win32
