#pragma once
// The four small payloads the core pushes to the front end as events.

#include "model/input/screen_edge.hpp"
#include "model/realtime/datagram_payload.hpp"
#include "model/record.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::model {

inline constexpr std::string_view snapshot_event = "velmora://snapshot";
inline constexpr std::string_view clipboard_pulse_event = "velmora://clipboard-pulse";
inline constexpr std::string_view connection_pulse_event = "velmora://connection-pulse";
inline constexpr std::string_view video_frame_event = "velmora://video-frame";
inline constexpr std::string_view cursor_event = "velmora://cursor";

// Clipboard content from another member has just been applied.
struct ClipboardPulseEvent {
    std::string originDeviceId;
    std::string originName;
    ScreenEdge direction = ScreenEdge::Left; // the edge of this screen toward that member
    // Content types among "text/plain", "text/html", "text/rtf" and "image/png".
    std::vector<std::string> formats;
    friend bool operator==(const ClipboardPulseEvent&, const ClipboardPulseEvent&) = default;
};

// A member has just been seen on the local network or connected.
struct ConnectionPulseEvent {
    std::string peerDeviceId;
    std::string peerName;
    ScreenEdge direction = ScreenEdge::Left;
    friend bool operator==(const ConnectionPulseEvent&, const ConnectionPulseEvent&) = default;
};

// One preview frame for the remote-view window.
struct VideoFrameEvent {
    std::string leaseId;
    std::string targetDeviceId;
    std::uint64_t frameId = 0;
    std::uint64_t capturedAtMs = 0; // Unix-epoch milliseconds on the sending computer
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Standard base64 with padding, ready for a data URL.
    std::string jpegBase64;
    friend bool operator==(const VideoFrameEvent&, const VideoFrameEvent&) = default;
};

// Fills jpegBase64 from the JPEG bytes.
VideoFrameEvent make_video_frame_event(std::string leaseId, std::string targetDeviceId, std::uint64_t frameId,
    std::uint64_t capturedAtMs, std::uint32_t width, std::uint32_t height,
    std::span<const std::uint8_t> jpeg);

// Where the pointer is on the streamed display, as fractions of its size.
struct RemoteCursorEvent {
    std::string leaseId;
    double x = 0.0;
    double y = 0.0;
    bool visible = false;
    friend bool operator==(const RemoteCursorEvent&, const RemoteCursorEvent&) = default;
};

// The cursor of a real-time Cursor event, passed on unchanged.
inline RemoteCursorEvent remote_cursor_event(const Cursor& cursor)
{
    return RemoteCursorEvent { cursor.lease_id, cursor.x, cursor.y, cursor.visible };
}

template <> struct RecordDefinition<ClipboardPulseEvent> {
    static constexpr std::string_view name = "ClipboardPulseEvent";
    static constexpr auto fields = std::tuple {
        field("originDeviceId", &ClipboardPulseEvent::originDeviceId),
        field("originName", &ClipboardPulseEvent::originName),
        field("direction", &ClipboardPulseEvent::direction),
        field("formats", &ClipboardPulseEvent::formats),
    };
};

template <> struct RecordDefinition<ConnectionPulseEvent> {
    static constexpr std::string_view name = "ConnectionPulseEvent";
    static constexpr auto fields = std::tuple {
        field("peerDeviceId", &ConnectionPulseEvent::peerDeviceId),
        field("peerName", &ConnectionPulseEvent::peerName),
        field("direction", &ConnectionPulseEvent::direction),
    };
};

template <> struct RecordDefinition<VideoFrameEvent> {
    static constexpr std::string_view name = "VideoFrameEvent";
    static constexpr auto fields = std::tuple {
        field("leaseId", &VideoFrameEvent::leaseId),
        field("targetDeviceId", &VideoFrameEvent::targetDeviceId),
        field("frameId", &VideoFrameEvent::frameId),
        field("capturedAtMs", &VideoFrameEvent::capturedAtMs),
        field("width", &VideoFrameEvent::width),
        field("height", &VideoFrameEvent::height),
        field("jpegBase64", &VideoFrameEvent::jpegBase64),
    };
};

template <> struct RecordDefinition<RemoteCursorEvent> {
    static constexpr std::string_view name = "RemoteCursorEvent";
    static constexpr auto fields = std::tuple {
        field("leaseId", &RemoteCursorEvent::leaseId),
        field("x", &RemoteCursorEvent::x),
        field("y", &RemoteCursorEvent::y),
        field("visible", &RemoteCursorEvent::visible),
    };
};

static_assert(definition_is_valid<ClipboardPulseEvent>() && definition_is_valid<ConnectionPulseEvent>()
    && definition_is_valid<VideoFrameEvent>() && definition_is_valid<RemoteCursorEvent>());

} // namespace velmora::model
