#pragma once
// One remote-view grant: who watches whose screen, and how the preview is doing.

#include "model/record.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::model {

struct VideoLease {
    std::string id; // equals the proposal id it grants
    std::string viewerDeviceId;
    std::string targetDeviceId;
    std::string targetName;
    bool active = true;
    bool fullscreen = true;
    // Measured by the viewing computer; 0 and absent in a lease as granted. A measurement may
    // come out non-finite, which the front-end payload writes as null.
    double fps = 0.0;
    std::optional<std::uint32_t> latencyMs;
    friend bool operator==(const VideoLease&, const VideoLease&) = default;
};

template <> struct RecordDefinition<VideoLease> {
    static constexpr std::string_view name = "VideoLease";
    static constexpr auto fields = std::tuple {
        field("id", &VideoLease::id),
        field("viewerDeviceId", &VideoLease::viewerDeviceId),
        field("targetDeviceId", &VideoLease::targetDeviceId),
        field("targetName", &VideoLease::targetName),
        field("active", &VideoLease::active),
        field("fullscreen", &VideoLease::fullscreen),
        field("fps", &VideoLease::fps),
        field("latencyMs", &VideoLease::latencyMs, Presence::Optional),
    };
};
static_assert(definition_is_valid<VideoLease>());

} // namespace velmora::model
