#pragma once
// What an incoming link does with the four group kinds: join requests and decisions, group
// copies from members, and a member leaving. Each handler either lets the loop read on or
// ends the link with its error.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core.hpp"
#include "core/link_handlers.hpp"
#include "model/group_records.hpp"
#include "protocol/wire/group_messages.hpp"
#include "protocol/wire/wire_message.hpp"

#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora::core {

inline constexpr std::string_view identity_mismatch_text = "device identity did not match secure channel";
inline constexpr std::string_view join_refused_prefix = "join request refused: ";
inline constexpr std::string_view approval_without_group_text = "approved request did not include the group";
inline constexpr std::string_view decision_after_joining_text = "join decision arrived after joining a group";
inline constexpr std::string_view untrusted_update_text = "untrusted group update";
inline constexpr std::string_view member_mismatch_text = "member identity did not match secure channel";
inline constexpr std::string_view not_connected_text = "not connected";
inline constexpr std::string_view member_left_other_group_text = "member-left message is for another group";
inline constexpr std::string_view request_denied_title = "Connection request denied";
inline constexpr std::string_view request_denied_body = "The request was denied";
inline constexpr std::string_view no_group_here_text = "this computer is not connected to a group";

// The identity a message claims must be the one its link proved.
[[nodiscard]] Result<void> identity_matches_channel(
    const model::DeviceIdentity& identity, std::span<const std::uint8_t> static_key);

// The sending computer as a LAN record: the link's address with the message's reply ports, and
// the group fields of the package it carried, if any.
LanPeer sender_record(const model::DeviceIdentity& identity, const boost::asio::ip::address& ip,
    std::uint16_t tcp_port, std::uint16_t udp_port, const protocol::GroupPackage* package, Instant now);
// The same with no group, for the removal notice only.
LanPeer lan_peer_from_group_sync(const model::DeviceIdentity& identity, const boost::asio::ip::address& ip,
    std::uint16_t tcp_port, std::uint16_t udp_port, Instant now);

// One of the four kinds, from the link described by `peer`. `handlers` answers for the
// removal notice.
async::Task<Result<void>> handle_group_message(LinkMessageHandlers& handlers, std::shared_ptr<AppCore> core,
    LinkPeer peer, protocol::WireMessage message);

// Detached follow-ups; each only logs its failure.
async::Task<void> deliver_join_refusal(
    std::shared_ptr<AppCore> core, LanPeer requester, protocol::WireMessage refusal);
async::Task<void> return_merged_group(std::shared_ptr<AppCore> core, std::string member_id);

} // namespace velmora::core
