#pragma once
// Clipboard content and the heartbeat exchange.

#include "model/group_records.hpp"
#include "model/record.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::protocol {

// What was copied on one computer, for the others to put on their clipboards. At least one
// content is present when a bundle is built; the wire form does not insist on it.
struct ClipboardBundle {
    std::string id; // a UUID v4 in text form, new for every bundle
    std::string origin_device_id;
    std::uint64_t created_at_ms = 0;
    std::optional<std::string> text;
    std::optional<std::string> html;
    std::optional<std::string> rtf;
    std::optional<std::vector<std::uint8_t>> png;
    friend bool operator==(const ClipboardBundle&, const ClipboardBundle&) = default;
};

// Ping and Pong carry the same fields; a Pong copies the sent_at_ms of the Ping it answers.
struct PingMessage {
    std::uint64_t sent_at_ms = 0;
    std::vector<model::DisplayInfo> displays;
    std::optional<bool> sharing_paused;
    friend bool operator==(const PingMessage&, const PingMessage&) = default;
};

struct PongMessage {
    std::uint64_t sent_at_ms = 0;
    std::vector<model::DisplayInfo> displays;
    std::optional<bool> sharing_paused;
    friend bool operator==(const PongMessage&, const PongMessage&) = default;
};

} // namespace velmora::protocol

namespace velmora::model {

template <> struct RecordDefinition<protocol::ClipboardBundle> {
    static constexpr std::string_view name = "ClipboardBundle";
    static constexpr auto fields = std::tuple {
        field("id", &protocol::ClipboardBundle::id),
        field("origin_device_id", &protocol::ClipboardBundle::origin_device_id),
        field("created_at_ms", &protocol::ClipboardBundle::created_at_ms),
        field("text", &protocol::ClipboardBundle::text, Presence::Optional),
        field("html", &protocol::ClipboardBundle::html, Presence::Optional),
        field("rtf", &protocol::ClipboardBundle::rtf, Presence::Optional),
        field("png", &protocol::ClipboardBundle::png, Presence::Optional),
    };
};

template <> struct RecordDefinition<protocol::PingMessage> {
    static constexpr std::string_view name = "variant WireMessage::Ping";
    static constexpr auto fields = std::tuple {
        field("sent_at_ms", &protocol::PingMessage::sent_at_ms),
        field("displays", &protocol::PingMessage::displays, Presence::Default),
        field("sharing_paused", &protocol::PingMessage::sharing_paused, Presence::OptionalDefault),
    };
};

template <> struct RecordDefinition<protocol::PongMessage> {
    static constexpr std::string_view name = "variant WireMessage::Pong";
    static constexpr auto fields = std::tuple {
        field("sent_at_ms", &protocol::PongMessage::sent_at_ms),
        field("displays", &protocol::PongMessage::displays, Presence::Default),
        field("sharing_paused", &protocol::PongMessage::sharing_paused, Presence::OptionalDefault),
    };
};

} // namespace velmora::model
