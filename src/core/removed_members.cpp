#include "core/removed_members.hpp"

#include "base/base64.hpp"
#include "core/group_revision.hpp"
#include "model/state/data_protector.hpp"

#include <algorithm>
#include <map>
#include <tuple>

namespace velmora::core {

std::vector<model::RemovedMember> merge_removed_lists(const std::vector<model::RemovedMember>& first,
    const std::vector<model::RemovedMember>& second, const std::set<std::string>& protected_keys)
{
    std::map<std::string, std::uint64_t> earliest;
    for (const auto* list : { &first, &second }) {
        for (const model::RemovedMember& entry : *list) {
            auto [at, inserted] = earliest.emplace(entry.publicKey, entry.removedAtMs);
            if (!inserted) at->second = std::min(at->second, entry.removedAtMs);
        }
    }
    std::vector<model::RemovedMember> merged;
    merged.reserve(earliest.size());
    for (auto& [key, time] : earliest)
        merged.push_back(model::RemovedMember { key, time });
    // std::string compares bytewise as unsigned chars, shorter prefix first.
    std::sort(merged.begin(), merged.end(), [](const auto& left, const auto& right) {
        return std::tie(left.removedAtMs, left.publicKey) < std::tie(right.removedAtMs, right.publicKey);
    });
    if (merged.size() <= max_removed_members) return merged;

    const auto is_protected
        = [&](const model::RemovedMember& entry) { return protected_keys.contains(entry.publicKey); };
    const std::size_t protected_count
        = static_cast<std::size_t>(std::count_if(merged.begin(), merged.end(), is_protected));
    const std::size_t unprotected = merged.size() - protected_count;
    const std::size_t room
        = max_removed_members > protected_count ? max_removed_members - protected_count : 0;
    std::size_t to_drop = unprotected > room ? unprotected - room : 0;
    std::erase_if(merged, [&](const model::RemovedMember& entry) {
        if (to_drop == 0 || is_protected(entry)) return false;
        --to_drop;
        return true;
    });
    return merged;
}

void record_removed_member(
    model::GroupState& group, const model::GroupMember& removed, std::uint64_t removed_at_ms)
{
    // The caller may pass an element of group.members, which the erase below frees.
    const model::GroupMember member = removed;
    group.removed = merge_removed_lists(
        group.removed, { model::RemovedMember { member.publicKey, removed_at_ms } }, { member.publicKey });
    std::erase_if(group.members, [&](const model::GroupMember& entry) { return entry.id == member.id; });
    std::erase_if(group.layout, [&](const model::LayoutNode& node) { return node.deviceId == member.id; });
    group.revision = raised_revision(group.revision);
}

void drop_removed_members(std::vector<model::GroupMember>& members, const model::GroupMember& keep,
    const std::set<std::string>& removed_keys)
{
    std::erase_if(members, [&](const model::GroupMember& member) {
        return member.id != keep.id && removed_keys.contains(member.publicKey);
    });
}

std::optional<protocol::GroupPackage> removal_notice_package(const model::GroupState& group,
    const model::SecretText& secret, const model::GroupMember& own_member, const std::string& removed_key)
{
    const auto tombstone = std::find_if(group.removed.begin(), group.removed.end(),
        [&](const model::RemovedMember& entry) { return entry.publicKey == removed_key; });
    if (tombstone == group.removed.end()) return std::nullopt;

    model::GroupState notice { .id = group.id, .name = group.name, .revision = group.revision };
    notice.members = { own_member };
    for (const model::LayoutNode& node : group.layout)
        if (node.deviceId == own_member.id) notice.layout.push_back(node);
    notice.removed = { *tombstone };

    auto bytes = base64url_decode(secret.view());
    if (!bytes || bytes->size() != model::plain_secret_length) {
        if (bytes) model::wipe_secret(bytes->data(), bytes->size());
        return std::nullopt;
    }
    return protocol::GroupPackage { .group = std::move(notice), .secret = std::move(*bytes) };
}

} // namespace velmora::core
