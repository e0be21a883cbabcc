// Skipping values without reading them: every form is skipped whole, a value cut anywhere
// fails with the error of the part it was cut in, the nesting limit holds for skipped
// containers too, and counting values ahead leaves the reader as it was.

#include "protocol/wire/msgpack_reader.hpp"
#include "wire_test_support.hpp"

#include <gtest/gtest.h>

namespace velmora::protocol {
namespace {

using testing::repeat;
using testing::unhex;

TEST(MsgpackSkip, EveryFormIsSkippedWhole)
{
    struct Row {
        std::string reason;
        std::string value; // hex
    };
    const std::vector<Row> rows {
        { "positive fixint", "7f" },
        { "negative fixint", "e0" },
        { "nil", "c0" },
        { "false", "c2" },
        { "true", "c3" },
        { "uint 8", "ccff" },
        { "uint 16", "cd0102" },
        { "uint 32", "ce01020304" },
        { "uint 64", "cf0102030405060708" },
        { "int 8", "d080" },
        { "int 16", "d10102" },
        { "int 32", "d201020304" },
        { "int 64", "d30102030405060708" },
        { "float 32", "ca3f800000" },
        { "float 64", "cb3ff0000000000000" },
        { "empty fixstr", "a0" },
        { "fixstr of 31", "bf" + repeat("61", 31) },
        { "str 8", "d903616263" },
        { "str 16", "da0003616263" },
        { "str 32", "db00000003616263" },
        { "bin 8", "c403010203" },
        { "bin 16", "c50003010203" },
        { "bin 32", "c600000003010203" },
        { "empty fixarray", "90" },
        { "fixarray of 15", "9f" + repeat("01", 15) },
        { "array 16", "dc000201c0" },
        { "array 32", "dd0000000201c0" },
        { "empty fixmap", "80" },
        { "fixmap of 2", "82a16101a162c0" },
        { "map 16", "de0001a16190" },
        { "map 32", "df00000001a16180" },
        { "fixext 1", "d40501" },
        { "fixext 16", "d805" + repeat("00", 16) },
        { "ext 8", "c702050102" },
        { "ext 16", "c80002050102" },
        { "ext 32", "c900000002050102" },
        { "containers in containers",
            "9182a1619190c0"
            "dc0001"
            "81c403010203"
            "92d40501c3" },
    };
    for (const auto& [reason, value] : rows) {
        SCOPED_TRACE(reason);
        // A byte after the value, which the skip must leave.
        const auto bytes = unhex(value + "c1");
        MsgpackReader reader(bytes);
        ASSERT_TRUE(reader.skip_value()) << reader.error().message;
        EXPECT_EQ(reader.consumed(), bytes.size() - 1);
        EXPECT_EQ(reader.budget(), WireLimits {}.nesting_budget);
    }
}

TEST(MsgpackSkip, ACutOrBrokenValueFailsWithTheErrorOfItsPart)
{
    using Kind = DecodeErrorKind;
    const std::string marker = "IO error while reading marker: failed to fill whole buffer";
    const std::string data = "IO error while reading data: failed to fill whole buffer";
    const std::string bytes = "IO error while reading data: unexpected end of file";
    struct Row {
        std::string reason;
        std::string input; // hex
        Kind kind;
        std::string text;
    };
    const std::vector<Row> rows {
        { "nothing at all", "", Kind::Truncated, marker },
        { "uint 16 cut in its payload", "cd01", Kind::Truncated, data },
        { "float 64 without its payload", "cb", Kind::Truncated, data },
        { "fixstr cut in its text", "a36162", Kind::Truncated, bytes },
        { "str 8 without its length", "d9", Kind::Truncated, data },
        { "str 16 cut in its length", "da00", Kind::Truncated, data },
        { "str 32 cut in its text", "db0000000361", Kind::Truncated, bytes },
        { "bin 8 cut in its bytes", "c40201", Kind::Truncated, bytes },
        { "array 16 cut in its count", "dc00", Kind::Truncated, data },
        { "array 32 without its count", "dd", Kind::Truncated, data },
        { "map 16 cut in its count", "de00", Kind::Truncated, data },
        { "fixarray missing an element", "9201", Kind::Truncated, marker },
        { "fixmap missing a value", "81a161", Kind::Truncated, marker },
        { "array 32 declaring more than there is", "ddffffffff01", Kind::Truncated, marker },
        { "ext 8 without its type", "c702", Kind::Truncated, data },
        { "ext 8 cut in its data", "c7020501", Kind::Truncated, bytes },
        { "fixext 4 cut in its data", "d605010203", Kind::Truncated, bytes },
        { "the reserved marker", "c1", Kind::WrongMarker, "wrong msgpack marker reserved marker 0xc1" },
        { "the reserved marker inside an array", "9201c1", Kind::WrongMarker,
            "wrong msgpack marker reserved marker 0xc1" },
        { "a text cut inside a map inside an array", "9181a161a3", Kind::Truncated, bytes },
    };
    for (const auto& [reason, input, kind, text] : rows) {
        SCOPED_TRACE(reason);
        const auto input_bytes = unhex(input);
        MsgpackReader reader(input_bytes);
        ASSERT_FALSE(reader.skip_value());
        EXPECT_EQ(reader.error().kind, kind) << decode_error_kind_name(reader.error().kind);
        EXPECT_EQ(reader.error().message, text);
    }
}

TEST(MsgpackSkip, TheNestingLimitHoldsForSkippedContainers)
{
    // A budget of 4 allows three containers open at once.
    WireLimits limits;
    limits.nesting_budget = 4;
    struct Row {
        std::string reason;
        std::string input; // hex
        bool skipped;
    };
    const std::vector<Row> rows {
        { "three arrays", "919191c0", true },
        { "four arrays", "91919191c0", false },
        { "an empty fourth array still counts", "91919190", false },
        { "an empty fourth map still counts", "91919180", false },
        { "a fourth array 16 whose count is cut", "919191dc00", false },
        { "an ext as the fourth", "919191d40501", false },
        { "three arrays side by side, each closed",
            "93"
            "9191c0"
            "9191c0"
            "9190",
            true },
        { "three maps", "81c081c081c0c0", true },
    };
    for (const auto& [reason, input, skipped] : rows) {
        SCOPED_TRACE(reason);
        const auto bytes = unhex(input);
        MsgpackReader reader(bytes, limits);
        EXPECT_EQ(reader.skip_value(), skipped);
        if (skipped) {
            EXPECT_EQ(reader.budget(), limits.nesting_budget);
        } else {
            EXPECT_EQ(reader.error().kind, DecodeErrorKind::DepthLimit);
            EXPECT_EQ(reader.error().message, "depth limit exceeded");
        }
    }
}

TEST(MsgpackSkip, CountingValuesLeavesTheReaderAsItWas)
{
    struct Row {
        std::string reason;
        std::string input; // hex
        std::uint64_t asked;
        std::size_t min_bytes;
        std::uint64_t counted;
    };
    const std::vector<Row> rows {
        { "every value there", "01a1619102", 3, 1, 3 },
        { "fewer asked than there are", "01a1619102", 2, 1, 2 },
        { "more asked than there are", "01a1619102", 5, 1, 3 },
        { "up to a cut value", "01a161a361", 3, 1, 2 },
        { "up to the reserved marker", "0102c101", 4, 1, 2 },
        { "up to the first value shorter than asked", "920102920102c0920102", 3, 3, 2 },
        { "a value past the nesting limit ends the count", "c0" + repeat("91", 1100) + "c0", 2, 1, 1 },
        { "nothing asked", "01", 0, 1, 0 },
    };
    for (const auto& [reason, input, asked, min_bytes, counted] : rows) {
        SCOPED_TRACE(reason);
        const auto bytes = unhex(input);
        // Inside a list, with its first marker taken and held again, as a reader may be.
        MsgpackReader reader(bytes);
        ASSERT_TRUE(reader.enter_level());
        std::uint8_t first = 0;
        ASSERT_TRUE(reader.peek_marker(first));
        EXPECT_EQ(reader.count_values(asked, min_bytes), counted);
        EXPECT_FALSE(reader.failed());
        EXPECT_EQ(reader.consumed(), 1u);
        EXPECT_EQ(reader.budget(), WireLimits {}.nesting_budget - 1);
        // The held marker is still the next one.
        std::uint8_t next = 0;
        ASSERT_TRUE(reader.take_marker(next));
        EXPECT_EQ(next, first);
    }
}

} // namespace
} // namespace velmora::protocol
