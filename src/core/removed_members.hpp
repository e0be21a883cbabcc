#pragma once
// Tombstones of computers removed from the group, and what a removed computer is told.

#include "core/key_views.hpp"
#include "model/group_records.hpp"
#include "model/group_state.hpp"
#include "model/secret.hpp"
#include "protocol/wire/group_messages.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::core {

// The removal list keeps at most this many tombstones beyond the protected ones.
inline constexpr std::size_t max_removed_members = 256;

// One entry per key with its earliest time, sorted by time then key, the oldest unprotected
// entries dropped beyond the limit. Protected keys are never dropped.
// Views of the protected keys; repeats do no harm.
using ProtectedKeys = std::vector<std::string_view>;

std::vector<model::RemovedMember> merge_removed_lists(const std::vector<model::RemovedMember>& first,
    const std::vector<model::RemovedMember>& second, const ProtectedKeys& protected_keys);

struct RemovalUnion {
    std::vector<model::RemovedMember> list; // as merge_removed_lists answers
    bool second_holds_every_key = true; // each kept key is also in the second list
    // Per protected key, in the order given: whether the list holds it.
    std::vector<bool> protected_listed;
};
RemovalUnion union_of_removals(const std::vector<model::RemovedMember>& first,
    const std::vector<model::RemovedMember>& second, const ProtectedKeys& protected_keys);

// Tombstones `member` at `removed_at_ms`, drops it and its nodes, and raises the revision.
void record_removed_member(
    model::GroupState& group, const model::GroupMember& member, std::uint64_t removed_at_ms);

// Drops every member whose key is in `removed_keys`, except the one with `keep`'s id.
void drop_removed_members(std::vector<model::GroupMember>& members, const model::GroupMember& keep,
    const std::set<std::string>& removed_keys);

// What a removed computer is sent: the group reduced to this computer and the one tombstone.
// None when the key is not tombstoned or the stored secret is not a 32-byte key text.
std::optional<protocol::GroupPackage> removal_notice_package(const model::GroupState& group,
    const model::SecretText& secret, const model::GroupMember& own_member, const std::string& removed_key);

} // namespace velmora::core
