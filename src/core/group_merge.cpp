#include "core/group_merge.hpp"

#include "base/base64.hpp"
#include "base/utf8.hpp"
#include "core/device_identity_check.hpp"
#include "core/group_revision.hpp"
#include "core/layout_placement.hpp"
#include "core/layout_validation.hpp"
#include "core/removed_members.hpp"
#include "model/json/json_writer.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <tuple>

namespace velmora::core {

using model::GroupInternetPolicy;
using model::GroupMember;
using model::GroupState;
using model::LayoutNode;

namespace {

bool is_blank(std::string_view text)
{
    return trim_white_space(text).empty();
}

bool decodes_to_key(std::string_view text)
{
    auto bytes = base64url_decode(text);
    return bytes && bytes->size() == 32;
}

GroupInternetPolicy normalised(GroupInternetPolicy policy)
{
    policy.videoEnabled = policy.fallbackEnabled && policy.videoEnabled;
    return policy;
}

std::optional<GroupInternetPolicy> normalised(const std::optional<GroupInternetPolicy>& policy)
{
    if (!policy) return std::nullopt;
    return normalised(*policy);
}

int grants(const GroupInternetPolicy& policy)
{
    return int { policy.fallbackEnabled } + int { policy.videoEnabled };
}

// The later change wins; on equal times the one granting less, then the greater author (the
// received copy's only when strictly greater, so both sides pick the same).
std::optional<GroupInternetPolicy> merged_policy(const std::optional<GroupInternetPolicy>& local_policy,
    const std::optional<GroupInternetPolicy>& received_policy)
{
    auto local = normalised(local_policy);
    auto received = normalised(received_policy);
    if (!local) return received;
    if (!received) return local;
    if (local->updatedAtMs != received->updatedAtMs)
        return local->updatedAtMs > received->updatedAtMs ? local : received;
    if (grants(*local) != grants(*received)) return grants(*local) < grants(*received) ? local : received;
    return received->updatedBy > local->updatedBy ? received : local;
}

// Views into the members' keys, which must outlive the list.
ProtectedKeys member_keys(std::initializer_list<const std::vector<GroupMember>*> lists)
{
    ProtectedKeys keys;
    for (const auto* members : lists)
        for (const GroupMember& member : *members)
            keys.push_back(member.publicKey);
    return keys;
}

// The views point into `removed`, which must outlive the set.
KeyViews removal_keys(const std::vector<model::RemovedMember>& removed)
{
    KeyViews keys;
    keys.reserve(removed.size());
    for (const auto& entry : removed)
        keys.insert(entry.publicKey);
    return keys;
}

struct TakenMembers {
    std::vector<GroupMember> members;
    bool own_taken = false;
    // Every taken id is the id of some received member.
    bool received_has_every_id = true;
};

// Walks the base copy's members, then the other's: an entry is skipped when one with its id
// was taken already, taken as `own` when it is this computer's, skipped when its key is
// tombstoned (`removed` tells by position: the local copy's members, then the received copy's),
// taken otherwise.
TakenMembers take_members(const GroupState& local, const GroupState& received, bool received_is_base,
    const GroupMember& own, const std::vector<bool>& removed)
{
    TakenMembers taken;
    taken.members.reserve(std::max(local.members.size(), received.members.size()) + 1);
    KeyViews ids; // views into the two copies' members, by position in taken.members
    ids.reserve(local.members.size() + received.members.size());
    std::vector<bool> id_in_received; // by position in taken.members
    KeyViews skipped_received_ids; // received members not taken for their tombstone
    const auto walk = [&](const GroupState& copy, bool from_received, std::size_t removed_offset) {
        for (std::size_t i = 0; i < copy.members.size(); ++i) {
            const GroupMember& member = copy.members[i];
            const bool is_own = member.id == own.id;
            if (!is_own && removed[removed_offset + i]) {
                if (!from_received) continue;
                if (const auto at = ids.find(member.id))
                    id_in_received[*at] = true;
                else
                    skipped_received_ids.insert(member.id);
                continue;
            }
            const auto [at, inserted] = ids.insert(member.id);
            if (!inserted) {
                if (from_received) id_in_received[at] = true;
                continue;
            }
            taken.members.push_back(is_own ? own : member);
            taken.own_taken = taken.own_taken || is_own;
            id_in_received.push_back(from_received || skipped_received_ids.contains(member.id));
        }
    };
    if (received_is_base) {
        walk(received, true, local.members.size());
        walk(local, false, 0);
    } else {
        walk(local, false, 0);
        walk(received, true, local.members.size());
    }
    taken.received_has_every_id
        = std::all_of(id_in_received.begin(), id_in_received.end(), [](bool in) { return in; });
    return taken;
}

const GroupMember* find_member(const std::vector<GroupMember>& members, std::string_view id)
{
    auto found = std::find_if(
        members.begin(), members.end(), [&](const GroupMember& member) { return member.id == id; });
    return found == members.end() ? nullptr : &*found;
}

const LayoutNode* find_node(const std::vector<LayoutNode>& layout, std::string_view id)
{
    auto found = std::find_if(
        layout.begin(), layout.end(), [&](const LayoutNode& node) { return node.deviceId == id; });
    return found == layout.end() ? nullptr : &*found;
}

// Whether the sender's copy already holds everything of the merged one, from what the member
// walk and the removal union found out on the way.
bool received_holds_merge(const GroupState& merged, const GroupState& received, const GroupMember& own,
    const TakenMembers& taken, const RemovalUnion& removals)
{
    // Without this computer in either copy its entry is appended, and the sender lacks it.
    if (!taken.own_taken || !taken.received_has_every_id) return false;
    const GroupMember* own_there = find_member(received.members, own.id);
    if (!own_there || own_there->name != own.name || own_there->platform != own.platform
        || own_there->publicKey != own.publicKey || own_there->paused != own.paused)
        return false;
    if (!removals.second_holds_every_key) return false;
    return merged.internet == received.internet;
}

// The order of the two copies' canonical texts. Different names decide it alone: the JSON text
// of a string is never a proper prefix of another's, so the texts already differ in the name.
std::strong_ordering compare_canonical_texts(const GroupState& left, const GroupState& right)
{
    if (left.name != right.name) {
        std::string left_name;
        std::string right_name;
        model::append_json_string(left_name, left.name);
        model::append_json_string(right_name, right.name);
        return left_name <=> right_name;
    }
    return canonical_group_json(left) <=> canonical_group_json(right);
}

MergedGroup merge_into_nothing(
    const GroupState& received, const GroupMember& own, const std::vector<model::DisplayInfo>& own_displays)
{
    GroupState merged = received;
    merged.internet = normalised(received.internet);
    merged.removed = merge_removed_lists({}, received.removed, member_keys({ &received.members }));
    const auto removed = removal_keys(merged.removed);
    std::erase_if(merged.members,
        [&](const GroupMember& member) { return member.id != own.id && removed.contains(member.publicKey); });
    for (GroupMember& member : merged.members)
        if (member.id == own.id) member = own;
    merged.layout = repair_merged_layout(received.layout, merged.members, own.id, own_displays);
    return MergedGroup { std::move(merged), false };
}

} // namespace

Result<void> validate_received_group(const protocol::GroupPackage& package)
{
    const GroupState& group = package.group;
    if (package.secret.size() != group_secret_length) return fail(invalid_group_key_text);
    if (is_blank(group.id) || is_blank(group.name)) return fail(group_without_id_text);
    if (group.revision > max_group_revision) return fail(invalid_revision_text);
    if (group.members.empty() || group.members.size() > max_received_members)
        return fail(invalid_member_count_text);
    for (std::size_t i = 0; i < group.members.size(); ++i) {
        const GroupMember& member = group.members[i];
        if (!validate_device_identity(member.id, member.publicKey)) return fail(invalid_member_identity_text);
        for (std::size_t j = 0; j < i; ++j)
            if (group.members[j].id == member.id) return fail(duplicate_member_text);
    }
    if (group.removed.size() > max_received_removals) return fail(invalid_removals_text);
    for (const auto& entry : group.removed)
        if (!decodes_to_key(entry.publicKey)) return fail(invalid_removals_text);
    if (group.internet && group.internet->updatedBy.size() > max_policy_author_bytes)
        return fail(invalid_policy_text);
    return {};
}

std::string canonical_group_json(const GroupState& group)
{
    std::vector<const LayoutNode*> nodes;
    for (const LayoutNode& node : group.layout)
        nodes.push_back(&node);
    std::sort(nodes.begin(), nodes.end(), [](const LayoutNode* left, const LayoutNode* right) {
        return std::tuple(std::string_view(left->deviceId), std::bit_cast<std::uint64_t>(left->x),
                   std::bit_cast<std::uint64_t>(left->y))
            < std::tuple(std::string_view(right->deviceId), std::bit_cast<std::uint64_t>(right->x),
                std::bit_cast<std::uint64_t>(right->y));
    });
    std::vector<const GroupMember*> members;
    for (const GroupMember& member : group.members)
        members.push_back(&member);
    // std::string_view compares as unsigned bytes, a shorter prefix first.
    std::sort(members.begin(), members.end(), [](const GroupMember* left, const GroupMember* right) {
        return std::tie(left->id, left->name, left->publicKey, left->paused)
            < std::tie(right->id, right->name, right->publicKey, right->paused);
    });

    std::string out;
    model::JsonWriter writer(out, model::JsonLayout::compact());
    model::JsonWriter::Cursor top;
    writer.begin_array();
    writer.element(top);
    writer.string(group.name);

    writer.element(top);
    model::JsonWriter::Cursor layout;
    writer.begin_array();
    for (const LayoutNode* node : nodes) {
        writer.element(layout);
        model::JsonWriter::Cursor entry;
        writer.begin_array();
        writer.element(entry);
        writer.string(node->deviceId);
        writer.element(entry);
        writer.number(node->x);
        writer.element(entry);
        writer.number(node->y);
        writer.end_array(entry);
    }
    writer.end_array(layout);

    writer.element(top);
    model::JsonWriter::Cursor list;
    writer.begin_array();
    for (const GroupMember* member : members) {
        writer.element(list);
        model::JsonWriter::Cursor entry;
        writer.begin_array();
        writer.element(entry);
        writer.string(member->id);
        writer.element(entry);
        writer.string(member->name);
        writer.element(entry);
        writer.string(member->publicKey);
        writer.element(entry);
        writer.boolean(member->paused);
        writer.end_array(entry);
    }
    writer.end_array(list);
    writer.end_array(top);
    return out;
}

std::vector<LayoutNode> repair_merged_layout(std::vector<LayoutNode> layout,
    const std::vector<GroupMember>& members, std::string_view own_id,
    const std::vector<model::DisplayInfo>& own_displays)
{
    if (validate_layout(layout)) {
        sync_layout_with_members(layout, members);
        update_node_displays(layout, own_id, own_displays);
        if (validate_layout(layout)) return layout;
    }
    return rebuild_layout(members, own_id, own_displays);
}

MergedGroup merge_received_group(const std::optional<GroupState>& local, const GroupState& received,
    const GroupMember& own, const std::vector<model::DisplayInfo>& own_displays)
{
    if (!local) return merge_into_nothing(received, own, own_displays);

    bool received_is_base = received.revision > local->revision;
    bool tie_resolved = false;
    if (received.revision == local->revision) {
        const auto order = compare_canonical_texts(received, *local);
        received_is_base = order >= 0;
        tie_resolved = order != 0;
    }
    const GroupState& base = received_is_base ? received : *local;

    GroupState merged;
    merged.id = local->id;
    merged.name = base.name;
    merged.internet = merged_policy(local->internet, received.internet);

    // Copies in step list the same keys: each is looked up once.
    const bool keys_in_step = local->members.size() == received.members.size()
        && std::equal(local->members.begin(), local->members.end(), received.members.begin(),
            [](const GroupMember& left, const GroupMember& right) {
                return left.publicKey == right.publicKey;
            });
    RemovalUnion removals = union_of_removals(local->removed, received.removed,
        keys_in_step ? member_keys({ &local->members })
                     : member_keys({ &local->members, &received.members }));
    std::vector<bool> tombstoned = std::move(removals.protected_listed);
    if (keys_in_step) {
        const std::size_t count = tombstoned.size();
        tombstoned.resize(count * 2);
        for (std::size_t i = 0; i < count; ++i)
            tombstoned[count + i] = tombstoned[i];
    }
    TakenMembers taken = take_members(*local, received, received_is_base, own, tombstoned);
    merged.members = std::move(taken.members);
    if (!taken.own_taken) merged.members.push_back(own);

    merged.layout = base.layout;
    for (LayoutNode& node : merged.layout) {
        if (!node.displays.empty()) continue;
        if (const LayoutNode* there = find_node(local->layout, node.deviceId))
            node.displays = there->displays;
    }
    merged.layout = repair_merged_layout(std::move(merged.layout), merged.members, own.id, own_displays);

    bool bump = true;
    bool differs = true;
    merged.removed = std::move(removals.list);
    if (received_holds_merge(merged, received, own, taken, removals)) {
        bump = tie_resolved && !received_is_base;
        differs = bump || local->revision > received.revision;
    }
    const std::uint64_t larger = std::max(local->revision, received.revision);
    merged.revision
        = bump ? std::min(larger, max_group_revision - 1) + 1 : std::min(larger, max_group_revision);
    return MergedGroup { std::move(merged), differs };
}

Result<void> validate_join_decision(const OutgoingJoin& entry, std::string_view own_id,
    std::string_view own_public_key, const protocol::GroupPackage& package)
{
    if (auto valid = validate_received_group(package); !valid) return valid;
    const GroupState& group = package.group;
    if (entry.requested_group_id && *entry.requested_group_id != group.id)
        return fail(decision_other_group_text);
    if (!find_member(group.members, own_id)) return fail(decision_members_text);
    if (!find_member(group.members, entry.approver_id)) return fail(decision_members_text);
    for (const auto& removal : group.removed)
        if (removal.publicKey == own_public_key) return fail(decision_removes_text);
    return {};
}

} // namespace velmora::core
