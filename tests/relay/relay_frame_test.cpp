#include "relay/relay_frame.hpp"
#include "relay/uuid_forms.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace velmora::relay {
namespace {

using ByteVector = std::vector<std::uint8_t>;

ByteVector frame_bytes(
    std::size_t size, std::uint8_t version = 2, std::uint8_t flags = 0, std::uint64_t sequence = 1)
{
    ByteVector bytes(size, 0xee);
    if (size > 0) bytes[0] = version;
    if (size > 1) bytes[1] = flags;
    for (std::size_t i = 0; i < 8 && 18 + i < size; ++i)
        bytes[18 + i] = static_cast<std::uint8_t>(sequence >> (56 - 8 * i));
    return bytes;
}

struct ParseRow {
    ByteVector bytes;
    std::string_view error; // empty: parses
    std::string_view why;
};

TEST(ParseRelayFrame, ChecksInOrder)
{
    ByteVector ten(10, 0);
    ten[0] = 3;
    const ParseRow rows[] = {
        { frame_bytes(26), "encrypted relay frame length is invalid", "26 bytes" },
        { frame_bytes(27), "", "27 bytes, 1-byte payload" },
        { frame_bytes(262144), "", "largest frame" },
        { frame_bytes(262145), "encrypted relay frame length is invalid", "one byte over" },
        { ten, "encrypted relay frame length is invalid", "length before version" },
        { frame_bytes(27, 2, 1), "encrypted relay frame version or flags are invalid", "flags 1" },
        { frame_bytes(27, 1, 0), "encrypted relay frame version or flags are invalid", "version 1" },
        { frame_bytes(27, 2, 0, 0), "encrypted relay frame sequence cannot be zero", "sequence 0" },
        { frame_bytes(27, 2, 0, ~std::uint64_t { 0 }), "", "largest sequence" },
        { {}, "encrypted relay frame length is invalid", "empty" },
    };
    for (const ParseRow& row : rows) {
        auto frame = parse_relay_frame(row.bytes);
        if (row.error.empty()) {
            ASSERT_TRUE(frame) << row.why << ": " << frame.error().message();
            EXPECT_EQ(frame->payload.size(), row.bytes.size() - 26) << row.why;
        } else {
            ASSERT_FALSE(frame) << row.why;
            EXPECT_EQ(frame.error().message(), row.error) << row.why;
        }
    }
    auto largest = parse_relay_frame(frame_bytes(27, 2, 0, ~std::uint64_t { 0 }));
    EXPECT_EQ(largest->sequence, ~std::uint64_t { 0 });
}

TEST(RelayFrame, SessionIdIsTheUuidInTheOrderOfItsText)
{
    auto session = parse_uuid_any_form("00112233-4455-6677-8899-aabbccddeeff");
    ASSERT_TRUE(session);
    ByteVector payload = { 0x42 };
    auto built = build_relay_frame(*session, 0x0102030405060708, payload);
    ASSERT_TRUE(built);
    ByteVector expected = { 2, 0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb,
        0xcc, 0xdd, 0xee, 0xff, 1, 2, 3, 4, 5, 6, 7, 8, 0x42 };
    EXPECT_EQ(*built, expected);
    auto parsed = parse_relay_frame(*built);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->session_id, *session);
    EXPECT_EQ(parsed->sequence, 0x0102030405060708u);
    EXPECT_EQ(ByteVector(parsed->payload.begin(), parsed->payload.end()), payload);
}

TEST(BuildRelayFrame, Limits)
{
    UuidBytes session {};
    auto largest = build_relay_frame(session, 1, ByteVector(262118, 1));
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->size(), 262144u);
    for (auto [sequence, size, why] : { std::tuple { 1ull, 262119ul, "payload one byte over" },
             std::tuple { 1ull, 0ul, "empty payload" }, std::tuple { 0ull, 5ul, "sequence 0" } }) {
        auto refused = build_relay_frame(session, sequence, ByteVector(size, 1));
        ASSERT_FALSE(refused) << why;
        EXPECT_EQ(refused.error().message(), "encrypted relay frame is invalid") << why;
    }
}

ByteVector stream_bytes(std::uint8_t kind, std::size_t body, std::uint8_t format = 1)
{
    ByteVector bytes(18 + body, 0x33);
    bytes[0] = format;
    bytes[1] = kind;
    return bytes;
}

TEST(ReadStreamFrame, Rules)
{
    auto short_frame = read_stream_frame(ByteVector(17, 1));
    ASSERT_FALSE(short_frame);
    EXPECT_EQ(short_frame.error().message(), "encrypted relay stream frame is invalid");
    auto other_format = read_stream_frame(stream_bytes(2, 4, 2));
    ASSERT_FALSE(other_format);
    EXPECT_EQ(other_format.error().message(), "encrypted relay stream frame is invalid");

    auto close = read_stream_frame(stream_bytes(3, 0));
    ASSERT_TRUE(close);
    ASSERT_TRUE(std::holds_alternative<StreamFrame>(*close));
    EXPECT_EQ(std::get<StreamFrame>(*close).kind, StreamFrameKind::Close);
    EXPECT_TRUE(std::get<StreamFrame>(*close).body.empty());

    auto empty_data = read_stream_frame(stream_bytes(2, 0));
    ASSERT_TRUE(empty_data && std::holds_alternative<StreamFrame>(*empty_data))
        << "an empty Data body is delivered";

    for (std::uint8_t kind : { 0, 5, 255 }) {
        auto unknown = read_stream_frame(stream_bytes(kind, 3));
        ASSERT_TRUE(unknown) << int(kind);
        ASSERT_TRUE(std::holds_alternative<IgnoredStreamFrame>(*unknown)) << int(kind);
        EXPECT_EQ(
            std::get<IgnoredStreamFrame>(*unknown).reason, "ignored an unknown encrypted relay stream frame");
    }
    for (std::size_t size : { 3u, 5u, 0u }) {
        auto window = read_stream_frame(stream_bytes(4, size));
        ASSERT_TRUE(window);
        ASSERT_TRUE(std::holds_alternative<IgnoredStreamFrame>(*window)) << size;
        EXPECT_EQ(std::get<IgnoredStreamFrame>(*window).reason, "ignored an invalid encrypted relay window");
    }
}

TEST(StreamFrame, BuiltFramesReadBack)
{
    auto stream = parse_uuid_any_form("{0F8FAD5B-D9CB-469F-A165-70867728950E}");
    ASSERT_TRUE(stream);
    ByteVector window = build_window_frame(*stream, 0x00010203);
    ASSERT_EQ(window.size(), 22u);
    auto read = read_stream_frame(window);
    ASSERT_TRUE(read && std::holds_alternative<StreamFrame>(*read));
    const StreamFrame& frame = std::get<StreamFrame>(*read);
    EXPECT_EQ(frame.kind, StreamFrameKind::Window);
    EXPECT_EQ(frame.stream_id, *stream);
    EXPECT_EQ(frame.window_increment, 0x00010203u);

    ByteVector body = { 9, 8, 7 };
    ByteVector data = build_stream_frame(StreamFrameKind::Data, *stream, body);
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data[1], 2);
    auto data_read = read_stream_frame(data);
    ASSERT_TRUE(data_read);
    const auto& data_frame = std::get<StreamFrame>(*data_read);
    EXPECT_EQ(ByteVector(data_frame.body.begin(), data_frame.body.end()), body);
}

} // namespace
} // namespace velmora::relay
