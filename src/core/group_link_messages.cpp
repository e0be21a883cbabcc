#include "core/group_link_messages.hpp"

#include "base/base64.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "core/core_accessors.hpp"
#include "core/group_merge.hpp"
#include "core/join_outgoing.hpp"
#include "core/join_requests.hpp"
#include "core/lan_peers.hpp"
#include "core/name_rules.hpp"
#include "core/received_group.hpp"
#include "core/removed_members.hpp"
#include "core/snapshot.hpp"
#include "core/trust.hpp"
#include "model/device_key.hpp"

#include <algorithm>

namespace velmora::core {

namespace {

boost::asio::ip::address link_address(const LinkPeer& peer)
{
    return peer.ip.value_or(boost::asio::ip::address());
}

void spawn_refusal(const std::shared_ptr<AppCore>& core, LanPeer requester, protocol::WireMessage refusal)
{
    core->tasks().spawn(
        [core, requester = std::move(requester), refusal = std::move(refusal)]() mutable {
            return deliver_join_refusal(core, std::move(requester), std::move(refusal));
        },
        "join refusal");
}

async::Task<Result<void>> on_join_request(
    std::shared_ptr<AppCore> core, const LinkPeer& peer, protocol::JoinRequestMessage message)
{
    // A requester's names are held and shown by the rules of names typed here.
    auto& asking = message.request.fromDevice;
    asking.name = shown_name_or_short_id(asking.name, asking.id);
    if (auto& group_name = message.request.requestedGroupName) *group_name = shown_name(*group_name);
    const model::DeviceIdentity from = message.request.fromDevice;
    VELMORA_CO_TRY(identity_matches_channel(from, peer.static_key));
    LanPeer requester = sender_record(from, link_address(peer), message.reply_tcp_port,
        message.reply_udp_port, nullptr, core->services().clock.now());
    record_join_requester_peer(*core, requester);

    auto eligible = [&] {
        auto state = core->group().lock();
        return check_join_eligibility(state->group ? std::optional(state->group->state) : std::nullopt,
            message.request, core->config().group_member_limit);
    }();
    if (!eligible) {
        protocol::JoinDecisionMessage refusal;
        refusal.request_id = message.request.id;
        refusal.reason = eligible.error().message();
        refusal.sender = device_identity(*core);
        refusal.reply_tcp_port = core->tcp_port();
        refusal.reply_udp_port = core->udp_port();
        spawn_refusal(core, std::move(requester), protocol::WireMessage { std::move(refusal) });
        co_return fail(std::string(join_refused_prefix) + eligible.error().message());
    }
    VELMORA_CO_TRY(accept_join_request(*core, std::move(message.request), std::move(requester)));
    core->ports().shell->show_desktop_notification(
        connection_request_title, from.name + std::string(connection_request_body_suffix));
    co_return Result<void> {};
}

async::Task<Result<void>> on_join_decision(
    std::shared_ptr<AppCore> core, const LinkPeer& peer, protocol::JoinDecisionMessage decision)
{
    VELMORA_CO_TRY(identity_matches_channel(decision.sender, peer.static_key));
    if (decision.approved && !decision.package) co_return fail(approval_without_group_text);
    // A package that comes with a refusal only describes the approver; it is never applied.
    LanPeer approver
        = sender_record(decision.sender, link_address(peer), decision.reply_tcp_port, decision.reply_udp_port,
            decision.package ? &*decision.package : nullptr, core->services().clock.now());

    const std::string channel_key = base64url_encode(peer.static_key);
    auto entry = core->joins().outgoing().with([&](TextMap<OutgoingJoin>& table) {
        return take_outgoing_join(table, decision.request_id, channel_key, wall_now());
    });
    if (!entry) co_return fail(std::move(entry.error()));

    if (decision.approved) {
        auto own = [&]() -> Result<model::DeviceIdentity> {
            auto state = core->group().lock();
            if (state->group) return fail(decision_after_joining_text);
            return state->device.identity;
        }();
        if (!own) co_return fail(std::move(own.error()));
        VELMORA_CO_TRY(validate_join_decision(*entry, own->id, own->publicKey, *decision.package));
        auto applied
            = co_await apply_group_update(*core, std::move(*decision.package), GroupUpdateKind::JoinDecision);
        if (!applied) co_return fail(std::move(applied.error()));
    }
    record_join_requester_peer(*core, std::move(approver));
    if (!decision.approved) {
        const std::string body = decision.reason.value_or(std::string(request_denied_body));
        core->ports().shell->show_desktop_notification(request_denied_title, body);
    }
    emit_snapshot(*core);
    co_return Result<void> {};
}

void start_follow_up(
    const std::shared_ptr<AppCore>& core, GroupSyncFollowUp follow_up, const std::string& sender_id)
{
    switch (follow_up) {
    case GroupSyncFollowUp::no_follow_up:
        return;
    case GroupSyncFollowUp::return_to_sender:
        core->tasks().spawn(
            [core, sender_id] { return return_merged_group(core, sender_id); }, "return merged group");
        return;
    case GroupSyncFollowUp::send_to_all:
        core->tasks().spawn(
            [core]() -> async::Task<void> { co_await core->ports().network->broadcast_group(std::nullopt); },
            "group broadcast");
        return;
    }
}

async::Task<Result<void>> on_group_sync(LinkMessageHandlers& handlers, std::shared_ptr<AppCore> core,
    const LinkPeer& peer, protocol::GroupSyncMessage sync)
{
    VELMORA_CO_TRY(identity_matches_channel(sync.sender, peer.static_key));
    auto current = group_package(*core);
    if (!current) co_return fail(update_without_group_text);
    const bool same_group = sync.package.group.id == current->group.id;
    if (same_group && is_trusted_member_key(*core, sync.sender.id, peer.static_key)) {
        if (!peer.over_relay && peer.ip) {
            record_join_requester_peer(*core,
                sender_record(sync.sender, *peer.ip, sync.reply_tcp_port, sync.reply_udp_port, &sync.package,
                    core->services().clock.now()));
        }
        auto follow_up
            = co_await apply_group_update(*core, std::move(sync.package), GroupUpdateKind::GroupSync);
        if (!follow_up) co_return fail(std::move(follow_up.error()));
        start_follow_up(core, *follow_up, sync.sender.id);
        co_return Result<void> {};
    }
    if (same_group && !peer.over_relay && peer.ip) {
        handlers.notify_removed_peer(*core, peer.static_key,
            lan_peer_from_group_sync(sync.sender, *peer.ip, sync.reply_tcp_port, sync.reply_udp_port,
                core->services().clock.now()));
    }
    co_return fail(untrusted_update_text);
}

async::Task<Result<void>> on_member_left(
    std::shared_ptr<AppCore> core, const LinkPeer& peer, protocol::MemberLeftMessage left)
{
    if (left.device_id != peer.peer_id) co_return fail(member_mismatch_text);
    const std::string key_id = model::device_id_from_public_key(peer.static_key);
    const std::string key_text = base64url_encode(peer.static_key);
    const std::uint64_t now_ms = epoch_millis_now();

    enum class Outcome { Removed, Ignored };
    auto removed = core->modify_persisted([&](model::PersistedState& state) -> Result<Outcome> {
        if (!state.group) return fail(not_connected_text);
        if (state.group->state.id != left.group_id) return fail(member_left_other_group_text);
        const auto& members = state.group->state.members;
        auto member = std::ranges::find_if(
            members, [&](const auto& item) { return item.id == key_id && item.publicKey == key_text; });
        // Repeated or unknown: nothing to do.
        if (member == members.end()) return Outcome::Ignored;
        model::PersistedState next = state;
        record_removed_member(next.group->state, *member, now_ms);
        if (auto written = core->group().save(next); !written) return fail(std::move(written.error()));
        state = std::move(next);
        return Outcome::Removed;
    });
    if (!removed) co_return fail(std::move(removed.error()));
    if (*removed == Outcome::Ignored) co_return Result<void> {};
    core->raise_membership_signal();
    co_await forget_member_runtime(*core, key_id);
    emit_snapshot(*core);
    co_await core->ports().network->broadcast_group(std::nullopt);
    co_return Result<void> {};
}

} // namespace

Result<void> identity_matches_channel(
    const model::DeviceIdentity& identity, std::span<const std::uint8_t> static_key)
{
    if (identity.id != model::device_id_from_public_key(static_key)
        || identity.publicKey != base64url_encode(static_key)) {
        return fail(identity_mismatch_text);
    }
    return {};
}

LanPeer sender_record(const model::DeviceIdentity& identity, const boost::asio::ip::address& ip,
    std::uint16_t tcp_port, std::uint16_t udp_port, const protocol::GroupPackage* package, Instant now)
{
    LanPeer record = lan_peer_from_group_sync(identity, ip, tcp_port, udp_port, now);
    if (package == nullptr) return record;
    const auto& group = package->group;
    record.group_id = group.id;
    record.group_name = group.name;
    record.group_count = group.members.size();
    auto own
        = std::ranges::find_if(group.members, [&](const auto& member) { return member.id == identity.id; });
    record.paused = own != group.members.end() && own->paused;
    return record;
}

LanPeer lan_peer_from_group_sync(const model::DeviceIdentity& identity, const boost::asio::ip::address& ip,
    std::uint16_t tcp_port, std::uint16_t udp_port, Instant now)
{
    LanPeer record;
    record.id = identity.id;
    record.name = identity.name;
    record.public_key = identity.publicKey;
    record.platform = identity.platform;
    record.address = LanAddress { ip, tcp_port, udp_port };
    record.last_seen = now;
    record.paused = false;
    return record;
}

async::Task<Result<void>> handle_group_message(LinkMessageHandlers& handlers, std::shared_ptr<AppCore> core,
    LinkPeer peer, protocol::WireMessage message)
{
    if (auto* request = std::get_if<protocol::JoinRequestMessage>(&message))
        co_return co_await on_join_request(core, peer, std::move(*request));
    if (auto* decision = std::get_if<protocol::JoinDecisionMessage>(&message))
        co_return co_await on_join_decision(core, peer, std::move(*decision));
    if (auto* sync = std::get_if<protocol::GroupSyncMessage>(&message))
        co_return co_await on_group_sync(handlers, core, peer, std::move(*sync));
    if (auto* left = std::get_if<protocol::MemberLeftMessage>(&message))
        co_return co_await on_member_left(core, peer, std::move(*left));
    co_return fail(unhandled_kind_error(protocol::wire_message_kind(message)));
}

async::Task<void> deliver_join_refusal(
    std::shared_ptr<AppCore> core, LanPeer requester, protocol::WireMessage refusal)
{
    auto sent = co_await core->ports().network->send_one_shot(std::move(requester), std::move(refusal));
    if (!sent)
        VELMORA_DEBUG(
            log_targets::network, "could not deliver a join refusal: {}", sent.error().chain_text());
}

async::Task<void> return_merged_group(std::shared_ptr<AppCore> core, std::string member_id)
{
    auto package = group_package(*core);
    Result<void> sent = fail(no_group_here_text);
    if (package) {
        protocol::GroupSyncMessage sync { std::move(*package), device_identity(*core), core->tcp_port(),
            core->udp_port() };
        sent = co_await core->ports().network->send_to_member(
            member_id, protocol::WireMessage { std::move(sync) });
    }
    if (!sent)
        VELMORA_DEBUG(log_targets::network, "could not return the merged group to {}: {}", member_id,
            sent.error().chain_text());
}

} // namespace velmora::core
