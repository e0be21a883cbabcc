#pragma once
#include <string_view>

namespace velmora {
inline constexpr std::string_view product_name = "Velmora";
inline constexpr std::string_view product_version = "0.1.30";
inline constexpr std::string_view product_identifier = "com.velmora.desktop";
} // namespace velmora
