#pragma once
// The operating system of a computer, and this computer's own.

#include "model/record.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace velmora::model {

enum class Platform : std::uint8_t { Windows, Macos, Linux, Unknown };

template <> struct EnumDefinition<Platform> {
    static constexpr std::string_view name = "Platform";
    static constexpr std::array<std::string_view, 4> names { "windows", "macos", "linux", "unknown" };
};

// The platform this program was built for. It is not a fixed "windows": other computers map
// keys by the platform a computer names, so a Linux build that called itself Windows would have
// its keys translated wrongly.
constexpr Platform this_platform()
{
#if defined(_WIN32)
    return Platform::Windows;
#elif defined(__APPLE__)
    return Platform::Macos;
#elif defined(__linux__)
    return Platform::Linux;
#else
    return Platform::Unknown;
#endif
}

} // namespace velmora::model
