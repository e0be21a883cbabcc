// JSON forms of GroupState, GroupInternetPolicy and RemovedMember: the skip rules of the writer
// and the per-record reader rules.

#include "model/group_state_json.hpp"
#include "model/json/json_codec.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace velmora::model {
namespace {

constexpr std::string_view five_keys
    = R"("id":"g","name":"Quiet Orbit","revision":3,"members":[],"layout":[])";

std::string group_text(std::string_view extra)
{
    return "{" + std::string(five_keys) + std::string(extra) + "}";
}

std::string outcome(const std::string& text)
{
    Result<GroupState> result = read_json_document<GroupState>(text);
    return result ? "ok" : result.error().message();
}

GroupState read_ok(const std::string& text)
{
    Result<GroupState> result = read_json_document<GroupState>(text);
    EXPECT_TRUE(result) << text << ": " << (result ? "" : result.error().message());
    return result ? *result : GroupState {};
}

const GroupInternetPolicy policy { true, false, 1700000000000, "66687aadf862bd776c8fc18b" };
const RemovedMember removal { "ZmFrZS1rZXk", 1700000000001 };

TEST(GroupStateJsonTest, WriterLeavesOutAnAbsentPolicyAndAnEmptyRemovalList)
{
    GroupState group = read_ok(group_text(""));
    EXPECT_FALSE(group.internet.has_value());
    EXPECT_TRUE(group.removed.empty());
    EXPECT_EQ(to_json_text(group), group_text("")) << "exactly the five keys, in order";

    group.internet = policy;
    group.removed = { removal };
    std::string seven;
    write_group_state_json(group, seven, JsonLayout::compact());
    EXPECT_EQ(seven,
        group_text(
            R"(,"internet":{"fallbackEnabled":true,"videoEnabled":false,"updatedAtMs":1700000000000,)"
            R"("updatedBy":"66687aadf862bd776c8fc18b"},"removed":[{"publicKey":"ZmFrZS1rZXk","removedAtMs":1700000000001}])"));
    EXPECT_EQ(read_ok(seven), group);

    group.removed.clear();
    EXPECT_EQ(to_json_text(group).find("removed"), std::string::npos);

    group.internet.reset();
    group.removed = { removal };
    EXPECT_EQ(to_json_text(group),
        group_text(R"(,"removed":[{"publicKey":"ZmFrZS1rZXk","removedAtMs":1700000000001}])"));
}

TEST(GroupStateJsonTest, PrettyLayoutOfAWholeGroup)
{
    GroupState group;
    group.id = "g";
    group.name = "n";
    group.revision = 9007199254740991;
    group.members = { GroupMember { "a", "A", Platform::Linux, "k", true, false, std::nullopt } };
    group.layout = { LayoutNode { "a", 0, 0, 1, 1, {} } };
    group.internet = policy;
    std::string text;
    write_group_state_json(group, text, JsonLayout::indented());
    EXPECT_EQ(text, R"({
  "id": "g",
  "name": "n",
  "revision": 9007199254740991,
  "members": [
    {
      "id": "a",
      "name": "A",
      "platform": "linux",
      "publicKey": "k",
      "online": true,
      "paused": false,
      "lastSeenMs": null
    }
  ],
  "layout": [
    {
      "deviceId": "a",
      "x": 0.0,
      "y": 0.0,
      "width": 1.0,
      "height": 1.0,
      "displays": []
    }
  ],
  "internet": {
    "fallbackEnabled": true,
    "videoEnabled": false,
    "updatedAtMs": 1700000000000,
    "updatedBy": "66687aadf862bd776c8fc18b"
  }
})");
    EXPECT_EQ(read_ok(text), group);
}

TEST(GroupStateJsonTest, ReaderCases)
{
    struct Case {
        std::string_view reason;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        { "internet null reads as absent", group_text(R"(,"internet":null)"), "ok" },
        { "internet null still counts as given", group_text(R"(,"internet":null,"internet":null)"),
            "duplicate field `internet` at line 1 column 95" },
        { "internet as a policy array", group_text(R"(,"internet":[true,true,5,"d"])"), "ok" },
        { "removed as an empty array", group_text(R"(,"removed":[])"), "ok" },
        { "removed null is refused", group_text(R"(,"removed":null)"),
            "invalid type: null, expected a sequence at line 1 column 83" },
        { "revision -1", R"({"id":"g","name":"n","revision":-1})",
            "invalid value: integer `-1`, expected u64 at line 1 column 34" },
        { "revision 1.5", R"({"id":"g","name":"n","revision":1.5})",
            "invalid type: floating point `1.5`, expected u64 at line 1 column 35" },
        { "revision beyond 2^53 - 1 is the core's business",
            R"({"id":"g","name":"n","revision":18446744073709551615,"members":[],"layout":[]})", "ok" },
        { "layout missing", R"({"id":"g","name":"n","revision":1,"members":[]})",
            "missing field `layout` at line 1 column 47" },
        { "policy without updatedAtMs and updatedBy names updatedAtMs",
            group_text(R"(,"internet":{"fallbackEnabled":true,"videoEnabled":true})"),
            "missing field `updatedAtMs` at line 1 column 124" },
        { "policy given as null inside the policy", group_text(R"(,"internet":{"fallbackEnabled":null})"),
            "invalid type: null, expected a boolean at line 1 column 103" },
        { "array of 5: no policy, no removals", R"(["g","n",1,[],[]])", "ok" },
        { "array of 6 with a null policy", R"(["g","n",1,[],[],null])", "ok" },
        { "array of 7", R"(["g","n",1,[],[],[false,false,0,""],[["k",1]]])", "ok" },
        { "array of 4", R"(["g","n",1,[]])",
            "invalid length 4, expected struct GroupState with 7 elements at line 1 column 14" },
        { "array of 8", R"(["g","n",1,[],[],null,[],0])", "trailing characters at line 1 column 26" },
        { "removal array of 1", R"(["g","n",1,[],[],null,[["k"]]])",
            "invalid length 1, expected struct RemovedMember with 2 elements at line 1 column 28" },
        { "policy array of 3", R"(["g","n",1,[],[],[true,true,1]])",
            "invalid length 3, expected struct GroupInternetPolicy with 4 elements at line 1 column 30" },
        { "a member with a bad platform", R"(["g","n",1,[["a","b","Linux","k",true,false,null]],[]])",
            "unknown variant `Linux`, expected one of `windows`, `macos`, `linux`, `unknown` at line 1 "
            "column 28" },
    };
    for (const Case& row : cases)
        EXPECT_EQ(outcome(row.input), row.expected) << row.reason << "\n  input: " << row.input;

    GroupState absent = read_ok(group_text(R"(,"internet":null,"removed":[])"));
    EXPECT_FALSE(absent.internet.has_value());
    EXPECT_TRUE(absent.removed.empty());
    EXPECT_EQ(to_json_text(absent), group_text("")) << "written back by leaving both keys out";

    GroupState five = read_ok(R"(["g","n",1,[],[]])");
    EXPECT_FALSE(five.internet.has_value());
    EXPECT_TRUE(five.removed.empty());

    GroupState seven = read_ok(R"(["g","n",1,[],[],[false,true,5,"d"],[["k",1]]])");
    EXPECT_EQ(seven.internet, (GroupInternetPolicy { false, true, 5, "d" }));
    EXPECT_EQ(seven.removed, (std::vector<RemovedMember> { { "k", 1 } }));
}

TEST(GroupStateJsonTest, NamedReadersOfTheInnerRecords)
{
    {
        JsonReader reader("null");
        Result<std::optional<GroupInternetPolicy>> read = read_optional_group_internet_policy_json(reader);
        ASSERT_TRUE(read);
        EXPECT_FALSE(read->has_value());
    }
    {
        JsonReader reader(R"({"updatedBy":"d","updatedAtMs":2,"videoEnabled":false,"fallbackEnabled":true})");
        Result<std::optional<GroupInternetPolicy>> read = read_optional_group_internet_policy_json(reader);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, (GroupInternetPolicy { true, false, 2, "d" }));
    }
    {
        JsonReader reader(R"({"fallbackEnabled":true})");
        Result<GroupInternetPolicy> read = read_group_internet_policy_json(reader);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message(), "missing field `videoEnabled` at line 1 column 24");
    }
    {
        JsonReader reader(R"([{"publicKey":"a","removedAtMs":1},["b",2]])");
        Result<std::vector<RemovedMember>> read = read_removed_member_list_json(reader);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, (std::vector<RemovedMember> { { "a", 1 }, { "b", 2 } }));
    }
    {
        JsonReader reader(R"({"publicKey":"a"})");
        Result<RemovedMember> read = read_removed_member_json(reader);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message(), "missing field `removedAtMs` at line 1 column 17");
    }
    std::string text;
    write_group_internet_policy_json(policy, text, JsonLayout::compact());
    write_removed_member_json(removal, text, JsonLayout::compact());
    EXPECT_EQ(text,
        R"({"fallbackEnabled":true,"videoEnabled":false,"updatedAtMs":1700000000000,"updatedBy":"66687aadf862bd776c8fc18b"})"
        R"({"publicKey":"ZmFrZS1rZXk","removedAtMs":1700000000001})");
}

} // namespace
} // namespace velmora::model
