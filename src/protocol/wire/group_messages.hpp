#pragma once
// Bodies of the group messages: join requests and decisions, group synchronisation and a
// member leaving.

#include "model/group_records.hpp"
#include "model/group_state.hpp"
#include "model/payload/join_request.hpp"
#include "model/record.hpp"
#include "protocol/wire/date_time_wire.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::protocol {

// A group as it travels between members: its state and the group's shared secret.
struct GroupPackage {
    model::GroupState group;
    std::vector<std::uint8_t> secret;
    friend bool operator==(const GroupPackage&, const GroupPackage&) = default;
};

// The record is the one the snapshot lists among pending requests; its date-times travel as
// RFC 3339 text (date_time_wire.hpp).
struct JoinRequestMessage {
    model::JoinRequest request;
    std::uint16_t reply_tcp_port = 0;
    std::uint16_t reply_udp_port = 0;
    friend bool operator==(const JoinRequestMessage&, const JoinRequestMessage&) = default;
};

struct JoinDecisionMessage {
    std::string request_id;
    bool approved = false;
    std::optional<std::string> reason;
    std::optional<GroupPackage> package;
    model::DeviceIdentity sender;
    std::uint16_t reply_tcp_port = 0;
    std::uint16_t reply_udp_port = 0;
    friend bool operator==(const JoinDecisionMessage&, const JoinDecisionMessage&) = default;
};

struct GroupSyncMessage {
    GroupPackage package;
    model::DeviceIdentity sender;
    std::uint16_t reply_tcp_port = 0;
    std::uint16_t reply_udp_port = 0;
    friend bool operator==(const GroupSyncMessage&, const GroupSyncMessage&) = default;
};

struct MemberLeftMessage {
    std::string group_id;
    std::string device_id;
    friend bool operator==(const MemberLeftMessage&, const MemberLeftMessage&) = default;
};

} // namespace velmora::protocol

namespace velmora::model {

template <> struct RecordDefinition<protocol::GroupPackage> {
    static constexpr std::string_view name = "GroupPackage";
    static constexpr auto fields = std::tuple {
        field("group", &protocol::GroupPackage::group),
        field("secret", &protocol::GroupPackage::secret),
    };
};

template <> struct RecordDefinition<protocol::JoinRequestMessage> {
    static constexpr std::string_view name = "variant WireMessage::JoinRequest";
    static constexpr auto fields = std::tuple {
        field("request", &protocol::JoinRequestMessage::request),
        field("reply_tcp_port", &protocol::JoinRequestMessage::reply_tcp_port),
        field("reply_udp_port", &protocol::JoinRequestMessage::reply_udp_port),
    };
};

template <> struct RecordDefinition<protocol::JoinDecisionMessage> {
    static constexpr std::string_view name = "variant WireMessage::JoinDecision";
    static constexpr auto fields = std::tuple {
        field("request_id", &protocol::JoinDecisionMessage::request_id),
        field("approved", &protocol::JoinDecisionMessage::approved),
        field("reason", &protocol::JoinDecisionMessage::reason, Presence::Optional),
        field("package", &protocol::JoinDecisionMessage::package, Presence::Optional),
        field("sender", &protocol::JoinDecisionMessage::sender),
        field("reply_tcp_port", &protocol::JoinDecisionMessage::reply_tcp_port),
        field("reply_udp_port", &protocol::JoinDecisionMessage::reply_udp_port),
    };
};

template <> struct RecordDefinition<protocol::GroupSyncMessage> {
    static constexpr std::string_view name = "variant WireMessage::GroupSync";
    static constexpr auto fields = std::tuple {
        field("package", &protocol::GroupSyncMessage::package),
        field("sender", &protocol::GroupSyncMessage::sender),
        field("reply_tcp_port", &protocol::GroupSyncMessage::reply_tcp_port),
        field("reply_udp_port", &protocol::GroupSyncMessage::reply_udp_port),
    };
};

template <> struct RecordDefinition<protocol::MemberLeftMessage> {
    static constexpr std::string_view name = "variant WireMessage::MemberLeft";
    static constexpr auto fields = std::tuple {
        field("group_id", &protocol::MemberLeftMessage::group_id),
        field("device_id", &protocol::MemberLeftMessage::device_id),
    };
};

} // namespace velmora::model
