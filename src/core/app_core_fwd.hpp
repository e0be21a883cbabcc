#pragma once
// The core's name alone, for headers that only pass the core along (by reference or handle);
// their sources include core/app_core.hpp or the part they use.

namespace velmora::core {
class AppCore;
} // namespace velmora::core
