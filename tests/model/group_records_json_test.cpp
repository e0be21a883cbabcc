// JSON forms of DeviceIdentity, GroupMember, DisplayInfo, LayoutNode and Platform: the reader
// tables with their exact texts, the writer's layouts, the layout argument and display equality.

#include "model/group_records_json.hpp"
#include "model/json/json_codec.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::model {
namespace {

struct ReadCase {
    std::string_view reason;
    std::string_view input;
    std::string expected; // "ok" or the whole message
};

template <typename T> void expect_outcomes(std::span<const ReadCase> cases)
{
    for (const ReadCase& row : cases) {
        Result<T> result = read_json_document<T>(row.input);
        EXPECT_EQ(result ? std::string("ok") : result.error().message(), row.expected)
            << row.reason << "\n  input: " << row.input;
    }
}

template <typename T> T read_ok(std::string_view text)
{
    Result<T> result = read_json_document<T>(text);
    EXPECT_TRUE(result) << text << ": " << (result ? "" : result.error().message());
    return result ? *result : T {};
}

constexpr std::string_view member_keys = R"("id":"a","name":"b","platform":"linux","publicKey":"k")";

TEST(GroupRecordsJsonTest, GroupMemberReaderCases)
{
    const ReadCase cases[] = {
        { "the five required keys are enough",
            R"({"id":"a","name":"b","platform":"linux","publicKey":"k","online":true})", "ok" },
        { "online is required", R"({"id":"a","name":"b","platform":"linux","publicKey":"k"})",
            "missing field `online` at line 1 column 56" },
        { "with several missing, the first in table order is named", "{}",
            "missing field `id` at line 1 column 2" },
        { "keys differ by case: ID is skipped and id is missing",
            R"({"ID":"a","name":"b","platform":"linux","publicKey":"k","online":true})",
            "missing field `id` at line 1 column 70" },
        { "a record key twice, the first null", R"({"lastSeenMs":null,"lastSeenMs":5})",
            "duplicate field `lastSeenMs` at line 1 column 31" },
        { "an unknown key any number of times",
            R"({"x":1,"x":[2],"id":"a","name":"b","platform":"linux","publicKey":"k","online":true,"x":{}})",
            "ok" },
        { "paused has a default but null is refused",
            R"({"id":"a","name":"b","platform":"linux","publicKey":"k","online":true,"paused":null})",
            "invalid type: null, expected a boolean at line 1 column 83" },
        { "lastSeenMs takes u64 only",
            R"({"id":"a","name":"b","platform":"linux","publicKey":"k","online":true,"lastSeenMs":-5})",
            "invalid value: integer `-5`, expected u64 at line 1 column 85" },
        { "array of 7", R"(["a","b","linux","k",true,false,null])", "ok" },
        { "array of 6: the default of paused never saves it", R"(["a","b","linux","k",true,false])",
            "invalid length 6, expected struct GroupMember with 7 elements at line 1 column 32" },
        { "array of 5 reaches position 6 too", R"(["a","b","linux","k",true])",
            "invalid length 6, expected struct GroupMember with 7 elements at line 1 column 26" },
        { "array of 4", R"(["a","b","linux","k"])",
            "invalid length 4, expected struct GroupMember with 7 elements at line 1 column 21" },
        { "array of 8", R"(["a","b","linux","k",true,false,null,1])",
            "trailing characters at line 1 column 38" },
        { "a string is no record", R"("a")",
            R"(invalid type: string "a", expected struct GroupMember at line 1 column 3)" },
        { "an integer is no record", "7",
            "invalid type: integer `7`, expected struct GroupMember at line 1 column 1" },
        { "a float is no record", "7.5",
            "invalid type: floating point `7.5`, expected struct GroupMember at line 1 column 3" },
        { "a boolean is no record", "false",
            "invalid type: boolean `false`, expected struct GroupMember at line 1 column 5" },
        { "null is no record", "null", "invalid type: null, expected struct GroupMember at line 1 column 4" },
    };
    expect_outcomes<GroupMember>(cases);

    GroupMember five
        = read_ok<GroupMember>(R"({"id":"a","name":"b","platform":"linux","publicKey":"k","online":true})");
    EXPECT_FALSE(five.paused);
    EXPECT_FALSE(five.lastSeenMs.has_value());
    EXPECT_EQ(to_json_text(five),
        R"({"id":"a","name":"b","platform":"linux","publicKey":"k","online":true,"paused":false,"lastSeenMs":null})");

    GroupMember null_seen = read_ok<GroupMember>(
        R"({"lastSeenMs":null,"id":"a","name":"b","platform":"linux","publicKey":"k","online":true})");
    EXPECT_EQ(null_seen, five) << "null reads as absent, the same as a missing key";

    GroupMember array = read_ok<GroupMember>(R"(["a","b","macos","k",false,true,17])");
    EXPECT_EQ(array, (GroupMember { "a", "b", Platform::Macos, "k", false, true, 17 }));
}

TEST(GroupRecordsJsonTest, DisplayInfoReaderCases)
{
    const ReadCase cases[] = {
        { "map form",
            R"({"id":"d","name":"n","offsetX":-1,"offsetY":0,"width":1920,"height":1080,"primary":false})",
            "ok" },
        { "offsetX as 1.0 is a float, not an i32",
            R"({"id":"d","name":"n","offsetX":1.0,"offsetY":0,"width":1,"height":1,"primary":true})",
            "invalid type: floating point `1.0`, expected i32 at line 1 column 34" },
        { "width as -1 is out of u32",
            R"({"id":"d","name":"n","offsetX":0,"offsetY":0,"width":-1,"height":1,"primary":true})",
            "invalid value: integer `-1`, expected u32 at line 1 column 55" },
        { "width beyond u32",
            R"({"id":"d","name":"n","offsetX":0,"offsetY":0,"width":4294967296,"height":1,"primary":true})",
            "invalid value: integer `4294967296`, expected u32 at line 1 column 63" },
        { "primary as 1 is no boolean",
            R"({"id":"d","name":"n","offsetX":0,"offsetY":0,"width":1,"height":1,"primary":1})",
            "invalid type: integer `1`, expected a boolean at line 1 column 77" },
        { "name as a number", R"({"id":"d","name":5})",
            "invalid type: integer `5`, expected a string at line 1 column 18" },
        { "array of 7", R"(["d","n",0,0,1,1,true])", "ok" },
        { "array of 6", R"(["d","n",0,0,1,1])",
            "invalid length 6, expected struct DisplayInfo with 7 elements at line 1 column 17" },
        { "array with a trailing comma", R"(["d","n",0,0,1,1,true,])", "trailing comma at line 1 column 23" },
    };
    expect_outcomes<DisplayInfo>(cases);
}

TEST(GroupRecordsJsonTest, LayoutNodeReaderCases)
{
    const ReadCase cases[] = {
        { "displays may be missing", R"({"deviceId":"a","x":0,"y":0,"width":1,"height":1})", "ok" },
        { "displays null is refused", R"({"deviceId":"a","x":0,"y":0,"width":1,"height":1,"displays":null})",
            "invalid type: null, expected a sequence at line 1 column 64" },
        { "a number as a string", R"({"deviceId":"a","x":"1"})",
            R"(invalid type: string "1", expected f64 at line 1 column 23)" },
        { "array of 5", R"(["a",0,0,1,1])", "ok" },
        { "array of 6", R"(["a",0,0,1,1,[["d","n",0,0,1,1,true]]])", "ok" },
        { "array of 4", R"(["a",0,0,1])",
            "invalid length 4, expected struct LayoutNode with 6 elements at line 1 column 11" },
        { "array of 7", R"(["a",0,0,1,1,[],0])", "trailing characters at line 1 column 17" },
        { "a display of the wrong form", R"(["a",0,0,1,1,[true]])",
            "invalid type: boolean `true`, expected struct DisplayInfo at line 1 column 18" },
        { "an unknown key with a nested value is skipped whole",
            R"({"deviceId":"a","extra":{"deep":[[1,{"x":[]}]]},"x":0,"y":0,"width":1,"height":1})", "ok" },
        { "an unknown key with malformed JSON fails",
            R"({"deviceId":"a","extra":{"deep":[1,}]},"x":0,"y":0,"width":1,"height":1})",
            "expected value at line 1 column 36" },
    };
    expect_outcomes<LayoutNode>(cases);

    LayoutNode node = read_ok<LayoutNode>(R"({"deviceId":"a","x":2,"y":0,"width":1,"height":1})");
    EXPECT_EQ(node.x, 2.0);
    EXPECT_TRUE(node.displays.empty());
    EXPECT_EQ(
        to_json_text(node), R"({"deviceId":"a","x":2.0,"y":0.0,"width":1.0,"height":1.0,"displays":[]})");
}

TEST(GroupRecordsJsonTest, DeviceIdentityAndPlatformReaderCases)
{
    const ReadCase identity_cases[] = {
        { "array of four strings, the third a platform name", R"(["a","b","windows","k"])", "ok" },
        { "array of five", R"(["a","b","windows","k","e"])", "trailing characters at line 1 column 24" },
        { "array of four and a trailing comma", R"(["a","b","windows","k",])",
            "trailing comma at line 1 column 24" },
        { "platform name with a capital letter", R"({"platform":"Windows"})",
            "unknown variant `Windows`, expected one of `windows`, `macos`, `linux`, `unknown` at line 1 "
            "column 21" },
        { "platform object of one key and null",
            R"({"id":"a","name":"b","platform":{"linux":null},"publicKey":"k"})", "ok" },
        { "platform object whose value is 1", R"({"platform":{"linux":1}})",
            "invalid type: integer `1`, expected unit at line 1 column 22" },
        { "platform object with an unknown name", R"({"platform":{"Linux":null}})",
            "unknown variant `Linux`, expected one of `windows`, `macos`, `linux`, `unknown` at line 1 "
            "column 20" },
        { "empty platform object", R"({"platform":{}})", "expected value at line 1 column 14" },
        { "platform object with two keys", R"({"platform":{"linux":null,"macos":null}})",
            "expected value at line 1 column 26" },
        { "platform object with a key that is no string", R"({"platform":{1:null}})",
            "key must be a string at line 1 column 14" },
        { "platform null", R"({"platform":null})", "expected value at line 1 column 13" },
        { "platform number", R"({"platform":2})", "expected value at line 1 column 13" },
        { "platform array", R"({"platform":["linux"]})", "expected value at line 1 column 13" },
        { "publicKey missing", R"({"id":"a","name":"b","platform":"linux"})",
            "missing field `publicKey` at line 1 column 40" },
    };
    expect_outcomes<DeviceIdentity>(identity_cases);

    EXPECT_EQ(read_ok<DeviceIdentity>(R"(["a","b","windows","k"])"),
        (DeviceIdentity { "a", "b", Platform::Windows, "k" }));
    EXPECT_EQ(read_ok<DeviceIdentity>(R"({"id":"a","name":"b","platform":{"linux":null},"publicKey":"k"})")
                  .platform,
        Platform::Linux);

    for (Platform platform : { Platform::Windows, Platform::Macos, Platform::Linux, Platform::Unknown }) {
        std::string text = to_json_text(platform);
        JsonReader reader(text);
        Result<Platform> read = read_platform_json(reader);
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(*read, platform);
    }
    EXPECT_EQ(expecting_enum<Platform>(), "enum Platform");
}

TEST(GroupRecordsJsonTest, ErrorsCarryTheKeyFoundAndExpected)
{
    JsonReader reader(
        R"({"deviceId":"a","x":0,"y":0,"width":1,"height":1,"displays":[["d","n",0,0,1,"wide",true]]})");
    Result<LayoutNode> node = read_layout_node_json(reader);
    ASSERT_FALSE(node);
    const JsonReadError& error = reader.error();
    EXPECT_EQ(error.kind, JsonErrorKind::InvalidType);
    EXPECT_EQ(error.key, "height") << "the innermost field being read";
    EXPECT_EQ(error.found, R"(string "wide")");
    EXPECT_EQ(error.expected, "u32");
    EXPECT_EQ(error.line, 1u);
    EXPECT_EQ(error.column, 82u);
    EXPECT_EQ(node.error().message(), R"(invalid type: string "wide", expected u32 at line 1 column 82)");

    JsonReader duplicate(R"({"id":"a","id":"b"})");
    ASSERT_FALSE(read_device_identity_json(duplicate));
    EXPECT_EQ(duplicate.error().kind, JsonErrorKind::DuplicateField);
    EXPECT_EQ(duplicate.error().key, "id");

    JsonReader missing(R"({"id":"a"})");
    ASSERT_FALSE(read_device_identity_json(missing));
    EXPECT_EQ(missing.error().kind, JsonErrorKind::MissingField);
    EXPECT_EQ(missing.error().key, "name");
}

TEST(GroupRecordsJsonTest, ListReadersReadArraysElementByElement)
{
    {
        JsonReader reader(
            R"([["a","b","linux","k",true,false,null],{"id":"c","name":"d","platform":"unknown","publicKey":"e","online":false}])");
        Result<std::vector<GroupMember>> members = read_group_member_list_json(reader);
        ASSERT_TRUE(members);
        ASSERT_EQ(members->size(), 2u);
        EXPECT_EQ((*members)[1].platform, Platform::Unknown);
    }
    {
        JsonReader reader(R"([["d","n",0,0,1,1,true],["d","n",0,0,1,1]])");
        Result<std::vector<DisplayInfo>> displays = read_display_info_list_json(reader);
        ASSERT_FALSE(displays);
        EXPECT_EQ(displays.error().message(),
            "invalid length 6, expected struct DisplayInfo with 7 elements at line 1 column 41");
    }
    {
        JsonReader reader(R"({"deviceId":"a"})");
        Result<std::vector<LayoutNode>> layout = read_layout_node_list_json(reader);
        ASSERT_FALSE(layout);
        EXPECT_EQ(layout.error().message(), "invalid type: map, expected a sequence at line 1 column 1");
    }
    {
        JsonReader reader("[]");
        Result<std::vector<LayoutNode>> layout = read_layout_node_list_json(reader);
        ASSERT_TRUE(layout);
        EXPECT_TRUE(layout->empty());
    }
}

TEST(GroupRecordsJsonTest, WriterLayoutsAndEscapes)
{
    GroupMember member { "a\"b\\c", "tab\there\x01\x1f\x7f caf\xc3\xa9 \xf0\x9f\x98\x80", Platform::Windows,
        "k", true, false, 1234 };
    std::string compact;
    write_group_member_json(member, compact, JsonLayout::compact());
    EXPECT_EQ(compact,
        "{\"id\":\"a\\\"b\\\\c\",\"name\":\"tab\\there\\u0001\\u001f\x7f caf\xc3\xa9 \xf0\x9f\x98\x80\","
        "\"platform\":\"windows\",\"publicKey\":\"k\",\"online\":true,\"paused\":false,\"lastSeenMs\":1234}");
    EXPECT_EQ(read_ok<GroupMember>(compact), member);

    LayoutNode node { "dev", 1.5, 0.0, 2.0, 1.0, { DisplayInfo { "d1", "Left", -1, 0, 2560, 1440, false } } };
    std::string pretty;
    write_layout_node_json(node, pretty, JsonLayout::indented(0, "  "));
    EXPECT_EQ(pretty, R"({
  "deviceId": "dev",
  "x": 1.5,
  "y": 0.0,
  "width": 2.0,
  "height": 1.0,
  "displays": [
    {
      "id": "d1",
      "name": "Left",
      "offsetX": -1,
      "offsetY": 0,
      "width": 2560,
      "height": 1440,
      "primary": false
    }
  ]
})");
    EXPECT_EQ(read_ok<LayoutNode>(pretty), node);

    // Inside a larger document the value starts on a line at the caller's level.
    std::string nested = "{\n  \"node\": ";
    write_layout_node_json(LayoutNode { "e", 0, 0, 1, 1, {} }, nested, JsonLayout::indented(1, "  "));
    nested += "\n}";
    EXPECT_EQ(nested, R"({
  "node": {
    "deviceId": "e",
    "x": 0.0,
    "y": 0.0,
    "width": 1.0,
    "height": 1.0,
    "displays": []
  }
})");

    std::string identity;
    write_device_identity_json(
        DeviceIdentity { "i", "n", Platform::Linux, "p" }, identity, JsonLayout::compact());
    EXPECT_EQ(identity, R"({"id":"i","name":"n","platform":"linux","publicKey":"p"})");
    std::string display;
    write_display_info_json(fallback_display(), display, JsonLayout::compact());
    EXPECT_EQ(display,
        R"({"id":"display-1","name":"Main display","offsetX":0,"offsetY":0,"width":1920,"height":1080,"primary":true})");
}

TEST(GroupRecordsJsonTest, NonFiniteNumbersAreWrittenAsNullWhichNoReaderAccepts)
{
    LayoutNode node { "a", std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        1, 1, {} };
    std::string text = to_json_text(node);
    EXPECT_EQ(text, R"({"deviceId":"a","x":null,"y":null,"width":1.0,"height":1.0,"displays":[]})");
    EXPECT_EQ(read_json_document<LayoutNode>(text).error().message(),
        "invalid type: null, expected f64 at line 1 column 24");
}

TEST(GroupRecordsJsonTest, LayoutArgumentFromAParsedValue)
{
    const std::string display7 = R"(["d","n",0,0,1,1,true])";
    struct Case {
        std::string_view reason;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        { "an empty array is an empty layout", "[]", "ok" },
        { "map and array forms",
            R"([{"deviceId":"a","x":0,"y":0,"width":1,"height":1},["b",1,0,1,1,[)" + display7 + "]]]", "ok" },
        { "an object is not a sequence", R"({"deviceId":"a"})", "invalid type: map, expected a sequence" },
        { "null is not a sequence", "null", "invalid type: null, expected a sequence" },
        { "an element that is no record", R"(["a"])",
            R"(invalid type: string "a", expected struct LayoutNode)" },
        { "a node array of 7", R"([["a",0,0,1,1,[],0]])",
            "invalid length 7, expected fewer elements in array" },
        { "a node array of 4", R"([["a",0,0,1]])",
            "invalid length 4, expected struct LayoutNode with 6 elements" },
        { "a node array of 5 has no displays", R"([["a",0,0,1,1]])", "ok" },
        { "deviceId missing", R"([{"x":0,"y":0,"width":1,"height":1}])", "missing field `deviceId`" },
        { "a member's error wins over a missing key, as in the text form", R"([{"x":"0"}])",
            R"(invalid type: string "0", expected f64)" },
        { "a display with only its id", R"([["a",0,0,1,1,[{"id":"d"}]]])", "missing field `name`" },
        { "displays null", R"([{"deviceId":"a","x":0,"y":0,"width":1,"height":1,"displays":null}])",
            "invalid type: null, expected a sequence" },
        { "a display array of 8", R"([["a",0,0,1,1,[["d","n",0,0,1,1,true,1]]]])",
            "invalid length 8, expected fewer elements in array" },
        { "a display array of 6", R"([["a",0,0,1,1,[["d","n",0,0,1,1]]]])",
            "invalid length 6, expected struct DisplayInfo with 7 elements" },
        { "primary as 1", R"([["a",0,0,1,1,[["d","n",0,0,1,1,1]]]])",
            "invalid type: integer `1`, expected a boolean" },
        { "offsetX as 1.0", R"([["a",0,0,1,1,[["d","n",1.0,0,1,1,true]]]])",
            "invalid type: floating point `1.0`, expected i32" },
        { "width as -1", R"([["a",0,0,1,1,[["d","n",0,0,-1,1,true]]]])",
            "invalid value: integer `-1`, expected u32" },
        { "x as a string", R"([["a","0",0,1,1]])", R"(invalid type: string "0", expected f64)" },
        { "unknown keys are skipped",
            R"([{"deviceId":"a","x":0,"y":0,"width":1,"height":1,"zoom":{"a":[1]}}])", "ok" },
    };
    for (const Case& row : cases) {
        Result<std::vector<LayoutNode>> layout = read_layout_argument(nlohmann::json::parse(row.input));
        EXPECT_EQ(layout ? std::string("ok") : layout.error().message(), row.expected) << row.reason;
    }

    Result<std::vector<LayoutNode>> layout = read_layout_argument(nlohmann::json::parse(
        R"([{"deviceId":"a","x":2,"y":0,"width":1,"height":1},["b",1,0,1,1,[)" + display7 + "]]]"));
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->size(), 2u);
    EXPECT_EQ((*layout)[0], (LayoutNode { "a", 2, 0, 1, 1, {} }));
    EXPECT_EQ((*layout)[1], (LayoutNode { "b", 1, 0, 1, 1, { DisplayInfo { "d", "n", 0, 0, 1, 1, true } } }));
}

TEST(GroupRecordsJsonTest, DisplayListEquality)
{
    const DisplayInfo left { "l", "Left", -1, 0, 1920, 1080, false };
    const DisplayInfo main { "m", "Main", 0, 0, 2560, 1440, true };
    DisplayInfo renamed = main;
    renamed.name = "Main ";
    struct Case {
        std::string_view reason;
        std::vector<DisplayInfo> first;
        std::vector<DisplayInfo> second;
        bool equal;
    };
    const Case cases[] = {
        { "two empty lists", {}, {}, true },
        { "the same monitors in the same order", { left, main }, { left, main }, true },
        { "the same monitors in another order", { left, main }, { main, left }, false },
        { "one monitor's name differs", { left, main }, { left, renamed }, false },
        { "different lengths", { left }, { left, main }, false },
    };
    for (const Case& row : cases)
        EXPECT_EQ(display_lists_equal(row.first, row.second), row.equal) << row.reason;

    LayoutNode nan_node { "a", std::numeric_limits<double>::quiet_NaN(), 0, 1, 1, {} };
    EXPECT_FALSE(nan_node == nan_node) << "numbers compare as doubles: a NaN equals nothing";
}

} // namespace
} // namespace velmora::model
