#include "core/removed_members.hpp"

#include "base/base64.hpp"
#include "core/group_revision.hpp"
#include "model/state/data_protector.hpp"

#include <algorithm>
#include <string_view>
#include <tuple>

namespace velmora::core {

RemovalUnion union_of_removals(const std::vector<model::RemovedMember>& first,
    const std::vector<model::RemovedMember>& second, const ProtectedKeys& protected_keys)
{
    // Views into the two lists: one copy of each kept key, at the end.
    struct Entry {
        std::string_view key;
        std::uint64_t at = 0;
        bool in_second = false;
        bool is_protected = false;
    };
    std::vector<Entry> entries;
    entries.reserve(first.size() + second.size());
    // Where each key's entry is.
    KeyViews position;
    position.reserve(first.size() + second.size());
    const auto add = [&](std::string_view key, std::uint64_t removed_at, bool in_second) {
        auto [at, inserted] = position.insert(key);
        if (inserted) {
            entries.push_back({ key, removed_at, in_second });
        } else {
            entries[at].at = std::min(entries[at].at, removed_at);
            entries[at].in_second = entries[at].in_second || in_second;
        }
    };
    // Copies in step hold the same keys in the same order: one pass over both.
    const bool same_keys = first.size() == second.size()
        && std::equal(first.begin(), first.end(), second.begin(),
            [](const auto& left, const auto& right) { return left.publicKey == right.publicKey; });
    if (same_keys) {
        for (std::size_t i = 0; i < first.size(); ++i)
            add(first[i].publicKey, std::min(first[i].removedAtMs, second[i].removedAtMs), true);
    } else {
        for (const model::RemovedMember& entry : first)
            add(entry.publicKey, entry.removedAtMs, false);
        for (const model::RemovedMember& entry : second)
            add(entry.publicKey, entry.removedAtMs, true);
    }
    RemovalUnion merged;
    merged.protected_listed.reserve(protected_keys.size());
    for (std::string_view key : protected_keys) {
        const auto at = position.find(key);
        if (at) entries[*at].is_protected = true;
        // Protected entries are never cut below.
        merged.protected_listed.push_back(at.has_value());
    }
    // Keys are unique now, so this order is total. string_view compares bytewise as unsigned
    // chars, a shorter prefix first. Saved lists are in this order already.
    const auto by_time_then_key = [](const Entry& left, const Entry& right) {
        return left.at != right.at ? left.at < right.at : left.key < right.key;
    };
    if (!std::is_sorted(entries.begin(), entries.end(), by_time_then_key))
        std::sort(entries.begin(), entries.end(), by_time_then_key);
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
    merged.list.reserve(entries.size());
    for (const Entry& entry : entries) {
        merged.list.push_back(model::RemovedMember { std::string(entry.key), entry.at });
        merged.second_holds_every_key = merged.second_holds_every_key && entry.in_second;
    }
    return merged;
}

std::vector<model::RemovedMember> merge_removed_lists(const std::vector<model::RemovedMember>& first,
    const std::vector<model::RemovedMember>& second, const ProtectedKeys& protected_keys)
{
    return union_of_removals(first, second, protected_keys).list;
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
