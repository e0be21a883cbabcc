#pragma once
// Physical pixels on every monitor for the calling thread while the scope lives, whatever the
// process declared: the low-level hooks report physical positions, so every reading of the
// desktop that is compared with them must be physical too.

#include <windows.h>

namespace velmora::win32 {

class PhysicalPixelsScope {
public:
    PhysicalPixelsScope();
    ~PhysicalPixelsScope();
    PhysicalPixelsScope(const PhysicalPixelsScope&) = delete;
    PhysicalPixelsScope& operator=(const PhysicalPixelsScope&) = delete;

private:
    DPI_AWARENESS_CONTEXT m_previous;
};

} // namespace velmora::win32
