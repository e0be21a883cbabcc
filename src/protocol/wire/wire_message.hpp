#pragma once
// WireMessage: the one kind of message computers exchange over secure links and the relay, a
// tagged union of sixteen kinds. It travels as one MessagePack value: a one-entry map from the
// kind's name to its body.

#include "base/error.hpp"
#include "model/payload/video_lease.hpp"
#include "model/realtime/datagram_payload.hpp"
#include "model/record.hpp"
#include "protocol/wire/decode_error.hpp"
#include "protocol/wire/group_messages.hpp"
#include "protocol/wire/presence_messages.hpp"
#include "protocol/wire/realtime_wire.hpp"
#include "protocol/wire/video_messages.hpp"
#include "protocol/wire/wire_codec.hpp"
#include "protocol/wire/wire_limits.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora::protocol {

// The kinds in index order; readers that identify a kind by number use this index.
enum class WireMessageKind : std::uint8_t {
    JoinRequest,
    JoinDecision,
    GroupSync,
    MemberLeft,
    Clipboard,
    LeaseProposal,
    LeaseGranted,
    LeaseRevoked,
    VideoStreamRequest,
    VideoPathProbe,
    VideoPathReady,
    VideoStreamStart,
    VideoFrame,
    Realtime,
    Ping,
    Pong,
};

// Alternatives in kind order: the variant's index is the kind's index. Clipboard, LeaseGranted
// and Realtime carry a record as their body; the others carry a body of named fields.
using WireMessage = std::variant<JoinRequestMessage, JoinDecisionMessage, GroupSyncMessage, MemberLeftMessage,
    ClipboardBundle, LeaseProposalMessage, model::VideoLease, LeaseRevokedMessage, VideoStreamRequestMessage,
    VideoPathProbeMessage, VideoPathReadyMessage, VideoStreamStartMessage, VideoFrameMessage,
    model::DatagramPayload, PingMessage, PongMessage>;

inline WireMessageKind wire_message_kind(const WireMessage& message)
{
    return static_cast<WireMessageKind>(message.index());
}

// The bytes of one message in the canonical form. Fails only when memory runs out or a part is
// too long for the format's lengths (beyond 4 GiB).
Result<std::vector<std::uint8_t>> encode_wire_message(const WireMessage& message);
// The same into a buffer the caller keeps from message to message.
Result<void> encode_wire_message_into(const WireMessage& message, std::vector<std::uint8_t>& out);

// Reads one message from the start of `bytes`; bytes after it are not looked at. The error's
// text is the decoder's own, for the link layer to pass on unchanged.
Result<WireMessage> decode_wire_message(std::span<const std::uint8_t> bytes);

// The same, keeping the kind of a failure (for tests and diagnostics), with adjustable limits.
DecodeResult<WireMessage> decode_wire_message_detailed(
    std::span<const std::uint8_t> bytes, const WireLimits& limits = {});

} // namespace velmora::protocol

namespace velmora::model {

template <> struct EnumDefinition<protocol::WireMessageKind> {
    static constexpr std::string_view name = "WireMessage";
    static constexpr std::array<std::string_view, 16> names {
        "JoinRequest",
        "JoinDecision",
        "GroupSync",
        "MemberLeft",
        "Clipboard",
        "LeaseProposal",
        "LeaseGranted",
        "LeaseRevoked",
        "VideoStreamRequest",
        "VideoPathProbe",
        "VideoPathReady",
        "VideoStreamStart",
        "VideoFrame",
        "Realtime",
        "Ping",
        "Pong",
    };
};

} // namespace velmora::model

namespace velmora::protocol {

template <> struct UnionDefinition<WireMessage> {
    static constexpr std::string_view name = "WireMessage";
    static constexpr auto& names = model::EnumDefinition<WireMessageKind>::names;
    static constexpr std::array shapes {
        VariantShape::Struct,
        VariantShape::Struct,
        VariantShape::Struct,
        VariantShape::Struct,
        VariantShape::Newtype,
        VariantShape::Struct,
        VariantShape::Newtype,
        VariantShape::Struct,
        VariantShape::Struct,
        VariantShape::Struct,
        VariantShape::Struct,
        VariantShape::Struct,
        VariantShape::Struct,
        VariantShape::Newtype,
        VariantShape::Struct,
        VariantShape::Struct,
    };
};

static_assert(std::variant_size_v<WireMessage> == model::variant_count<WireMessageKind>);

} // namespace velmora::protocol
