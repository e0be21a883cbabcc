// The JSON text reader on its own: strings, UTF-8, escapes, numbers, literals, structure,
// positions, the skip of unknown values and the nesting limit.

#include "model/group_records.hpp"
#include "model/group_state.hpp"
#include "model/json/json_codec.hpp"
#include "model/settings.hpp"
#include "small_stack_thread.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::model {
namespace {

// "ok" or the error message of reading `text` as a whole document of T.
template <typename T> std::string outcome(std::string_view text, JsonReaderOptions options = {})
{
    Result<T> result = read_json_document<T>(text, options);
    return result ? "ok" : result.error().message();
}

struct TextCase {
    std::string_view reason;
    std::string_view input;
    std::string expected; // decoded text, or the error message
    bool succeeds;
};

TEST(JsonReaderTest, StringsDecodeEscapesAndRefuseInvalidText)
{
    const TextCase cases[] = {
        { "plain ASCII", R"("abc")", "abc", true },
        { "every short escape", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t", true },
        { "two-byte escape", R"("\u00e9")", "\xc3\xa9", true },
        { "upper-case hex digits", R"("\u00C9")", "\xc3\x89", true },
        { "surrogate pair", R"("\ud83d\ude00")", "\xf0\x9f\x98\x80", true },
        { "NUL by escape is a character", R"("a\u0000b")", std::string("a\0b", 3), true },
        { "raw multi-byte UTF-8 kept", "\"\xe2\x82\xac \xf0\x9f\x98\x80\"", "\xe2\x82\xac \xf0\x9f\x98\x80",
            true },
        { "lone leading surrogate before the quote", R"("\ud83d")",
            "lone surrogate in hex escape at line 1 column 8", false },
        { "lone trailing surrogate", R"("\ude00")", "lone surrogate in hex escape at line 1 column 7",
            false },
        { "leading surrogate followed by a non-surrogate escape", R"("\ud83d\u0041")",
            "lone surrogate in hex escape at line 1 column 13", false },
        { "leading surrogate followed by text", R"("\ud83dx")",
            "lone surrogate in hex escape at line 1 column 8", false },
        { "leading surrogate followed by another escape", R"("\ud83d\n")",
            "lone surrogate in hex escape at line 1 column 9", false },
        { "invalid lead byte", "\"a\xff\"", "invalid UTF-8 in string at line 1 column 3", false },
        { "overlong form", "\"\xc0\xaf\"", "invalid UTF-8 in string at line 1 column 2", false },
        { "overlong three-byte form", "\"\xe0\x80\xaf\"", "invalid UTF-8 in string at line 1 column 3",
            false },
        { "encoded surrogate", "\"\xed\xa0\x80\"", "invalid UTF-8 in string at line 1 column 3", false },
        { "above U+10FFFF", "\"\xf4\x90\x80\x80\"", "invalid UTF-8 in string at line 1 column 3", false },
        { "truncated sequence before the quote", "\"\xe2\x82\"", "invalid UTF-8 in string at line 1 column 4",
            false },
        { "truncated sequence at the end", "\"\xe2\x82", "EOF while parsing a string at line 1 column 3",
            false },
        { "raw line feed", "\"a\nb\"",
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3", false },
        { "unknown escape", R"("\x")", "invalid escape at line 1 column 3", false },
        { "short hex escape", R"("\u12")", "invalid escape at line 1 column 6", false },
        { "unterminated", R"("abc)", "EOF while parsing a string at line 1 column 4", false },
        { "not a string", "12", "invalid type: integer `12`, expected a string at line 1 column 2", false },
    };
    for (const TextCase& row : cases) {
        Result<std::string> result = read_json_document<std::string>(row.input);
        std::string got = result ? *result : result.error().message();
        EXPECT_EQ(got, row.expected) << row.reason;
        EXPECT_EQ(result.has_value(), row.succeeds) << row.reason;
    }
}

TEST(JsonReaderTest, IntegersKeepTheirKindAndRange)
{
    struct Case {
        std::string_view reason;
        std::string input;
        std::string u64;
        std::string i64;
        std::string i32;
    };
    const Case cases[] = {
        { "zero", "0", "ok", "ok", "ok" },
        { "negative zero has no fraction: it is the integer 0", "-0", "ok", "ok", "ok" },
        { "largest u64", "18446744073709551615", "ok",
            "invalid value: integer `18446744073709551615`, expected i64 at line 1 column 20",
            "invalid value: integer `18446744073709551615`, expected i32 at line 1 column 20" },
        { "beyond u64 stays an integer, named as written", "18446744073709551616",
            "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 20",
            "invalid value: integer `18446744073709551616`, expected i64 at line 1 column 20",
            "invalid value: integer `18446744073709551616`, expected i32 at line 1 column 20" },
        { "smallest i64", "-9223372036854775808",
            "invalid value: integer `-9223372036854775808`, expected u64 at line 1 column 20", "ok",
            "invalid value: integer `-9223372036854775808`, expected i32 at line 1 column 20" },
        { "below i64 stays an integer, named as written", "-9223372036854775809",
            "invalid value: integer `-9223372036854775809`, expected u64 at line 1 column 20",
            "invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 20",
            "invalid value: integer `-9223372036854775809`, expected i32 at line 1 column 20" },
        { "beyond f64 as well", "1" + std::string(400, '0'),
            "invalid value: integer `1" + std::string(199, '0')
                + "`\u2026 (401 bytes), expected u64 at line 1 column 401",
            "invalid value: integer `1" + std::string(199, '0')
                + "`\u2026 (401 bytes), expected i64 at line 1 column 401",
            "invalid value: integer `1" + std::string(199, '0')
                + "`\u2026 (401 bytes), expected i32 at line 1 column 401" },
        { "i32 upper bound + 1", "2147483648", "ok", "ok",
            "invalid value: integer `2147483648`, expected i32 at line 1 column 10" },
        { "i32 lower bound - 1", "-2147483649",
            "invalid value: integer `-2147483649`, expected u64 at line 1 column 11", "ok",
            "invalid value: integer `-2147483649`, expected i32 at line 1 column 11" },
        { "a fraction makes a float", "1.0",
            "invalid type: floating point `1.0`, expected u64 at line 1 column 3",
            "invalid type: floating point `1.0`, expected i64 at line 1 column 3",
            "invalid type: floating point `1.0`, expected i32 at line 1 column 3" },
        { "an exponent makes a float", "1e2",
            "invalid type: floating point `100.0`, expected u64 at line 1 column 3",
            "invalid type: floating point `100.0`, expected i64 at line 1 column 3",
            "invalid type: floating point `100.0`, expected i32 at line 1 column 3" },
    };
    for (const Case& row : cases) {
        EXPECT_EQ(outcome<std::uint64_t>(row.input), row.u64) << row.reason;
        EXPECT_EQ(outcome<std::int64_t>(row.input), row.i64) << row.reason;
        EXPECT_EQ(outcome<std::int32_t>(row.input), row.i32) << row.reason;
    }
    EXPECT_EQ(*read_json_document<std::uint64_t>("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(*read_json_document<std::int64_t>("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(*read_json_document<std::int32_t>("-2147483648"), INT32_MIN);
    // f64 takes every number: a wide integer as its nearest value, unless it has none.
    EXPECT_EQ(*read_json_document<double>("18446744073709551616"), 18446744073709551616.0);
    EXPECT_EQ(*read_json_document<double>("-9223372036854775809"), -9223372036854775808.0);
    EXPECT_EQ(read_json_document<double>("1" + std::string(400, '0')).error().message(),
        "number out of range at line 1 column 401");
}

TEST(JsonReaderTest, NumbersFollowTheJsonGrammar)
{
    struct Case {
        std::string_view reason;
        std::string_view input;
        std::string expected; // "ok" or the message
        double value = 0.0;
    };
    const Case cases[] = {
        { "integer as f64", "2", "ok", 2.0 },
        { "fraction", "-1.25", "ok", -1.25 },
        { "exponent with sign", "1.5E+3", "ok", 1500.0 },
        { "negative exponent", "25e-1", "ok", 2.5 },
        { "underflow reads as zero", "1e-400", "ok", 0.0 },
        { "overflow", "1e400", "number out of range at line 1 column 5" },
        { "overflow by many digits", "1234567890e300", "number out of range at line 1 column 14" },
        { "leading zero", "01", "invalid number at line 1 column 2" },
        { "minus alone", "-", "EOF while parsing a value at line 1 column 1" },
        { "minus without digits", "-a", "invalid number at line 1 column 2" },
        { "point without digits", "1.x", "invalid number at line 1 column 3" },
        { "point at the end", "1.", "EOF while parsing a value at line 1 column 2" },
        { "exponent without digits", "1e+", "EOF while parsing a value at line 1 column 3" },
        { "leading point", ".5", "expected value at line 1 column 1" },
        { "leading plus", "+1", "expected value at line 1 column 1" },
        { "not a number", "true", "invalid type: boolean `true`, expected f64 at line 1 column 4" },
    };
    for (const Case& row : cases) {
        Result<double> result = read_json_document<double>(row.input);
        EXPECT_EQ(result ? std::string("ok") : result.error().message(), row.expected) << row.reason;
        if (result) {
            EXPECT_EQ(*result, row.value) << row.reason;
        }
    }
    Result<double> negative_underflow = read_json_document<double>("-1e-400");
    ASSERT_TRUE(negative_underflow);
    EXPECT_TRUE(std::signbit(*negative_underflow));
}

TEST(JsonReaderTest, TypeMessagesNameWhatWasFound)
{
    struct Case {
        std::string_view reason;
        std::string_view input;
        std::string expected;
    };
    const Case cases[] = {
        { "null", "null", "invalid type: null, expected a boolean at line 1 column 4" },
        { "integer", "5", "invalid type: integer `5`, expected a boolean at line 1 column 1" },
        { "negative integer", "-3", "invalid type: integer `-3`, expected a boolean at line 1 column 2" },
        { "float", "1.5", "invalid type: floating point `1.5`, expected a boolean at line 1 column 3" },
        { "string quoted with escapes", R"("a\"b")",
            R"(invalid type: string "a\"b", expected a boolean at line 1 column 6)" },
        { "map at its brace", " {}", "invalid type: map, expected a boolean at line 1 column 2" },
        { "sequence at its bracket", "[]", "invalid type: sequence, expected a boolean at line 1 column 1" },
        { "bad literal", "tru", "EOF while parsing a value at line 1 column 3" },
        { "misspelt literal", "trux", "expected ident at line 1 column 4" },
        { "nothing", "", "EOF while parsing a value at line 1 column 0" },
        { "white space only", "  \n ", "EOF while parsing a value at line 2 column 1" },
        { "garbage byte", "\xff", "expected value at line 1 column 1" },
        { "a byte order mark is no white space", "\xef\xbb\xbftrue", "expected value at line 1 column 1" },
    };
    for (const Case& row : cases)
        EXPECT_EQ(outcome<bool>(row.input), row.expected) << row.reason;
    EXPECT_EQ(outcome<bool>("true"), "ok");
    EXPECT_EQ(outcome<bool>(" false "), "ok");
}

std::string repeated(std::string_view text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// Input text in an error is cut once its quoted, escaped form would pass 200 bytes (never inside a
// UTF-8 sequence or an escape), then the full length follows: a file or a peer can send megabytes.
TEST(JsonReaderTest, ErrorsQuoteTheHeadOfALongText)
{
    std::string e_acutes;
    for (int i = 0; i < 300; ++i)
        e_acutes += "\u00e9";
    std::string e_acute_head;
    for (int i = 0; i < 98; ++i)
        e_acute_head += "\u00e9";
    const std::string long_name(1000, 'x');
    struct Case {
        std::string_view reason;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        { "a string is cut before a split sequence", "\"a" + e_acutes + "\"",
            "invalid type: string \"a" + e_acute_head
                + "\"\u2026 (601 bytes), expected a boolean at line 1 column 603" },
        { "control characters are counted after escaping", "\"" + repeated("\\t", 1000) + "\"",
            "invalid type: string \"" + repeated("\\t", 99)
                + "\"\u2026 (1000 bytes), expected a boolean at line 1 column 2002" },
    };
    for (const Case& row : cases)
        EXPECT_EQ(outcome<bool>(row.input), row.expected) << row.reason;
    EXPECT_EQ(outcome<Platform>("\"" + long_name + "\""),
        "unknown variant `" + std::string(200, 'x')
            + "`\u2026 (1000 bytes), expected one of `windows`, `macos`, `linux`, `unknown` at line 1 column "
              "1002");
    const std::string unknown_field
        = "unknown field `" + std::string(200, 'x') + "`\u2026 (1000 bytes), expected";
    EXPECT_EQ(outcome<GroupSettingsPatch>("{\"" + long_name + "\": 1}").substr(0, unknown_field.size()),
        unknown_field);
}

TEST(JsonReaderTest, StringTextCanBeLeftOutOfErrors)
{
    // The state file reader names a string's length only, so a key's text in a wrong place never
    // reaches a logged error.
    JsonReaderOptions options;
    options.quote_input_text = false;
    EXPECT_EQ(outcome<bool>(R"("c2VjcmV0")", options),
        "invalid type: string (8 bytes), expected a boolean at line 1 column 10");
    EXPECT_EQ(outcome<Platform>(R"("c2VjcmV0")", options),
        "unknown variant (8 bytes), expected one of `windows`, `macos`, `linux`, `unknown` at line 1 column "
        "10");
    JsonReader reader(R"("c2VjcmV0")", options);
    EXPECT_FALSE(read_json_document<bool>(reader));
    EXPECT_EQ(reader.error().found, "string (8 bytes)");
}

TEST(JsonReaderTest, StructureErrorsAndTheirPositions)
{
    struct Case {
        std::string_view reason;
        std::string_view input;
        std::string expected;
    };
    // Read as a list of u32, or as a DeviceIdentity whose unknown key "x" holds the value.
    const Case list_cases[] = {
        { "well formed", "[1, 2 ,3]", "ok" },
        { "empty", " [ ] ", "ok" },
        { "trailing comma", "[1,2,]", "trailing comma at line 1 column 6" },
        { "missing comma", "[1 2]", "expected `,` or `]` at line 1 column 4" },
        { "unclosed", "[1,2", "EOF while parsing a list at line 1 column 4" },
        { "leading comma", "[,1]", "expected value at line 1 column 2" },
        { "something after the document", "[1] x", "trailing characters at line 1 column 5" },
        { "second document", "[1][2]", "trailing characters at line 1 column 4" },
        { "position on a later line", "[\n1,\n  -1]",
            "invalid value: integer `-1`, expected u32 at line 3 column 4" },
        { "carriage returns are white space, not line breaks", "[1,\r\r-1]",
            "invalid value: integer `-1`, expected u32 at line 1 column 7" },
    };
    for (const Case& row : list_cases)
        EXPECT_EQ(outcome<std::vector<std::uint32_t>>(row.input), row.expected) << row.reason;

    const std::string identity_keys = R"("id":"a","name":"b","platform":"linux","publicKey":"k")";
    const Case skip_cases[] = {
        { "nested object and array", R"({"a":[1,{"b":[true,null,"s"]}],"c":{}})", "ok" },
        { "empty containers", "[[],{},[[{}]]]", "ok" },
        { "every scalar", R"([1,-2.5e3,"x\u00e9",true,false,null])", "ok" },
        { "missing colon", R"({"a" 1})", "expected `:` at line 1 column 66" },
        { "key not a string", R"({1:2})", "key must be a string at line 1 column 62" },
        { "trailing comma in object", R"({"a":1,})", "trailing comma at line 1 column 68" },
        { "trailing comma in array", R"([1,])", "trailing comma at line 1 column 64" },
        { "missing comma in object", R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 68" },
        { "unclosed object", R"({"a":1)", "EOF while parsing an object at line 1 column 67" },
        { "a closing brace inside a list", R"([[1],[)", "expected value at line 1 column 67" },
        { "missing comma in array", R"([1 2])", "expected `,` or `]` at line 1 column 64" },
        { "a comma before the first member", R"({ ,"a":1})", "key must be a string at line 1 column 63" },
        { "a second key without a colon", R"({"a":{},"b"})", "expected `:` at line 1 column 72" },
        { "bad literal inside", R"([nul])", "expected ident at line 1 column 65" },
        { "bad string inside", "[\"\xff\"]", "invalid UTF-8 in string at line 1 column 63" },
        { "lone surrogate inside", R"(["\udc00"])", "lone surrogate in hex escape at line 1 column 68" },
    };
    for (const Case& row : skip_cases) {
        std::string input = "{" + identity_keys + ",\"x\":" + std::string(row.input) + "}";
        EXPECT_EQ(outcome<DeviceIdentity>(input), row.expected) << row.reason << ": " << input;
    }
}

TEST(JsonReaderTest, DeepValueUnderAnUnknownKeyIsSkippedOnASmallStack)
{
    constexpr std::size_t depth = 100'000;
    constexpr std::size_t one_mebibyte = std::size_t { 1 } << 20;
    std::string mixed_open;
    std::string mixed_close;
    for (std::size_t i = 0; i < depth; ++i) {
        mixed_open += i % 2 == 0 ? "[" : "{\"k\":";
        mixed_close.insert(mixed_close.begin(), i % 2 == 0 ? ']' : '}');
    }
    const std::string tail = R"("id":"a","name":"b","platform":"linux","publicKey":"k"})";
    const std::string arrays = R"({"deep":)" + std::string(depth, '[') + std::string(depth, ']') + "," + tail;
    const std::string objects = R"({"deep":)" + mixed_open + "0" + mixed_close + "," + tail;
    const std::string unclosed = R"({"deep":)" + std::string(depth, '[');

    std::vector<std::string> outcomes;
    testing::run_on_small_stack(one_mebibyte, [&] {
        outcomes.push_back(outcome<DeviceIdentity>(arrays));
        outcomes.push_back(outcome<DeviceIdentity>(objects));
        outcomes.push_back(outcome<DeviceIdentity>(unclosed));
    });
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0], "ok");
    EXPECT_EQ(outcomes[1], "ok");
    EXPECT_EQ(outcomes[2], "EOF while parsing a list at line 1 column 100008");
}

TEST(JsonReaderTest, NestingLimitCountsRecordsListsAndEnumObjectsButNotSkippedValues)
{
    const std::string group
        = R"({"id":"g","name":"n","revision":1,"members":[{"id":"a","name":"b","platform":"linux","publicKey":"k","online":true}],"layout":[]})";
    JsonReaderOptions three;
    three.nesting_limit = 3;
    JsonReaderOptions two;
    two.nesting_limit = 2;
    EXPECT_EQ(outcome<GroupState>(group, three), "ok") << "group, member list, member";
    EXPECT_EQ(outcome<GroupState>(group, two), "recursion limit exceeded at line 1 column 46");

    JsonReaderOptions one;
    one.nesting_limit = 1;
    EXPECT_EQ(
        outcome<DeviceIdentity>(R"({"id":"a","name":"b","platform":{"linux":null},"publicKey":"k"})", one),
        "recursion limit exceeded at line 1 column 33");
    EXPECT_EQ(outcome<DeviceIdentity>(
                  R"({"x":[[[[{}]]]],"id":"a","name":"b","platform":"linux","publicKey":"k"})", one),
        "ok");
}

TEST(JsonReaderTest, ReaderStandsJustAfterTheValue)
{
    JsonReader reader(R"(  "linux" , "macos")");
    Result<Platform> first = read_json<Platform>(reader);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, Platform::Linux);
    EXPECT_EQ(reader.offset(), 9u);
    EXPECT_FALSE(reader.finish());
    EXPECT_EQ(reader.error().kind, JsonErrorKind::TrailingCharacters);
    EXPECT_EQ(reader.error().message(), "trailing characters at line 1 column 11");
}

TEST(JsonReaderTest, TheFirstErrorStays)
{
    JsonReader reader("[1,x]");
    EXPECT_FALSE(read_json<std::vector<std::uint32_t>>(reader));
    EXPECT_FALSE(reader.skip_value());
    EXPECT_FALSE(reader.finish());
    EXPECT_EQ(reader.error().message(), "expected value at line 1 column 4");
    EXPECT_EQ(reader.error().kind, JsonErrorKind::Syntax);
}

} // namespace
} // namespace velmora::model
