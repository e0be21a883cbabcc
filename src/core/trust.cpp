#include "core/trust.hpp"

#include "base/base64.hpp"
#include "core/device_identity_check.hpp"

#include <algorithm>

namespace velmora::core {

const model::GroupMember* find_trusted_member(const model::PersistedState& state, std::string_view device_id)
{
    if (!state.group) return nullptr;
    if (device_id == state.device.identity.id) return nullptr;
    const auto& group = state.group->state;
    auto member = std::ranges::find_if(
        group.members, [&](const model::GroupMember& candidate) { return candidate.id == device_id; });
    if (member == group.members.end()) return nullptr;
    const bool removed = std::ranges::any_of(group.removed,
        [&](const model::RemovedMember& entry) { return entry.publicKey == member->publicKey; });
    if (removed) return nullptr;
    if (!validate_device_identity(member->id, member->publicKey)) return nullptr;
    return &*member;
}

std::optional<model::GroupMember> trusted_member_of(
    const model::PersistedState& state, std::string_view device_id)
{
    const model::GroupMember* member = find_trusted_member(state, device_id);
    if (member == nullptr) return std::nullopt;
    return *member;
}

std::optional<model::GroupMember> trusted_member(AppCore& core, std::string_view device_id)
{
    auto state = core.group().lock();
    return trusted_member_of(*state, device_id);
}

bool is_trusted_member_key_of(
    const model::PersistedState& state, std::string_view device_id, std::span<const std::uint8_t> static_key)
{
    auto member = trusted_member_of(state, device_id);
    return member && member->publicKey == base64url_encode(static_key);
}

bool is_trusted_member_key(
    AppCore& core, std::string_view device_id, std::span<const std::uint8_t> static_key)
{
    // Asked for every message a member sends: the view published at the last change holds the
    // judgement, so a message never waits on a save of the state.
    return is_trusted_member_key_in(*core.group().routing_view(), device_id, static_key);
}

} // namespace velmora::core
