#include "base/base64.hpp"
#include "base/hex.hpp"
#include "base/utf8.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text)
{
    return { text.begin(), text.end() };
}

TEST(Hex, LowerCaseAndAppending)
{
    std::vector<std::uint8_t> bytes { 0x00, 0x0f, 0xa0, 0xff, 0x5c };
    EXPECT_EQ(to_lower_hex(bytes), "000fa0ff5c");
    std::string out = "id:";
    to_lower_hex(bytes, out);
    EXPECT_EQ(out, "id:000fa0ff5c");
    EXPECT_EQ(to_lower_hex(std::span<const std::uint8_t> {}), "");
}

// RFC 4648 section 10 vectors, in both alphabets.
struct Rfc4648Row {
    std::string_view plain, standard, url;
};
constexpr Rfc4648Row rfc4648_rows[] = {
    { "", "", "" },
    { "f", "Zg==", "Zg" },
    { "fo", "Zm8=", "Zm8" },
    { "foo", "Zm9v", "Zm9v" },
    { "foob", "Zm9vYg==", "Zm9vYg" },
    { "fooba", "Zm9vYmE=", "Zm9vYmE" },
    { "foobar", "Zm9vYmFy", "Zm9vYmFy" },
};

TEST(Base64, Rfc4648VectorsRoundTripInBothCodecs)
{
    for (const auto& row : rfc4648_rows) {
        auto plain = bytes_of(row.plain);
        EXPECT_EQ(base64_standard_encode(plain), row.standard) << row.plain;
        EXPECT_EQ(base64url_encode(plain), row.url) << row.plain;
        EXPECT_EQ(base64_standard_decode(row.standard).value(), plain) << row.plain;
        EXPECT_EQ(base64url_decode(row.url).value(), plain) << row.plain;
    }
}

TEST(Base64, AlphabetsDifferOnlyInTheTwoLastSymbols)
{
    std::vector<std::uint8_t> bytes { 0xfb, 0xff, 0xbf };
    EXPECT_EQ(base64_standard_encode(bytes), "+/+/");
    EXPECT_EQ(base64url_encode(bytes), "-_-_");
}

TEST(Base64, ThirtyTwoByteKeyIsFortyThreeCharacters)
{
    std::vector<std::uint8_t> key(32);
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i * 37 + 11);
    std::string text = base64url_encode(key);
    EXPECT_EQ(text.size(), 43u);
    EXPECT_EQ(text.size(), base64url_length(32));
    EXPECT_EQ(base64url_decode(text).value(), key);
}

TEST(Base64, AllByteValuesRoundTrip)
{
    std::vector<std::uint8_t> bytes(256);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    for (std::size_t length = 0; length <= bytes.size(); length += 7) {
        std::span<const std::uint8_t> prefix(bytes.data(), length);
        EXPECT_EQ(
            base64url_decode(base64url_encode(prefix)).value(), std::vector(prefix.begin(), prefix.end()));
        EXPECT_EQ(base64_standard_decode(base64_standard_encode(prefix)).value(),
            std::vector(prefix.begin(), prefix.end()));
    }
}

struct RefusalRow {
    std::string_view text;
    std::string_view reason;
    std::string_view message;
};

TEST(Base64, UrlSafeReaderRefusals)
{
    const RefusalRow rows[] = {
        { "Zg==", "padding is never written", "invalid base64url padding at offset 2" },
        { "Zm8=", "single padding character", "invalid base64url padding at offset 3" },
        { "+/+/", "standard alphabet symbols", "invalid base64url symbol at offset 0" },
        { "ab/c", "slash inside", "invalid base64url symbol at offset 2" },
        { "ab+c", "plus inside", "invalid base64url symbol at offset 2" },
        { "Zm9v Yg", "white space", "invalid base64url symbol at offset 4" },
        { "Zm9v\nYg", "line break", "invalid base64url symbol at offset 4" },
        { "Zg\xc3\xa9", "non-ASCII byte", "invalid base64url symbol at offset 2" },
        { "Zh", "non-zero unused bits after one byte", "invalid base64url trailing bits at offset 1" },
        { "Zm9", "non-zero unused bits after two bytes", "invalid base64url trailing bits at offset 2" },
        { "A", "one character cannot hold a byte", "invalid base64url length 1" },
        { "Zm9vY", "4n+1 characters", "invalid base64url length 5" },
        { std::string_view("Zg\0", 3), "embedded NUL", "invalid base64url symbol at offset 2" },
    };
    for (const auto& row : rows) {
        auto result = base64url_decode(row.text);
        ASSERT_FALSE(result.has_value()) << row.reason;
        EXPECT_EQ(result.error().message(), row.message) << row.reason;
    }
}

TEST(Base64, StandardReaderRefusals)
{
    const RefusalRow rows[] = {
        { "Zg", "padding is required", "invalid base64 length 2" },
        { "Zm8", "padding is required", "invalid base64 length 3" },
        { "Zm9vY===", "three padding characters", "invalid base64 padding at offset 5" },
        { "====", "padding only", "invalid base64 padding at offset 0" },
        { "Zg==Zg==", "padding in the middle", "invalid base64 padding at offset 2" },
        { "-_-_", "URL-safe symbols", "invalid base64 symbol at offset 0" },
        { "Zh==", "non-zero unused bits after one byte", "invalid base64 trailing bits at offset 1" },
        { "Zm9=", "non-zero unused bits after two bytes", "invalid base64 trailing bits at offset 2" },
        { "Zm9v\r\nYg==", "line break", "invalid base64 length 10" },
        { "Zm 9", "white space", "invalid base64 symbol at offset 2" },
    };
    for (const auto& row : rows) {
        auto result = base64_standard_decode(row.text);
        ASSERT_FALSE(result.has_value()) << row.reason;
        EXPECT_EQ(result.error().message(), row.message) << row.reason;
    }
}

TEST(Utf8, Validation)
{
    struct Row {
        std::string_view text;
        bool valid;
        std::string_view reason;
    };
    const Row rows[] = {
        { "", true, "empty" },
        { "plain ascii", true, "ASCII" },
        { "caf\xc3\xa9", true, "two-byte form" },
        { "\xe2\x82\xac", true, "three-byte form (euro sign)" },
        { "\xf0\x9f\x98\x80", true, "four-byte form (emoji)" },
        { "\xef\xbf\xbf", true, "U+FFFF is a noncharacter but well-formed" },
        { "\xf4\x8f\xbf\xbf", true, "U+10FFFF, the last scalar value" },
        { std::string_view("a\0b", 3), true, "NUL is a scalar value" },
        { "\x80", false, "lone continuation byte" },
        { "\xc3", false, "truncated two-byte form" },
        { "\xe2\x82", false, "truncated three-byte form" },
        { "\xf0\x9f\x98", false, "truncated four-byte form" },
        { "\xc0\xaf", false, "overlong two-byte form of '/'" },
        { "\xc1\xbf", false, "overlong two-byte form" },
        { "\xe0\x80\xaf", false, "overlong three-byte form" },
        { "\xf0\x80\x80\xaf", false, "overlong four-byte form" },
        { "\xed\xa0\x80", false, "high surrogate U+D800" },
        { "\xed\xbf\xbf", false, "low surrogate U+DFFF" },
        { "\xf4\x90\x80\x80", false, "above U+10FFFF" },
        { "\xf5\x80\x80\x80", false, "lead byte F5" },
        { "\xff", false, "byte FF" },
        { "ok\xc3(", false, "continuation expected, ASCII found" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(is_valid_utf8(row.text), row.valid) << row.reason;
}

TEST(Utf8, OneJudgeOfEachSequence)
{
    struct Case {
        std::string bytes;
        std::size_t length;
        char32_t scalar;
        std::size_t fault_at;
        bool truncated;
    };
    const Case cases[] = {
        { "A", 1, U'A', 0, false },
        { "\xc3\xa9", 2, U'\u00e9', 0, false },
        { "\xe2\x82\xac", 3, U'\u20ac', 0, false },
        { "\xf0\x9f\x98\x80", 4, U'\U0001F600', 0, false },
        { "\x80", 0, 0, 0, false }, // a continuation byte cannot lead
        { "\xc0\xaf", 0, 0, 0, false }, // overlong two-byte lead
        { "\xe0\x80\xaf", 0, 0, 1, false }, // overlong three-byte form
        { "\xed\xa0\x80", 0, 0, 1, false }, // a surrogate
        { "\xf4\x90\x80\x80", 0, 0, 1, false }, // above U+10FFFF
        { "\xe2\x41\xac", 0, 0, 1, false }, // broken before the text ends
        { "\xe2\x82\x41", 0, 0, 2, false },
        { "\xe2\x82", 0, 0, 2, true }, // the text ends inside the sequence
        { "\xf0", 0, 0, 1, true },
    };
    for (const auto& row : cases) {
        const Utf8Sequence sequence = utf8_sequence_at(row.bytes, 0);
        EXPECT_EQ(sequence.length, row.length) << ::testing::PrintToString(row.bytes);
        EXPECT_EQ(sequence.well_formed(), row.length != 0);
        if (row.length != 0) EXPECT_EQ(sequence.scalar, row.scalar);
        EXPECT_EQ(sequence.fault_at, row.fault_at) << ::testing::PrintToString(row.bytes);
        EXPECT_EQ(sequence.truncated, row.truncated) << ::testing::PrintToString(row.bytes);
        EXPECT_EQ(is_valid_utf8(row.bytes), row.length == row.bytes.size());
    }
    // Judged at an offset inside a longer text.
    EXPECT_EQ(utf8_sequence_at("ab\xc3\xa9", 2).length, 2u);
}

TEST(Utf8, TrimUnicodeWhiteSpace)
{
    struct Row {
        std::string_view text;
        std::string_view trimmed;
        std::string_view reason;
    };
    const Row rows[] = {
        { "", "", "empty" },
        { "name", "name", "nothing to trim" },
        { "  name\t\n", "name", "ASCII space, tab and line feed" },
        { "\x0b\x0c\r name \r", "name", "vertical tab, form feed, carriage return" },
        { "\xc2\xa0name\xc2\x85", "name", "no-break space U+00A0 and next line U+0085" },
        { "\xe3\x80\x80name\xe3\x80\x80", "name", "ideographic space U+3000" },
        { "\xe2\x80\x80\xe2\x80\x8aname\xe2\x80\xaf\xe2\x81\x9f", "name", "U+2000, U+200A, U+202F, U+205F" },
        { "\xe2\x80\xa8name\xe2\x80\xa9", "name", "line and paragraph separators" },
        { "\xe1\x9a\x80name", "name", "ogham space mark U+1680" },
        { "my  computer", "my  computer", "inner white space stays" },
        { "\xe2\x80\x8bname\xe2\x80\x8b", "\xe2\x80\x8bname\xe2\x80\x8b",
            "zero width space U+200B is not White_Space" },
        { "\xef\xbb\xbfname", "\xef\xbb\xbfname", "byte order mark is not White_Space" },
        { " \t\xe3\x80\x80 ", "", "white space only" },
        { " \xc3 ", "\xc3", "invalid byte kept; trimming stops at it" },
        { " name\xa0", "name\xa0", "a bare A0 byte is not U+00A0" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(trim_white_space(row.text), row.trimmed) << row.reason;
}

TEST(Utf8, ScalarCountAndBoundaryPrefix)
{
    EXPECT_EQ(utf8_scalar_count(""), 0u);
    EXPECT_EQ(utf8_scalar_count("caf\xc3\xa9 \xf0\x9f\x98\x80"), 6u);
    std::string_view text = "ab\xe2\x82\xac"
                            "c";
    EXPECT_EQ(utf8_prefix_within(text, 10), text);
    EXPECT_EQ(utf8_prefix_within(text, 5), "ab\xe2\x82\xac");
    EXPECT_EQ(utf8_prefix_within(text, 4), "ab");
    EXPECT_EQ(utf8_prefix_within(text, 3), "ab");
    EXPECT_EQ(utf8_prefix_within(text, 0), "");
}

} // namespace
} // namespace velmora
