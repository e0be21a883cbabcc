#pragma once
// The identity of one sending process's real-time stream: 16 random bytes drawn when its core
// starts, so a restarted sender brings a new session.

#include <array>
#include <cstdint>

namespace velmora::model {

inline constexpr std::size_t session_id_size = 16;
using SessionId = std::array<std::uint8_t, session_id_size>;

} // namespace velmora::model
