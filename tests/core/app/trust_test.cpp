// Who is trusted: a listed member other than this computer, its key not removed, its identity
// valid; and a link's static key must be that member's key exactly.

#include "base/base64.hpp"
#include "core/core_accessors.hpp"
#include "core/trust.hpp"
#include "model/device_key.hpp"

#include <array>
#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

struct Key {
    std::array<std::uint8_t, 32> bytes {};
    model::GroupMember member;
};

Key key_of(std::uint8_t fill, std::string name)
{
    Key key;
    key.bytes.fill(fill);
    key.member = core::member_from_identity({ model::device_id_from_public_key(key.bytes), std::move(name),
        model::Platform::Windows, model::public_key_text(key.bytes) });
    return key;
}

TEST(Trust, MembersOtherThanThisComputerWithValidUnremovedKeys)
{
    const Key own = key_of(0x21, "own");
    const Key member = key_of(0x22, "member");
    const Key removed = key_of(0x23, "removed");
    Key forged = key_of(0x24, "forged");
    forged.member.id = member.member.id; // another key under a listed id
    forged.member.id[0] = forged.member.id[0] == 'a' ? 'b' : 'a';
    Key low_order = key_of(0x00, "low order");
    const Key stranger = key_of(0x25, "stranger");

    model::PersistedState state;
    state.device.identity = { own.member.id, "own", model::Platform::Windows, own.member.publicKey };
    model::PersistedGroup group;
    group.state.id = "group";
    group.state.members = { own.member, member.member, removed.member, forged.member, low_order.member };
    group.state.removed = { { removed.member.publicKey, 1 } };
    state.group = group;

    struct Row {
        const char* name;
        std::string id;
        bool trusted;
    };
    const Row rows[] = {
        { "a listed member", member.member.id, true },
        { "this computer", own.member.id, false },
        { "a member whose key was removed", removed.member.id, false },
        { "an id not derived from its key", forged.member.id, false },
        { "a low-order key", low_order.member.id, false },
        { "not listed", stranger.member.id, false },
    };
    for (const Row& row : rows)
        EXPECT_EQ(core::trusted_member_of(state, row.id).has_value(), row.trusted) << row.name;

    EXPECT_TRUE(core::is_trusted_member_key_of(state, member.member.id, member.bytes));
    EXPECT_FALSE(core::is_trusted_member_key_of(state, member.member.id, stranger.bytes))
        << "another valid key under the member's id";
    EXPECT_FALSE(core::is_trusted_member_key_of(state, removed.member.id, removed.bytes));
    state.group.reset();
    EXPECT_FALSE(core::trusted_member_of(state, member.member.id)) << "no group trusts nobody";
}

} // namespace
} // namespace velmora::testing
