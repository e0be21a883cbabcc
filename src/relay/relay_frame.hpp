#pragma once
// Relay frames (one per Binary message, one per session) and the stream frames they carry
// (one per stream inside a session). All integers big-endian.
//
//   relay frame:  version 2 | flags 0 | session id (16) | sequence u64, never 0 | payload (1..262,118)
//   stream frame: format 1  | kind    | stream id (16)  | body

#include "base/error.hpp"
#include "base/uuid.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora::relay {

struct RelayFrame {
    UuidBytes session_id {};
    std::uint64_t sequence = 0;
    std::span<const std::uint8_t> payload; // refers to the parsed bytes
};

Result<RelayFrame> parse_relay_frame(std::span<const std::uint8_t> message);
Result<std::vector<std::uint8_t>> build_relay_frame(
    const UuidBytes& session_id, std::uint64_t sequence, std::span<const std::uint8_t> payload);

enum class StreamFrameKind : std::uint8_t { Open = 1, Data = 2, Close = 3, Window = 4 };

struct StreamFrame {
    StreamFrameKind kind = StreamFrameKind::Open;
    UuidBytes stream_id {};
    std::span<const std::uint8_t> body; // may be empty for every kind
    std::uint32_t window_increment = 0; // Window only
};

// A well-formed frame that is dropped all the same; `reason` is its debug line.
struct IgnoredStreamFrame {
    std::string_view reason;
};

using StreamFrameRead = std::variant<StreamFrame, IgnoredStreamFrame>;

// An error only for a payload too short or of another format; an unknown kind or a Window body
// of the wrong size is ignored.
Result<StreamFrameRead> read_stream_frame(std::span<const std::uint8_t> payload);

// format 1, the kind, the stream id and the body.
std::vector<std::uint8_t> build_stream_frame(
    StreamFrameKind kind, const UuidBytes& stream_id, std::span<const std::uint8_t> body);
std::vector<std::uint8_t> build_window_frame(const UuidBytes& stream_id, std::uint32_t increment);

} // namespace velmora::relay
