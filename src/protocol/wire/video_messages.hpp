#pragma once
// Bodies of the remote-view messages: lease proposals and revocations, the video path probe
// and the stream of preview frames. A granted lease travels as the VideoLease record itself.

#include "model/payload/video_lease.hpp"
#include "model/record.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::protocol {

struct LeaseProposalMessage {
    std::string proposal_id;
    std::string viewer_device_id;
    std::string target_device_id;
    std::uint64_t started_at_ms = 0;
    friend bool operator==(const LeaseProposalMessage&, const LeaseProposalMessage&) = default;
};

struct LeaseRevokedMessage {
    std::string lease_id;
    std::string reason;
    friend bool operator==(const LeaseRevokedMessage&, const LeaseRevokedMessage&) = default;
};

struct VideoStreamRequestMessage {
    std::string lease_id;
    std::string target_device_id;
    friend bool operator==(const VideoStreamRequestMessage&, const VideoStreamRequestMessage&) = default;
};

struct VideoPathProbeMessage {
    std::string probe_id;
    friend bool operator==(const VideoPathProbeMessage&, const VideoPathProbeMessage&) = default;
};

struct VideoPathReadyMessage {
    std::string probe_id;
    friend bool operator==(const VideoPathReadyMessage&, const VideoPathReadyMessage&) = default;
};

struct VideoStreamStartMessage {
    std::string lease_id;
    std::string target_device_id;
    friend bool operator==(const VideoStreamStartMessage&, const VideoStreamStartMessage&) = default;
};

struct VideoFrameMessage {
    std::string lease_id;
    std::string target_device_id;
    std::uint64_t frame_id = 0;
    std::uint64_t captured_at_ms = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> jpeg;
    friend bool operator==(const VideoFrameMessage&, const VideoFrameMessage&) = default;
};

} // namespace velmora::protocol

namespace velmora::model {

template <> struct RecordDefinition<protocol::LeaseProposalMessage> {
    static constexpr std::string_view name = "variant WireMessage::LeaseProposal";
    static constexpr auto fields = std::tuple {
        field("proposal_id", &protocol::LeaseProposalMessage::proposal_id),
        field("viewer_device_id", &protocol::LeaseProposalMessage::viewer_device_id),
        field("target_device_id", &protocol::LeaseProposalMessage::target_device_id),
        field("started_at_ms", &protocol::LeaseProposalMessage::started_at_ms),
    };
};

template <> struct RecordDefinition<protocol::LeaseRevokedMessage> {
    static constexpr std::string_view name = "variant WireMessage::LeaseRevoked";
    static constexpr auto fields = std::tuple {
        field("lease_id", &protocol::LeaseRevokedMessage::lease_id),
        field("reason", &protocol::LeaseRevokedMessage::reason),
    };
};

template <> struct RecordDefinition<protocol::VideoStreamRequestMessage> {
    static constexpr std::string_view name = "variant WireMessage::VideoStreamRequest";
    static constexpr auto fields = std::tuple {
        field("lease_id", &protocol::VideoStreamRequestMessage::lease_id),
        field("target_device_id", &protocol::VideoStreamRequestMessage::target_device_id),
    };
};

template <> struct RecordDefinition<protocol::VideoPathProbeMessage> {
    static constexpr std::string_view name = "variant WireMessage::VideoPathProbe";
    static constexpr auto fields = std::tuple {
        field("probe_id", &protocol::VideoPathProbeMessage::probe_id),
    };
};

template <> struct RecordDefinition<protocol::VideoPathReadyMessage> {
    static constexpr std::string_view name = "variant WireMessage::VideoPathReady";
    static constexpr auto fields = std::tuple {
        field("probe_id", &protocol::VideoPathReadyMessage::probe_id),
    };
};

template <> struct RecordDefinition<protocol::VideoStreamStartMessage> {
    static constexpr std::string_view name = "variant WireMessage::VideoStreamStart";
    static constexpr auto fields = std::tuple {
        field("lease_id", &protocol::VideoStreamStartMessage::lease_id),
        field("target_device_id", &protocol::VideoStreamStartMessage::target_device_id),
    };
};

template <> struct RecordDefinition<protocol::VideoFrameMessage> {
    static constexpr std::string_view name = "variant WireMessage::VideoFrame";
    static constexpr auto fields = std::tuple {
        field("lease_id", &protocol::VideoFrameMessage::lease_id),
        field("target_device_id", &protocol::VideoFrameMessage::target_device_id),
        field("frame_id", &protocol::VideoFrameMessage::frame_id),
        field("captured_at_ms", &protocol::VideoFrameMessage::captured_at_ms),
        field("width", &protocol::VideoFrameMessage::width),
        field("height", &protocol::VideoFrameMessage::height),
        field("jpeg", &protocol::VideoFrameMessage::jpeg),
    };
};

} // namespace velmora::model
