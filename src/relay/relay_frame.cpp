#include "relay/relay_frame.hpp"

#include "relay/relay_constants.hpp"

#include <algorithm>

namespace velmora::relay {

namespace {

constexpr std::size_t session_id_offset = 2;
constexpr std::size_t sequence_offset = 18;
constexpr std::size_t stream_id_offset = 2;

std::uint64_t read_u64(std::span<const std::uint8_t> bytes)
{
    std::uint64_t value = 0;
    for (std::uint8_t byte : bytes.first(8))
        value = value << 8 | byte;
    return value;
}

UuidBytes read_uuid(std::span<const std::uint8_t> bytes)
{
    UuidBytes id {};
    std::copy_n(bytes.begin(), uuid_size, id.begin());
    return id;
}

} // namespace

Result<RelayFrame> parse_relay_frame(std::span<const std::uint8_t> message)
{
    if (message.size() < frame_min_size || message.size() > frame_max_size)
        return fail("encrypted relay frame length is invalid");
    if (message[0] != frame_version || message[1] != frame_flags)
        return fail("encrypted relay frame version or flags are invalid");
    RelayFrame frame;
    frame.session_id = read_uuid(message.subspan(session_id_offset));
    frame.sequence = read_u64(message.subspan(sequence_offset));
    if (frame.sequence == 0) return fail("encrypted relay frame sequence cannot be zero");
    frame.payload = message.subspan(frame_header_size);
    return frame;
}

Result<std::vector<std::uint8_t>> build_relay_frame(
    const UuidBytes& session_id, std::uint64_t sequence, std::span<const std::uint8_t> payload)
{
    if (sequence == 0 || payload.empty() || payload.size() > frame_max_payload)
        return fail("encrypted relay frame is invalid");
    std::vector<std::uint8_t> frame;
    frame.reserve(frame_header_size + payload.size());
    frame.push_back(frame_version);
    frame.push_back(frame_flags);
    frame.insert(frame.end(), session_id.begin(), session_id.end());
    for (int shift = 56; shift >= 0; shift -= 8)
        frame.push_back(static_cast<std::uint8_t>(sequence >> shift));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

Result<StreamFrameRead> read_stream_frame(std::span<const std::uint8_t> payload)
{
    if (payload.size() < stream_header_size || payload[0] != stream_frame_format)
        return fail("encrypted relay stream frame is invalid");
    std::uint8_t kind = payload[1];
    if (kind < static_cast<std::uint8_t>(StreamFrameKind::Open)
        || kind > static_cast<std::uint8_t>(StreamFrameKind::Window))
        return StreamFrameRead { IgnoredStreamFrame { "ignored an unknown encrypted relay stream frame" } };
    StreamFrame frame;
    frame.kind = static_cast<StreamFrameKind>(kind);
    frame.stream_id = read_uuid(payload.subspan(stream_id_offset));
    frame.body = payload.subspan(stream_header_size);
    if (frame.kind == StreamFrameKind::Window) {
        if (frame.body.size() != window_body_size)
            return StreamFrameRead { IgnoredStreamFrame { "ignored an invalid encrypted relay window" } };
        for (std::uint8_t byte : frame.body)
            frame.window_increment = frame.window_increment << 8 | byte;
    }
    return StreamFrameRead { frame };
}

std::vector<std::uint8_t> build_stream_frame(
    StreamFrameKind kind, const UuidBytes& stream_id, std::span<const std::uint8_t> body)
{
    std::vector<std::uint8_t> frame;
    frame.reserve(stream_header_size + body.size());
    frame.push_back(stream_frame_format);
    frame.push_back(static_cast<std::uint8_t>(kind));
    frame.insert(frame.end(), stream_id.begin(), stream_id.end());
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

std::vector<std::uint8_t> build_window_frame(const UuidBytes& stream_id, std::uint32_t increment)
{
    std::array<std::uint8_t, window_body_size> body {
        static_cast<std::uint8_t>(increment >> 24),
        static_cast<std::uint8_t>(increment >> 16),
        static_cast<std::uint8_t>(increment >> 8),
        static_cast<std::uint8_t>(increment),
    };
    return build_stream_frame(StreamFrameKind::Window, stream_id, body);
}

} // namespace velmora::relay
