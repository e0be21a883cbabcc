// Date-times as RFC 3339 text: the relaxed reader, its error texts, the round trip through the
// writer over the whole range of a DateTime, and the two codecs (MessagePack and JSON) that
// share the reader.

#include "model/json/json_codec.hpp"
#include "model/payload/date_time.hpp"
#include "model/payload/join_request.hpp"
#include "model/payload/payload_codecs.hpp"
#include "protocol/wire/date_time_wire.hpp"
#include "wire_test_support.hpp"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace velmora::model {
namespace {

struct ReadRow {
    std::string reason;
    std::string text;
    std::string utc; // the instant written back; empty when the text is refused
    std::string error = {};
};

ReadRow reads(std::string reason, std::string text, std::string utc)
{
    return { std::move(reason), std::move(text), std::move(utc) };
}

ReadRow refuses(std::string reason, std::string text, std::string error)
{
    return { std::move(reason), std::move(text), {}, std::move(error) };
}

constexpr std::string_view invalid = "input contains invalid characters";
constexpr std::string_view too_short = "premature end of input";
constexpr std::string_view trailing = "trailing input";
constexpr std::string_view out_of_range = "input is out of range";
constexpr std::string_view impossible = "no possible date and time matching input";

TEST(DateTimeRead, RelaxedForms)
{
    const std::vector<ReadRow> rows {
        reads("the written form", "2025-03-04T05:06:07Z", "2025-03-04T05:06:07Z"),
        reads("lower-case t and z", "2025-03-04t05:06:07z", "2025-03-04T05:06:07Z"),
        reads("a space between date and time, UTC in lower case after white space", "2025-03-04 05:06:07 utc",
            "2025-03-04T05:06:07Z"),
        reads("UTC in mixed case right after the seconds", "2025-03-04T05:06:07uTc", "2025-03-04T05:06:07Z"),
        reads("an offset east of UTC", "2025-03-04 06:06:07+01:00", "2025-03-04T05:06:07Z"),
        reads("an offset without its colon", "2025-03-04T06:06:07+0100", "2025-03-04T05:06:07Z"),
        reads("an offset west of UTC", "2025-03-04T04:06:07-01:00", "2025-03-04T05:06:07Z"),
        reads("an offset of half an hour", "2025-03-04T05:36:07+00:30", "2025-03-04T05:06:07Z"),
        reads("-00:00 is UTC", "2025-03-04T05:06:07-00:00", "2025-03-04T05:06:07Z"),
        reads("the largest offset", "2025-03-04T05:06:07-23:59", "2025-03-05T05:05:07Z"),
        reads("white space before every separator and around the offset",
            "2025 -03 -04T05 :06\t:07 +01 :00  ", "2025-03-04T04:06:07Z"),
        reads("Unicode white space before the offset and after it",
            "2025-03-04T05:06:07\xc2\xa0Z\xe2\x80\x83", "2025-03-04T05:06:07Z"),
        reads("a fraction of one digit", "2025-03-04T05:06:07.5Z", "2025-03-04T05:06:07.500Z"),
        reads("a fraction of microseconds", "2025-03-04T05:06:07.123456Z", "2025-03-04T05:06:07.123456Z"),
        reads(
            "a fraction of nanoseconds", "2025-03-04T05:06:07.123456789Z", "2025-03-04T05:06:07.123456789Z"),
        reads("digits beyond the ninth are dropped", "2025-03-04T05:06:07.1234567899999Z",
            "2025-03-04T05:06:07.123456789Z"),
        reads("a zero fraction is not written", "2025-03-04T05:06:07.000Z", "2025-03-04T05:06:07Z"),
        reads("an offset moves the day back", "2025-03-04T00:30:00+01:00", "2025-03-03T23:30:00Z"),
        reads("an offset moves the year back", "2025-01-01T00:00:00+00:01", "2024-12-31T23:59:00Z"),
        reads("a leap day", "2024-02-29T12:00:00Z", "2024-02-29T12:00:00Z"),
        reads("a leap day of a 400th year", "2000-02-29T12:00:00Z", "2000-02-29T12:00:00Z"),
        reads("a leap second is the next minute's first second", "2016-12-31T23:59:60Z",
            "2017-01-01T00:00:00Z"),
        reads("a leap second keeps its fraction", "2016-12-31T23:59:60.5Z", "2017-01-01T00:00:00.500Z"),
        reads("first instant of year 0000", "0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"),
        reads("year 0000 at +01:00 lies in year -0001", "0000-01-01T00:00:00+01:00", "-0001-12-31T23:00:00Z"),
        reads("year 9999 at -01:00 lies in year 10000", "9999-12-31T23:59:59.999999999-01:00",
            "+10000-01-01T00:59:59.999999999Z"),
        reads("a signed year as the writer writes it", "-0001-12-31T23:00:00Z", "-0001-12-31T23:00:00Z"),
        reads("a five-digit signed year", "+10000-01-01T00:59:59.999999999Z",
            "+10000-01-01T00:59:59.999999999Z"),
        reads("a plus sign before a four-digit year", "+2025-03-04T05:06:07Z", "2025-03-04T05:06:07Z"),
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        auto parsed = parse_rfc3339(row.text);
        ASSERT_TRUE(parsed.has_value()) << date_time_parse_error_text(parsed.error());
        EXPECT_EQ(rfc3339_text(*parsed), row.utc);
        // What was written reads back to the same instant.
        EXPECT_EQ(parse_rfc3339(rfc3339_text(*parsed)), parsed);
    }
}

TEST(DateTimeRead, RefusedTexts)
{
    const std::vector<ReadRow> rows {
        refuses("empty", "", std::string(too_short)),
        refuses("no offset", "2025-03-04T05:06:07", std::string(too_short)),
        refuses("a date alone", "2025-03-04", std::string(too_short)),
        refuses("an offset of hours only", "2025-03-04T05:06:07+01", std::string(too_short)),
        refuses("U alone", "2025-03-04T05:06:07U", std::string(too_short)),
        refuses("a dot without digits at the end", "2025-03-04T05:06:07.", std::string(too_short)),
        refuses("a space and a letter after the offset", "2025-03-04T05:06:07Z x", std::string(trailing)),
        refuses("a letter right after the offset", "2025-03-04T05:06:07Zx", std::string(trailing)),
        refuses("a second offset", "2025-03-04T05:06:07+01:00Z", std::string(trailing)),
        refuses("another letter between date and time", "2025-03-04X05:06:07Z", std::string(invalid)),
        refuses("slashes in the date", "2025/03/04T05:06:07Z", std::string(invalid)),
        refuses("a two-digit year", "25-03-04T05:06:07Z", std::string(invalid)),
        refuses("a one-digit month", "2025-3-04T05:06:07Z", std::string(invalid)),
        refuses("a three-digit signed year", "+123-03-04T05:06:07Z", std::string(invalid)),
        refuses("white space before a number", "2025- 03-04T05:06:07Z", std::string(invalid)),
        refuses("white space before T", "2025-03-04 T05:06:07Z", std::string(invalid)),
        refuses("a dot followed by the offset", "2025-03-04T05:06:07.Z", std::string(invalid)),
        refuses("a time zone name", "2025-03-04T05:06:07 GMT", std::string(invalid)),
        refuses("UT followed by another letter", "2025-03-04T05:06:07UTX", std::string(invalid)),
        refuses("white space inside the offset without a colon", "2025-03-04T05:06:07+01 00",
            std::string(invalid)),
        refuses("a minus sign other than the hyphen-minus",
            "2025-03-04T05:06:07\xe2\x88\x92"
            "01:00",
            std::string(invalid)),
        refuses("full-width digits", "\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x95-03-04T05:06:07Z",
            std::string(invalid)),
        refuses("month 13", "2025-13-04T05:06:07Z", std::string(out_of_range)),
        refuses("month 0", "2025-00-04T05:06:07Z", std::string(out_of_range)),
        refuses("day 32", "2025-03-32T05:06:07Z", std::string(out_of_range)),
        refuses("day 0", "2025-03-00T05:06:07Z", std::string(out_of_range)),
        refuses("hour 24", "2025-03-04T24:00:00Z", std::string(out_of_range)),
        refuses("minute 60", "2025-03-04T05:60:07Z", std::string(out_of_range)),
        refuses("second 61", "2025-03-04T05:06:61Z", std::string(out_of_range)),
        refuses("offset minutes 60", "2025-03-04T05:06:07+01:60", std::string(out_of_range)),
        refuses("offset hours 24", "2025-03-04T05:06:07+24:00", std::string(out_of_range)),
        refuses("a range fault wins over what follows it", "2025-13-04 whatever", std::string(out_of_range)),
        refuses("a signed year of seven digits", "+1000000-01-01T00:00:00Z", std::string(out_of_range)),
        refuses("a signed year of twelve digits", "-292277022657-01-27T08:29:52Z", std::string(out_of_range)),
        refuses("February 29 of a common year", "2025-02-29T00:00:00Z", std::string(impossible)),
        refuses(
            "February 29 of a century that is no leap year", "1900-02-29T00:00:00Z", std::string(impossible)),
        refuses("April 31", "2025-04-31T00:00:00Z", std::string(impossible)),
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        auto parsed = parse_rfc3339(row.text);
        ASSERT_FALSE(parsed.has_value()) << rfc3339_text(*parsed);
        EXPECT_EQ(date_time_parse_error_text(parsed.error()), row.error);
    }
}

TEST(DateTimeRead, WhatIsWrittenReadsBackOverTheYearsRead)
{
    // The reader takes years of up to six digits with a sign; every instant in them writes a
    // text that reads back to it exactly.
    constexpr std::int64_t first = -31'619'087'596'800; // -999999-01-01T00:00:00Z
    constexpr std::int64_t last = 31'494'784'780'799; // +999999-12-31T23:59:59Z
    std::vector<DateTime> instants {
        { first, 0 }, { last, 999'999'999 }, { 0, 0 }, { -1, 999'999'999 },
        { -62'167'219'201, 999'999'999 }, // last instant of year -0001
        { 253'402'300'800, 1'000 }, // in year 10000
    };
    std::mt19937_64 random(20250304);
    for (int i = 0; i < 20'000; ++i) {
        const auto span = static_cast<std::uint64_t>(last - first + 1);
        // Anywhere in the range as often as within a few centuries of the epoch.
        const auto seconds = i % 2 == 0
            ? first + static_cast<std::int64_t>(random() % span)
            : static_cast<std::int64_t>(random() % 20'000'000'000) - 10'000'000'000;
        instants.push_back({ seconds, static_cast<std::uint32_t>(random() % 1'000'000'000) });
    }
    for (const DateTime& at : instants) {
        const std::string text = rfc3339_text(at);
        auto parsed = parse_rfc3339(text);
        ASSERT_TRUE(parsed.has_value()) << text << ": " << date_time_parse_error_text(parsed.error());
        ASSERT_EQ(*parsed, at) << text;
    }
    EXPECT_EQ(rfc3339_text({ first, 0 }), "-999999-01-01T00:00:00Z");
    EXPECT_EQ(rfc3339_text({ last, 0 }), "+999999-12-31T23:59:59Z");
    // An offset may carry a six-digit year one beyond; that still reads.
    EXPECT_EQ(parse_rfc3339("+999999-12-31T23:59:59-01:00"), (DateTime { last + 3600, 0 }));
    // The writer covers every DateTime, even those beyond what is read.
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(rfc3339_text({ min, 0 }), "-292277022657-01-27T08:29:52Z");
    EXPECT_EQ(rfc3339_text({ max, 999'999'999 }), "+292277026596-12-04T15:30:07.999999999Z");
    EXPECT_EQ(parse_rfc3339(rfc3339_text({ max, 0 })), std::unexpected(DateTimeParseError::OutOfRange));
}

TEST(DateTimeRead, MutatedTextsGiveAnInstantOrAnError)
{
    // Valid texts with pieces replaced, inserted, removed or cut off: whatever still reads
    // must write a text that reads back to the same instant, and nothing may read outside the
    // text (the sanitizers watch).
    static constexpr std::array<std::string_view, 5> seeds { "2025-03-04T05:06:07.123456789Z",
        "2025-03-04 06:06:07+01:00", "0000-01-01T00:00:00+01:00", "+10000-01-01T00:59:59.999999999Z",
        "2016-12-31 23:59:60 utc" };
    static constexpr std::array<std::string_view, 20> pieces { "0", "1", "2", "9", "-", "+", ":", ".", "T",
        " ", "Z", "z", "U", "c", "\t", "\xc2\xa0", "\xe2", "60", "99", "" };
    std::mt19937_64 random(7);
    std::size_t accepted = 0;
    constexpr int rounds = 50'000;
    for (int round = 0; round < rounds; ++round) {
        std::string text(seeds[random() % seeds.size()]);
        const auto edits = 1 + random() % 3;
        for (std::uint64_t edit = 0; edit < edits; ++edit) {
            const std::size_t at = random() % (text.size() + 1);
            const std::string_view piece = pieces[random() % pieces.size()];
            switch (random() % 4) {
            case 0:
                if (at < text.size()) text.replace(at, 1, piece);
                break;
            case 1:
                text.insert(at, piece);
                break;
            case 2:
                if (at < text.size()) text.erase(at, 1);
                break;
            default:
                text.resize(at);
                break;
            }
        }
        auto parsed = parse_rfc3339(text);
        if (!parsed) continue;
        ++accepted;
        ASSERT_EQ(parse_rfc3339(rfc3339_text(*parsed)), parsed) << text;
    }
    EXPECT_GT(accepted, 1000u) << "the mutations should leave many texts readable";
    std::printf("%zu of %d mutated texts read\n", accepted, rounds);
}

TEST(DateTimeJson, ReadsTheSameFormsAsTheWire)
{
    auto parsed = read_json_document<DateTime>("\"2025-03-04 06:06:07.5+01:00\"");
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(*parsed, (DateTime { 1'741'064'767, 500'000'000 }));
    EXPECT_EQ(to_json_text(*parsed), "\"2025-03-04T05:06:07.500Z\"");

    // A pending request as the snapshot writes it reads back whole, times included.
    JoinRequest request;
    request.id = "r";
    request.fromDevice = DeviceIdentity { "i", "n", Platform::Linux, "k" };
    request.receivedAt = { -62'167'222'800, 0 };
    request.expiresAt = { 253'402'304'399, 999'999'999 };
    const std::string request_json = to_json_text(request);
    EXPECT_NE(request_json.find("\"receivedAt\":\"-0001-12-31T23:00:00Z\""), std::string::npos)
        << request_json;
    auto request_back = read_json_document<JoinRequest>(request_json);
    ASSERT_TRUE(request_back.has_value()) << request_back.error().message();
    EXPECT_EQ(*request_back, request);

    struct Row {
        std::string reason;
        std::string json;
        std::string message;
    };
    const std::vector<Row> rows {
        { "a text that does not parse", "\"2025-03-04T05:06:07\"",
            "premature end of input at line 1 column 21" },
        { "trailing input", "\"2025-03-04T05:06:07Z x\"", "trailing input at line 1 column 24" },
        { "a number", "17",
            "invalid type: integer `17`, expected an RFC 3339 formatted date and time string at line 1 "
            "column 2" },
        { "null", "null",
            "invalid type: null, expected an RFC 3339 formatted date and time string at line 1 column 4" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        auto refused = read_json_document<DateTime>(row.json);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message(), row.message);
    }
}

} // namespace
} // namespace velmora::model

namespace velmora::protocol {
namespace {

using testing::unhex;

TEST(DateTimeWire, AStrHoldingTheText)
{
    const model::DateTime at { 1'741'064'767, 123'456'000 };
    EXPECT_EQ(testing::canonical_hex(at), testing::s("2025-03-04T05:06:07.123456Z"));

    struct Row {
        std::string reason;
        std::string input;
        DecodeErrorKind kind;
        std::string message;
    };
    const std::string expecting = "expected an RFC 3339 formatted date and time string";
    const std::vector<Row> rows {
        { "a bin holding the text", testing::b("2025-03-04T05:06:07Z"), DecodeErrorKind::InvalidType,
            "invalid type: byte array, " + expecting },
        { "an integer", "05", DecodeErrorKind::InvalidType, "invalid type: integer `5`, " + expecting },
        { "nil", "c0", DecodeErrorKind::InvalidType, "invalid type: unit value, " + expecting },
        { "a float", "cb3ff8000000000000", DecodeErrorKind::InvalidType,
            "invalid type: floating point `1.5`, " + expecting },
        { "an array", "91a0", DecodeErrorKind::InvalidType, "invalid type: sequence, " + expecting },
        { "a map", "80", DecodeErrorKind::InvalidType, "invalid type: map, " + expecting },
        { "a str that is not UTF-8", "a2 32 ff", DecodeErrorKind::Utf8,
            "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 1" },
        { "a str that does not parse", testing::s("2025-03-04T05:06:07Z x"), DecodeErrorKind::InvalidValue,
            "trailing input" },
        { "a str cut off", "a5 32 30", DecodeErrorKind::Truncated,
            "IO error while reading data: unexpected end of file" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        auto decoded = decode_wire_value<model::DateTime>(unhex(row.input));
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().kind, row.kind) << decode_error_kind_name(decoded.error().kind);
        EXPECT_EQ(decoded.error().message, row.message);
    }
    auto relaxed = decode_wire_value<model::DateTime>(unhex(testing::s("2025-03-04 06:06:07.123456+01:00")));
    ASSERT_TRUE(relaxed.has_value()) << relaxed.error().message;
    EXPECT_EQ(*relaxed, at);
}

} // namespace
} // namespace velmora::protocol
