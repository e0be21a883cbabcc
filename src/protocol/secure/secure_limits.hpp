#pragma once
// Sizes fixed by the secure frame and message format; both peers depend on them, so they are
// constants of the format rather than settings.

#include "protocol/secure/noise_crypto.hpp"

#include <cstddef>

namespace velmora::secure {

// A frame body is one Noise message, so it is bounded by the Noise limit.
inline constexpr std::size_t max_secure_frame_length = max_noise_message_length;
inline constexpr std::size_t secure_frame_header_length = 4;
// Data bytes per sent chunk: with the flag byte and the tag a chunk stays inside one Noise message.
inline constexpr std::size_t secure_chunk_data_length = 60'000;
inline constexpr std::size_t secure_chunk_flag_length = 1;
inline constexpr std::size_t max_secure_message_length = 64 * 1024 * 1024;

inline constexpr std::uint8_t last_chunk_flag = 1;
inline constexpr std::uint8_t more_chunks_flag = 0;

static_assert(max_secure_frame_length == 65'535);
static_assert(secure_chunk_flag_length + secure_chunk_data_length + aead_tag_length == 60'017);
static_assert(
    secure_chunk_flag_length + secure_chunk_data_length + aead_tag_length <= max_secure_frame_length);
static_assert(max_secure_message_length == 67'108'864);

} // namespace velmora::secure
