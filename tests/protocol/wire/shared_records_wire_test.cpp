// The shared records inside messages: identities, members, displays, layout nodes, the platform,
// and the group state with its policy and removals. Golden bytes are written out by hand from
// the format's rules (headers as hex, names as ASCII), not produced by the writer under test.

#include "decode_rows.hpp"
#include "model/group_state.hpp"
#include "protocol/wire/wire_message.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace velmora::protocol {
namespace {

using testing::accept;
using testing::ascii;
using testing::check_decode_rows;
using testing::entry;
using testing::f64;
using testing::fixstr;
using testing::refuse;
using Kind = DecodeErrorKind;
using testing::device_id;

const std::string public_key = "yV3oZb6b0F2x1f7qS5bYkQm0VwqHnTzW2aQKcF9s8Xo";

model::DeviceIdentity windows_identity()
{
    return { device_id, "Desk", model::Platform::Windows, public_key };
}

const std::string windows_identity_hex = "84" + entry("id", "b8" + ascii(device_id))
    + entry("name", fixstr("Desk")) + entry("platform", fixstr("windows"))
    + entry("publicKey", "d92b" + ascii(public_key));

model::DisplayInfo sample_display()
{
    return { "display-1", "Main display", -1920, 0, 1920, 1080, true };
}

std::string display_hex(const std::string& offset_x = "d1f880", const std::string& width = "cd0780",
    const std::string& height = "cd0438")
{
    return "87" + entry("id", fixstr("display-1")) + entry("name", fixstr("Main display"))
        + entry("offsetX", offset_x) + entry("offsetY", "00") + entry("width", width)
        + entry("height", height) + entry("primary", "c3");
}

std::string member_hex(const std::string& last_seen = "c0")
{
    return "87" + entry("id", "b8" + ascii(device_id)) + entry("name", fixstr("Desk"))
        + entry("platform", fixstr("linux")) + entry("publicKey", "d92b" + ascii(public_key))
        + entry("online", "c3") + entry("paused", "c2") + entry("lastSeenMs", last_seen);
}

model::GroupMember sample_member()
{
    return { device_id, "Desk", model::Platform::Linux, public_key, true, false, std::nullopt };
}

const std::string policy_hex = "84" + entry("fallbackEnabled", "c3") + entry("videoEnabled", "c2")
    + entry("updatedAtMs", "cf000001955f8c0693") + entry("updatedBy", "b8" + ascii(device_id));

const std::string removed_hex
    = "82" + entry("publicKey", "d92b" + ascii(public_key)) + entry("removedAtMs", "cd0400");

std::string group_head_hex(std::string_view header)
{
    return std::string(header) + entry("id", fixstr("group-1")) + entry("name", fixstr("Silver Relay"))
        + entry("revision", "03");
}

TEST(SharedRecordsWire, GoldenBytes)
{
    struct Row {
        std::string reason;
        std::string actual;
        std::string expected;
    };
    model::GroupMember seen = sample_member();
    seen.lastSeenMs = 1'741'064'767'123;
    model::LayoutNode node { device_id, 1.0, 2.0, 2.0, 1.0, { sample_display() } };
    model::LayoutNode whole_numbers { "d", 1.0, 0.5, 3.0, 1.0, {} };
    model::GroupState group { "group-1", "Silver Relay", 3, { sample_member() }, { node } };
    model::GroupState with_removal = group;
    with_removal.removed = { { public_key, 1024 } };
    model::GroupState with_policy = group;
    with_policy.internet = model::GroupInternetPolicy { true, false, 1'741'064'767'123, device_id };
    model::GroupState with_both = with_policy;
    with_both.removed = with_removal.removed;
    const std::string group_lists = entry("members", "91" + member_hex())
        + entry(
            "layout", "91" + [&] {
                return "86" + entry("deviceId", "b8" + ascii(device_id)) + entry("x", f64(1.0))
                    + entry("y", f64(2.0)) + entry("width", f64(2.0)) + entry("height", f64(1.0))
                    + entry("displays", "91" + display_hex());
            }());

    const std::vector<Row> rows {
        { "an identity is a map of 4; a 43-character key takes str 8",
            testing::canonical_hex(windows_identity()), windows_identity_hex },
        { "a display at offset -1920 of 1920 by 1080", testing::canonical_hex(sample_display()),
            display_hex() },
        { "a member without a last-seen time ends with its key and nil",
            testing::canonical_hex(sample_member()), member_hex() },
        { "a last-seen time beyond 32 bits takes uint 64", testing::canonical_hex(seen),
            member_hex("cf000001955f8c0693") },
        { "whole-number coordinates stay float 64; no displays is an empty array",
            testing::canonical_hex(whole_numbers),
            "86" + entry("deviceId", fixstr("d")) + entry("x", "cb3ff0000000000000")
                + entry("y", "cb3fe0000000000000") + entry("width", "cb4008000000000000")
                + entry("height", "cb3ff0000000000000") + entry("displays", "90") },
        { "a group without policy and removals has 5 entries", testing::canonical_hex(group),
            group_head_hex("85") + group_lists },
        { "removals without a policy: 6 entries ending in removed", testing::canonical_hex(with_removal),
            group_head_hex("86") + group_lists + entry("removed", "91" + removed_hex) },
        { "a policy without removals: 6 entries ending in internet", testing::canonical_hex(with_policy),
            group_head_hex("86") + group_lists + entry("internet", policy_hex) },
        { "both: 7 entries, internet before removed", testing::canonical_hex(with_both),
            group_head_hex("87") + group_lists + entry("internet", policy_hex)
                + entry("removed", "91" + removed_hex) },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        EXPECT_EQ(row.actual, row.expected);
    }

    // Each of these reads back equal from its golden bytes.
    EXPECT_EQ(decode_wire_value<model::GroupState>(testing::unhex(rows[8].expected)), with_both);
    EXPECT_EQ(decode_wire_value<model::GroupMember>(testing::unhex(rows[2].expected)), sample_member());
}

TEST(SharedRecordsWire, SingleValues)
{
    struct Row {
        std::string reason;
        std::int32_t offset_x;
        std::uint32_t width;
        std::string offset_hex;
        std::string width_hex;
    };
    const std::vector<Row> rows {
        { "offset 0 and the smallest width", 0, 0, "00", "00" },
        { "offset -1 is a negative fixint", -1, 127, "ff", "7f" },
        { "offset -100 takes int 8; width 200 uint 8", -100, 200, "d09c", "ccc8" },
        { "offset -1920 takes int 16", -1920, 1920, "d1f880", "cd0780" },
        { "offset 2560 is written unsigned", 2560, 65535, "cd0a00", "cdffff" },
        { "the extremes of both types", std::numeric_limits<std::int32_t>::min(),
            std::numeric_limits<std::uint32_t>::max(), "d280000000", "ceffffffff" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        model::DisplayInfo display = sample_display();
        display.offsetX = row.offset_x;
        display.width = row.width;
        EXPECT_EQ(testing::canonical_hex(display), display_hex(row.offset_hex, row.width_hex));
    }

    // A coordinate that is not finite, which the layout rules never admit, still goes out as
    // its float 64 bits.
    model::LayoutNode odd { "d", std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(), -0.0, 1.0, {} };
    const std::string odd_hex = "86" + entry("deviceId", fixstr("d")) + entry("x", "cb7ff8000000000000")
        + entry("y", "cb7ff0000000000000") + entry("width", "cb8000000000000000") + entry("height", f64(1.0))
        + entry("displays", "90");
    EXPECT_EQ(testing::canonical_hex(odd), odd_hex);
    auto back = decode_wire_value<model::LayoutNode>(testing::unhex(odd_hex));
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(std::isnan(back->x));
    EXPECT_EQ(testing::canonical_hex(*back), odd_hex);

    const std::array<std::pair<model::Platform, std::string>, 4> platforms { {
        { model::Platform::Windows, "a7" + ascii("windows") },
        { model::Platform::Macos, "a5" + ascii("macos") },
        { model::Platform::Linux, "a5" + ascii("linux") },
        { model::Platform::Unknown, "a7" + ascii("unknown") },
    } };
    for (const auto& [platform, hex] : platforms)
        EXPECT_EQ(testing::canonical_hex(platform), hex);
}

TEST(SharedRecordsWire, IdentityAndMemberForms)
{
    const std::string id = entry("id", fixstr("i"));
    const std::string name = entry("name", fixstr("n"));
    const std::string platform = entry("platform", fixstr("linux"));
    const std::string key = entry("publicKey", fixstr("k"));
    const std::string identity = "84" + id + name + platform + key;
    check_decode_rows<model::DeviceIdentity>({
        accept("keys by position 0 to 3",
            "8400" + fixstr("i") + "01" + fixstr("n") + "02" + fixstr("linux") + "03" + fixstr("k"),
            identity),
        accept("a key of position 4 is skipped with its value",
            "85" + id + name + "04" + "82" + fixstr("a") + "90" + fixstr("b") + "c0" + platform + key,
            identity),
        refuse("a name key differing by a capital letter is unknown, so name is missing",
            "84" + id + entry("Name", fixstr("n")) + platform + key, Kind::MissingField,
            "missing field `name`"),
        refuse("id given twice", "85" + id + id + name + platform + key, Kind::DuplicateField,
            "duplicate field `id`"),
        refuse("an array of 3", "93" + fixstr("i") + fixstr("n") + fixstr("linux"), Kind::InvalidLength,
            "invalid length 3, expected struct DeviceIdentity with 4 elements"),
        accept("an array of 4", "94" + fixstr("i") + fixstr("n") + "02" + fixstr("k"), identity),
        refuse("an array of 5", "95" + fixstr("i") + fixstr("n") + "02" + fixstr("k") + "c0",
            Kind::LengthError, "array had incorrect length, expected 4"),
        refuse("an empty bin", "c400", Kind::InvalidLength,
            "invalid length 0, expected struct DeviceIdentity with 4 elements"),
        refuse("a bin fails at its first byte, a text field", "c4026162", Kind::InvalidType,
            "invalid type: integer `97`, expected a string"),
        refuse("a text", fixstr("i"), Kind::InvalidType,
            "invalid type: string \"i\", expected struct DeviceIdentity"),
        refuse("nil", "c0", Kind::InvalidType, "invalid type: unit value, expected struct DeviceIdentity"),
        refuse("platform windows with a capital",
            "84" + id + name + entry("platform", fixstr("Windows")) + key, Kind::UnknownVariant,
            "unknown variant `Windows`, expected one of `windows`, `macos`, `linux`, `unknown`"),
        refuse("platform as a one-entry map from macos to 1",
            "84" + id + name + entry("platform", "81" + fixstr("macos") + "01") + key, Kind::WrongMarker,
            "wrong msgpack marker positive fixint"),
        refuse("platform as a bin naming no variant, shown with a replacement character",
            "84" + id + name + entry("platform", "c40278ff") + key, Kind::UnknownVariant,
            "unknown variant `x\xef\xbf\xbd`, expected one of `windows`, `macos`, `linux`, `unknown`"),
        refuse("platform as int 8 2", "84" + id + name + entry("platform", "d002") + key, Kind::InvalidType,
            "invalid type: integer `2`, expected variant identifier"),
        refuse("platform as nil", "84" + id + name + entry("platform", "c0") + key, Kind::InvalidType,
            "invalid type: unit value, expected variant identifier"),
        refuse("platform as a text that is not UTF-8", "84" + id + name + entry("platform", "a2ff78") + key,
            Kind::Utf8, "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"),
    });

    const std::string online = entry("online", "c3");
    const std::string canonical
        = "87" + id + name + platform + key + online + entry("paused", "c2") + entry("lastSeenMs", "c0");
    check_decode_rows<model::GroupMember>({
        accept("paused and lastSeenMs left out: not paused, no last-seen time",
            "85" + id + name + platform + key + online, canonical),
        accept("lastSeenMs as nil", "86" + id + name + platform + key + online + entry("lastSeenMs", "c0"),
            canonical),
        accept("lastSeenMs in a wide form",
            "86" + id + name + platform + key + online + entry("lastSeenMs", "d105dc"),
            "87" + id + name + platform + key + online + entry("paused", "c2")
                + entry("lastSeenMs", "cd05dc")),
        refuse("online left out", "84" + id + name + platform + key, Kind::MissingField,
            "missing field `online`"),
        refuse("name and online left out: the first is named", "83" + id + platform + key, Kind::MissingField,
            "missing field `name`"),
        refuse("paused as nil", "86" + id + name + platform + key + online + entry("paused", "c0"),
            Kind::InvalidType, "invalid type: unit value, expected a boolean"),
        refuse("lastSeenMs negative", "86" + id + name + platform + key + online + entry("lastSeenMs", "ff"),
            Kind::InvalidValue, "invalid value: integer `-1`, expected u64"),
        refuse("an array of 8", "98" + fixstr("i") + fixstr("n") + "02" + fixstr("k") + "c3c2c0c0",
            Kind::LengthError, "array had incorrect length, expected 7"),
        accept("an array of 7 whose paused is true and last element a time",
            "97" + fixstr("i") + fixstr("n") + "02" + fixstr("k") + "c3c305",
            "87" + id + name + platform + key + online + entry("paused", "c3") + entry("lastSeenMs", "05")),
        refuse("an empty bin", "c400", Kind::InvalidLength,
            "invalid length 0, expected struct GroupMember with 7 elements"),
    });
}

TEST(SharedRecordsWire, DisplayAndLayoutForms)
{
    check_decode_rows<model::DisplayInfo>({
        refuse("width -1", display_hex("00", "ff"), Kind::InvalidValue,
            "invalid value: integer `-1`, expected u32"),
        refuse("width as a float", display_hex("00", f64(1920.0)), Kind::InvalidType,
            "invalid type: floating point `1920.0`, expected u32"),
        refuse("height above 32 bits", display_hex("00", "cd0780", "cf0000000100000000"), Kind::InvalidValue,
            "invalid value: integer `4294967296`, expected u32"),
        refuse("offsetX of 2^31 as uint 32", display_hex("ce80000000"), Kind::InvalidValue,
            "invalid value: integer `2147483648`, expected i32"),
        refuse(
            "offsetX as nil", display_hex("c0"), Kind::InvalidType, "invalid type: unit value, expected i32"),
        accept("offsetX as uint 64 holding 3", display_hex("cf0000000000000003"), display_hex("03")),
        refuse("primary left out",
            "86" + display_hex().substr(2, display_hex().size() - 2 - entry("primary", "c3").size()),
            Kind::MissingField, "missing field `primary`"),
        refuse("an array of 8", "98" + fixstr("d") + fixstr("n") + "0000cd0780cd0438c3c0", Kind::LengthError,
            "array had incorrect length, expected 7"),
        refuse("a bin", "c401ff", Kind::InvalidType, "invalid type: integer `255`, expected a string"),
    });

    const std::string head = entry("deviceId", fixstr("d")) + entry("x", f64(2.0)) + entry("y", f64(0.0))
        + entry("width", f64(1.0)) + entry("height", f64(1.0));
    const std::string node = "86" + head + entry("displays", "90");
    const std::string elements = fixstr("d") + "02" + "00" + "01" + "ca3f800000";
    check_decode_rows<model::LayoutNode>({
        accept("x given as positive fixint 2 reads 2.0; displays left out is empty",
            "85" + entry("deviceId", fixstr("d")) + entry("x", "02") + entry("y", "00") + entry("width", "01")
                + entry("height", f64(1.0)),
            node),
        accept("an array of 5 has no displays; floats from integers and float 32", "95" + elements, node),
        accept("an array of 6", "96" + elements + "91" + display_hex(),
            "86" + head + entry("displays", "91" + display_hex())),
        refuse("an array of 4", "94" + fixstr("d") + "020001", Kind::InvalidLength,
            "invalid length 4, expected struct LayoutNode with 6 elements"),
        refuse("an array of 7", "97" + elements + "90c0", Kind::LengthError,
            "array had incorrect length, expected 6"),
        refuse("displays as nil", "86" + head + entry("displays", "c0"), Kind::InvalidType,
            "invalid type: unit value, expected a sequence"),
        refuse("displays as a map", "86" + head + entry("displays", "80"), Kind::InvalidType,
            "invalid type: map, expected a sequence"),
        accept("displays as an empty bin", "86" + head + entry("displays", "c400"), node),
        refuse("displays as a bin of one byte", "86" + head + entry("displays", "c40100"), Kind::InvalidType,
            "invalid type: integer `0`, expected struct DisplayInfo"),
        refuse("x as nil", "86" + entry("deviceId", fixstr("d")) + entry("x", "c0"), Kind::InvalidType,
            "invalid type: unit value, expected f64"),
        refuse("a display in the list fails, ending the node",
            "86" + head + entry("displays", "92" + display_hex() + "c3"), Kind::InvalidType,
            "invalid type: boolean `true`, expected struct DisplayInfo"),
    });
}

TEST(SharedRecordsWire, GroupStateForms)
{
    const std::string id = entry("id", fixstr("g"));
    const std::string name = entry("name", fixstr("n"));
    const std::string revision = entry("revision", "01");
    const std::string lists = entry("members", "90") + entry("layout", "90");
    const std::string bare = "85" + id + name + revision + lists;
    const std::string policy = "84" + entry("fallbackEnabled", "c3") + entry("videoEnabled", "c3")
        + entry("updatedAtMs", "05") + entry("updatedBy", fixstr("d"));
    const std::string removal = "82" + entry("publicKey", fixstr("k")) + entry("removedAtMs", "07");
    const std::string with_policy = "86" + id + name + revision + lists + entry("internet", policy);
    const std::string with_removal = "86" + id + name + revision + lists + entry("removed", "91" + removal);
    check_decode_rows<model::GroupState>({
        accept("keys in reverse order",
            "85" + entry("layout", "90") + entry("members", "90") + revision + name + id, bare),
        accept("internet as nil is no policy", "86" + id + name + revision + lists + entry("internet", "c0"),
            bare),
        refuse("internet twice, the first time nil",
            "87" + id + name + revision + lists + entry("internet", "c0") + entry("internet", policy),
            Kind::DuplicateField, "duplicate field `internet`"),
        accept("a capitalised Internet is unknown and skipped",
            "86" + id + name + revision + lists + entry("Internet", policy), bare),
        accept(
            "position 5 reads the policy", "86" + id + name + revision + lists + "05" + policy, with_policy),
        accept("position 6 reads the removals", "86" + id + name + revision + lists + "06" + "91" + removal,
            with_removal),
        accept("position 7 is skipped", "86" + id + name + revision + lists + "07" + policy, bare),
        accept("removed left out is an empty list",
            "86" + id + name + revision + lists + entry("other", "c0"), bare),
        accept("removed as an empty array is not written back",
            "86" + id + name + revision + lists + entry("removed", "90"), bare),
        accept(
            "removed as an empty bin", "86" + id + name + revision + lists + entry("removed", "c400"), bare),
        refuse("removed as a bin of one byte",
            "86" + id + name + revision + lists + entry("removed", "c40101"), Kind::InvalidType,
            "invalid type: integer `1`, expected struct RemovedMember"),
        refuse("name and layout left out: name is named", "83" + id + revision + entry("members", "90"),
            Kind::MissingField, "missing field `name`"),
        accept("a revision of 2^64 - 1", "85" + id + name + entry("revision", "cfffffffffffffffff") + lists,
            "85" + id + name + entry("revision", "cfffffffffffffffff") + lists),
        refuse("a negative revision", "85" + id + name + entry("revision", "d0ff") + lists,
            Kind::InvalidValue, "invalid value: integer `-1`, expected u64"),
        accept("an array of 5", "95" + fixstr("g") + fixstr("n") + "019090", bare),
        accept("an array of 6 whose policy is nil", "96" + fixstr("g") + fixstr("n") + "019090c0", bare),
        accept("an array of 7", "97" + fixstr("g") + fixstr("n") + "019090" + policy + "91" + removal,
            "87" + id + name + revision + lists + entry("internet", policy)
                + entry("removed", "91" + removal)),
        refuse("an array of 4", "94" + fixstr("g") + fixstr("n") + "0190", Kind::InvalidLength,
            "invalid length 4, expected struct GroupState with 7 elements"),
        refuse("an array of 8", "98" + fixstr("g") + fixstr("n") + "019090c090c0", Kind::LengthError,
            "array had incorrect length, expected 7"),
        refuse("an array of 7 whose removal list is nil", "97" + fixstr("g") + fixstr("n") + "019090c0c0",
            Kind::InvalidType, "invalid type: unit value, expected a sequence"),
        refuse("a text", fixstr("g"), Kind::InvalidType,
            "invalid type: string \"g\", expected struct GroupState"),
        refuse("an empty bin", "c400", Kind::InvalidLength,
            "invalid length 0, expected struct GroupState with 7 elements"),
        refuse("a member list as a bin of one byte",
            "85" + id + name + revision + entry("members", "c40107") + entry("layout", "90"),
            Kind::InvalidType, "invalid type: integer `7`, expected struct GroupMember"),
        refuse("a layout list as a bin of one byte",
            "85" + id + name + revision + entry("members", "90") + entry("layout", "c40107"),
            Kind::InvalidType, "invalid type: integer `7`, expected struct LayoutNode"),
        accept("member and layout lists as empty bins",
            "85" + id + name + revision + entry("members", "c400") + entry("layout", "c400"), bare),
    });

    check_decode_rows<model::GroupInternetPolicy>({
        accept("an array of 4", "94c3c305" + fixstr("d"), policy),
        refuse("updatedBy left out",
            "83" + entry("fallbackEnabled", "c3") + entry("videoEnabled", "c3") + entry("updatedAtMs", "05"),
            Kind::MissingField, "missing field `updatedBy`"),
        refuse("updatedAtMs negative",
            "84" + entry("fallbackEnabled", "c3") + entry("videoEnabled", "c3") + entry("updatedAtMs", "e0")
                + entry("updatedBy", fixstr("d")),
            Kind::InvalidValue, "invalid value: integer `-32`, expected u64"),
        refuse("fallbackEnabled as the integer 1",
            "84" + entry("fallbackEnabled", "01") + entry("videoEnabled", "c3") + entry("updatedAtMs", "05")
                + entry("updatedBy", fixstr("d")),
            Kind::InvalidType, "invalid type: integer `1`, expected a boolean"),
        refuse("an array of 3", "93c3c305", Kind::InvalidLength,
            "invalid length 3, expected struct GroupInternetPolicy with 4 elements"),
        refuse("an array of 5", "95c3c305" + fixstr("d") + "c0", Kind::LengthError,
            "array had incorrect length, expected 4"),
        refuse(
            "nil", "c0", Kind::InvalidType, "invalid type: unit value, expected struct GroupInternetPolicy"),
    });

    check_decode_rows<model::RemovedMember>({
        accept("an array of 2", "92" + fixstr("k") + "07", removal),
        refuse("an array of 3", "93" + fixstr("k") + "0700", Kind::LengthError,
            "array had incorrect length, expected 2"),
        refuse("an array of 1", "91" + fixstr("k"), Kind::InvalidLength,
            "invalid length 1, expected struct RemovedMember with 2 elements"),
        refuse("removedAtMs left out", "81" + entry("publicKey", fixstr("k")), Kind::MissingField,
            "missing field `removedAtMs`"),
        refuse("a bin", "c4016b", Kind::InvalidType, "invalid type: integer `107`, expected a string"),
    });
}

} // namespace
} // namespace velmora::protocol
