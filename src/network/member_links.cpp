#include "network/member_links.hpp"

#include "base/async/timeout.hpp"
#include "core/core_accessors.hpp"
#include "core/lan_peers.hpp"
#include "core/trust.hpp"
#include "protocol/secure/secure_handshake.hpp"
#include "protocol/secure/secure_message.hpp"

namespace velmora::network {

model::GroupInternetPolicy group_internet_policy(core::AppCore& core)
{
    return core.group().with([](const model::PersistedState& state) {
        if (!state.group || !state.group->state.internet) return model::GroupInternetPolicy {};
        return *state.group->state.internet;
    });
}

bool group_fallback_enabled(core::AppCore& core)
{
    return core.group().with([](const model::PersistedState& state) {
        return state.group && state.group->state.internet && state.group->state.internet->fallbackEnabled;
    });
}

bool relay_allowed_for(core::AppCore& core, LinkPurpose purpose)
{
    const auto policy = group_internet_policy(core);
    switch (purpose) {
    case LinkPurpose::Control: {
        if (policy.fallbackEnabled) return true;
        const auto now = core.services().clock.now();
        return core.relay_hold_view().held_at(now);
    }
    case LinkPurpose::Realtime:
        return policy.fallbackEnabled;
    case LinkPurpose::Video:
        return policy.fallbackEnabled && policy.videoEnabled;
    }
    return false;
}

std::chrono::milliseconds lan_deadline_for(const NetworkConfig& config, LinkPurpose purpose)
{
    return purpose == LinkPurpose::Realtime ? config.secure.realtime_handshake_timeout
                                            : config.secure.lan_handshake_timeout;
}

std::chrono::milliseconds relay_deadline_for(const NetworkConfig& config, LinkPurpose purpose)
{
    switch (purpose) {
    case LinkPurpose::Control:
        return config.member_links.control_relay_timeout;
    case LinkPurpose::Realtime:
        return config.member_links.realtime_relay_timeout;
    case LinkPurpose::Video:
        return config.member_links.video_relay_timeout;
    }
    return config.member_links.control_relay_timeout;
}

Error offline_error_for(LinkPurpose purpose, core::AppCore& core)
{
    if (purpose == LinkPurpose::Video && group_internet_policy(core).fallbackEnabled)
        return Error::from_text(ErrorKind::Unavailable, "video over the Internet is turned off");
    return Error::from_text(ErrorKind::Unavailable, "target computer is offline");
}

namespace {

Error not_trusted_error()
{
    return Error::from_text(ErrorKind::Refused, "target is not a trusted group member");
}

// The LAN is worth a try only when the member was heard on it lately and, while its back-off
// runs, the relay could not take the link instead.
std::optional<core::LanPeer> lan_peer_to_try(core::AppCore& core, std::string_view target, bool relay_allowed)
{
    if (relay_allowed && core.presence().lan_backed_off(target) && core.presence().on_relay(target))
        return std::nullopt;
    if (core::connection_path_to(core, target) != model::ConnectionPath::Lan) return std::nullopt;
    return core::member_lan_peer(core, target);
}

} // namespace

async::Task<Result<MemberLink>> open_member_link(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::string target, LinkPurpose purpose)
{
    if (!core::trusted_member(*core, target)) co_return fail(not_trusted_error());
    const bool relay_allowed = relay_allowed_for(*core, purpose);

    std::optional<Error> lan_error;
    if (auto peer = lan_peer_to_try(*core, target, relay_allowed)) {
        auto key = core->group().static_key();
        secure::LanDialTarget dial { peer->address.ip, peer->address.tcp_port, std::move(peer->public_key) };
        auto link = co_await secure::connect_lan_initiator(std::move(dial), *key,
            lan_deadline_for(context->config, purpose), *context->socket_options, context->config.secure);
        key.reset();
        if (link) co_return MemberLink { std::move(*link), model::ConnectionPath::Lan };
        core->presence().record_lan_failure(target);
        lan_error = std::move(link.error());
    }
    if (!relay_allowed) co_return fail(lan_error ? std::move(*lan_error) : offline_error_for(purpose, *core));

    auto relayed = co_await open_relay_member_link(core, context, std::move(target), purpose);
    if (!relayed) co_return fail(std::move(relayed.error()));
    co_return MemberLink { std::move(*relayed), model::ConnectionPath::Relay };
}

async::Task<Result<secure::SecureLink>> open_relay_member_link(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::string target, LinkPurpose purpose)
{
    auto member = core::trusted_member(*core, target);
    if (!member) co_return fail(not_trusted_error());
    const auto deadline = relay_deadline_for(context->config, purpose);
    auto opened = co_await async::with_timeout(
        open_relay_link(core, context, std::move(target), std::move(member->publicKey), purpose), deadline);
    if (!opened) co_return fail(ErrorKind::TimedOut, "the Internet relay did not connect in time");
    co_return std::move(*opened);
}

async::Task<Result<secure::SecureLink>> open_relay_link(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::string target, std::string public_key,
    LinkPurpose purpose)
{
    if (!core->presence().on_relay(target))
        co_return fail(ErrorKind::Unavailable, "the computer is not reachable through the Internet relay");
    // Named, not a braced temporary inside co_await: g++ 12 destroys such temporaries twice.
    core::OpenSessionRequest request { std::move(target), purpose == LinkPurpose::Realtime };
    auto stream = co_await core->ports().relay->open_session(std::move(request));
    if (!stream) co_return fail(std::move(stream.error()));

    auto key = core->group().static_key();
    auto link = co_await secure::connect_relay_initiator(
        std::move(*stream), *key, std::move(public_key), context->config.secure);
    key.reset();
    if (!link)
        co_return fail(Error::wrap("peer-to-peer encryption over the relay failed", std::move(link.error())));
    co_return std::move(*link);
}

async::Task<Result<secure::SecureLink>> connect_member(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::string target, LinkPurpose purpose)
{
    auto opened = co_await open_member_link(std::move(core), std::move(context), std::move(target), purpose);
    if (!opened) co_return fail(std::move(opened.error()));
    co_return std::move(opened->link);
}

async::Task<Result<void>> send_to_member(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::string target, protocol::WireMessage message)
{
    auto link = co_await connect_member(
        std::move(core), std::move(context), std::move(target), LinkPurpose::Control);
    if (!link) co_return fail(std::move(link.error()));
    // The link is dropped on return, sent or not.
    co_return co_await secure::send_secure_message(*link, message);
}

} // namespace velmora::network
