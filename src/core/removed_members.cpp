#include "core/removed_members.hpp"

#include "base/base64.hpp"
#include "core/group_revision.hpp"
#include "model/state/data_protector.hpp"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace velmora::core {

std::vector<model::RemovedMember> merge_removed_lists(const std::vector<model::RemovedMember>& first,
    const std::vector<model::RemovedMember>& second, const KeyViews& protected_keys)
{
    // Views into the two lists: one copy of each kept key, at the end.
    struct Entry {
        std::string_view key;
        std::uint64_t at;
        bool is_protected = false;
    };
    std::vector<Entry> entries;
    entries.reserve(first.size() + second.size());
    // Where each key's entry is; only looked up, so its order never shows.
    std::unordered_map<std::string_view, std::size_t> position;
    position.reserve(first.size() + second.size());
    for (const auto* list : { &first, &second }) {
        for (const model::RemovedMember& entry : *list) {
            auto [at, inserted] = position.try_emplace(entry.publicKey, entries.size());
            if (inserted)
                entries.push_back(
                    { entry.publicKey, entry.removedAtMs, protected_keys.contains(entry.publicKey) });
            else
                entries[at->second].at = std::min(entries[at->second].at, entry.removedAtMs);
        }
    }
    // Keys are unique now, so this order is total. string_view compares bytewise as unsigned
    // chars, a shorter prefix first.
    std::sort(entries.begin(), entries.end(), [](const Entry& left, const Entry& right) {
        return left.at != right.at ? left.at < right.at : left.key < right.key;
    });
    if (entries.size() > max_removed_members) {
        // The oldest unprotected entries go; protected ones always stay.
        const auto is_protected = [](const Entry& entry) { return entry.is_protected; };
        const std::size_t protected_count
            = static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), is_protected));
        const std::size_t unprotected = entries.size() - protected_count;
        const std::size_t room
            = max_removed_members > protected_count ? max_removed_members - protected_count : 0;
        std::size_t to_drop = unprotected > room ? unprotected - room : 0;
        std::erase_if(entries, [&](const Entry& entry) {
            if (to_drop == 0 || is_protected(entry)) return false;
            --to_drop;
            return true;
        });
    }
    std::vector<model::RemovedMember> merged;
    merged.reserve(entries.size());
    for (const Entry& entry : entries)
        merged.push_back(model::RemovedMember { std::string(entry.key), entry.at });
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
