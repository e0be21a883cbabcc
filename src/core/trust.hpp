#pragma once
// Who counts as a trusted member: the one answer every trust question of the network uses.

#include "core/app_core.hpp"
#include "model/group_records.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velmora::core {

// The member `device_id` of the saved group when it is not this computer, its key is not
// among the removed members' and its identity is valid.
std::optional<model::GroupMember> trusted_member(AppCore& core, std::string_view device_id);
std::optional<model::GroupMember> trusted_member_of(
    const model::PersistedState& state, std::string_view device_id);
// The same member in place, valid while the caller holds the state lock; for hot paths.
const model::GroupMember* find_trusted_member(const model::PersistedState& state, std::string_view device_id);

// A trusted member whose key text is exactly the base64url form of `static_key`.
bool is_trusted_member_key(
    AppCore& core, std::string_view device_id, std::span<const std::uint8_t> static_key);
bool is_trusted_member_key_of(
    const model::PersistedState& state, std::string_view device_id, std::span<const std::uint8_t> static_key);

} // namespace velmora::core
