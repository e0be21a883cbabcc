#pragma once
// Identities and groups for the merge tests.

#include "core/layout_placement.hpp"
#include "model/device_key.hpp"
#include "model/group_state.hpp"
#include "protocol/wire/group_messages.hpp"

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace velmora::testing {

// A member with a key of 32 random bytes (never low order in practice) and its derived id.
inline model::GroupMember random_member(std::mt19937_64& random, std::string name)
{
    std::array<std::uint8_t, 32> key {};
    for (auto& byte : key)
        byte = static_cast<std::uint8_t>(random());
    key[0] |= 0x10; // keeps clear of the all-zero and 01 encodings
    model::GroupMember member;
    member.id = model::device_id_from_public_key(key);
    member.name = std::move(name);
    member.platform = model::Platform::Windows;
    member.publicKey = model::public_key_text(key);
    member.online = true;
    member.lastSeenMs = 0;
    return member;
}

inline model::GroupState group_of(std::vector<model::GroupMember> members, std::uint64_t revision = 1)
{
    model::GroupState group { .id = "group-1", .name = "Desk", .revision = revision };
    group.layout = core::rebuild_layout(members, "", std::nullopt);
    group.members = std::move(members);
    return group;
}

inline protocol::GroupPackage package_of(model::GroupState group)
{
    return protocol::GroupPackage { std::move(group), std::vector<std::uint8_t>(32, 7) };
}

} // namespace velmora::testing
