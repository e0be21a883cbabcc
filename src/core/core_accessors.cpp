#include "core/core_accessors.hpp"

#include "base/base64.hpp"
#include "core/device_identity_check.hpp"

#include <algorithm>

namespace velmora::core {

model::DeviceIdentity device_identity(AppCore& core)
{
    return core.group().lock()->device.identity;
}

model::AppSettings effective_settings_of(const model::AppSettings& stored, const ProcessFlags& flags)
{
    model::AppSettings settings = stored;
    if (!flags.permissions_complete()) settings.sharingPaused = true;
    return settings;
}

bool effective_sharing_paused(AppCore& core)
{
    if (!core.flags().permissions_complete()) return true;
    // The published view, not the state mutex: a send never waits on a save.
    return core.group().routing_view()->sharing_paused;
}

model::AppSettings effective_settings(AppCore& core)
{
    model::AppSettings stored = core.group().lock()->settings;
    return effective_settings_of(stored, core.flags());
}

std::optional<protocol::GroupPackage> group_package_of(const model::PersistedState& state)
{
    if (!state.group) return std::nullopt;
    auto secret = base64url_decode(state.group->secret.view());
    if (!secret || secret->size() != model::plain_secret_length) return std::nullopt;
    return protocol::GroupPackage { state.group->state, std::move(*secret) };
}

std::optional<protocol::GroupPackage> group_package(AppCore& core)
{
    auto guard = core.group().lock();
    return group_package_of(*guard);
}

IdentityAndKey identity_and_static_key(AppCore& core)
{
    auto state = core.group().lock();
    auto key = core.group().read_static_key();
    return { state->device.identity, *key };
}

std::vector<RelayPeerKey> relay_peer_keys_of(const model::PersistedState& state)
{
    std::vector<RelayPeerKey> keys;
    if (!state.group) return keys;
    const auto& own = state.device.identity;
    const auto& group = state.group->state;
    for (const auto& member : group.members) {
        if (member.id == own.id || member.publicKey == own.publicKey) continue;
        bool removed = std::any_of(group.removed.begin(), group.removed.end(),
            [&](const model::RemovedMember& gone) { return gone.publicKey == member.publicKey; });
        if (removed) continue;
        if (!validate_device_identity(member.id, member.publicKey)) continue;
        bool repeated = std::any_of(keys.begin(), keys.end(),
            [&](const RelayPeerKey& key) { return key.public_key == member.publicKey; });
        if (repeated) continue;
        keys.push_back({ member.id, member.publicKey });
    }
    return keys;
}

std::vector<RelayPeerKey> relay_peer_keys(AppCore& core)
{
    auto guard = core.group().lock();
    return relay_peer_keys_of(*guard);
}

std::vector<std::string> other_member_ids(AppCore& core)
{
    return core.group().with([](const model::PersistedState& state) {
        std::vector<std::string> ids;
        if (!state.group) return ids;
        for (const model::GroupMember& member : state.group->state.members)
            if (member.id != state.device.identity.id) ids.push_back(member.id);
        return ids;
    });
}

model::GroupMember member_from_identity(const model::DeviceIdentity& identity)
{
    model::GroupMember member;
    member.id = identity.id;
    member.name = identity.name;
    member.platform = identity.platform;
    member.publicKey = identity.publicKey;
    member.online = true;
    member.paused = false;
    member.lastSeenMs = 0;
    return member;
}

model::GroupMember own_member_record_of(const model::PersistedState& state, const ProcessFlags& flags)
{
    model::GroupMember member = member_from_identity(state.device.identity);
    member.paused = effective_settings_of(state.settings, flags).sharingPaused;
    return member;
}

model::GroupMember own_member_record(AppCore& core)
{
    auto guard = core.group().lock();
    return own_member_record_of(*guard, core.flags());
}

} // namespace velmora::core
