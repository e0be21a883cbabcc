#pragma once
// Folding a received copy of the group into this computer's copy. Pure functions: no lock, no
// network, no save. Every member computes the same merged group from the same two copies.

#include "base/error.hpp"
#include "core/core_tables.hpp"
#include "model/group_records.hpp"
#include "model/group_state.hpp"
#include "protocol/wire/group_messages.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::core {

inline constexpr std::size_t group_secret_length = 32;
inline constexpr std::size_t max_received_members = 256;
inline constexpr std::size_t max_received_removals = 1024;
inline constexpr std::size_t max_policy_author_bytes = 64;

inline constexpr std::string_view invalid_group_key_text = "received an invalid group key";
inline constexpr std::string_view group_without_id_text = "received a group without an id or name";
inline constexpr std::string_view invalid_revision_text = "received a group with an invalid revision";
inline constexpr std::string_view invalid_member_count_text = "received a group with an invalid member count";
inline constexpr std::string_view invalid_member_identity_text
    = "received a group member with an invalid identity";
inline constexpr std::string_view duplicate_member_text = "received a group with a duplicate member";
inline constexpr std::string_view invalid_removals_text = "received invalid group removals";
inline constexpr std::string_view invalid_policy_text = "received an invalid group policy";

inline constexpr std::string_view decision_other_group_text = "join decision is for a different group";
inline constexpr std::string_view decision_members_text
    = "join decision must include this computer and the approving computer";
inline constexpr std::string_view decision_removes_text = "join decision removes this computer";

// The first check the package fails, in a fixed order (the key first).
[[nodiscard]] Result<void> validate_received_group(const protocol::GroupPackage& package);

// The bytes compared when two copies of one revision differ: name, layout positions and
// members, each list in a fixed order, as compact JSON.
std::string canonical_group_json(const model::GroupState& group);

// The layout kept in step with the members and this computer's displays; a fresh layout when
// the given one breaks the layout rules before or after.
std::vector<model::LayoutNode> repair_merged_layout(std::vector<model::LayoutNode> layout,
    const std::vector<model::GroupMember>& members, std::string_view own_id,
    const std::vector<model::DisplayInfo>& own_displays);

struct MergedGroup {
    model::GroupState group;
    // The sender's copy lacks something of the result, which must therefore travel on.
    bool differs_from_received = false;
};

// `received` is validated and its times clamped; `local` (same id) has its policy time clamped
// the same way. `own` is this computer's member record.
MergedGroup merge_received_group(const std::optional<model::GroupState>& local,
    const model::GroupState& received, const model::GroupMember& own,
    const std::vector<model::DisplayInfo>& own_displays);

// The group checks of a received join decision; the package's checks come first.
[[nodiscard]] Result<void> validate_join_decision(const OutgoingJoin& entry, std::string_view own_id,
    std::string_view own_public_key, const protocol::GroupPackage& package);

} // namespace velmora::core
