#include "win32/win32_dpi_scope.hpp"

namespace velmora::win32 {

PhysicalPixelsScope::PhysicalPixelsScope()
    : m_previous(SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
{
}

PhysicalPixelsScope::~PhysicalPixelsScope()
{
    if (m_previous != nullptr) SetThreadDpiAwarenessContext(m_previous);
}

} // namespace velmora::win32
