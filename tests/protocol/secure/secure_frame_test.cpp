// Length-prefixed secure frames on loopback TCP.

#include "protocol/secure/secure_frame.hpp"
#include "protocol/secure/secure_limits.hpp"
#include "secure_test_support.hpp"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

namespace velmora::secure::testing {
namespace {

Bytes header_of(std::uint32_t length)
{
    return { static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
        static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length) };
}

Bytes concat(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST(SecureFrameTest, ReaderOutcomesForRawStreams)
{
    enum class Outcome { Body, End, Error };
    struct Case {
        const char* reason;
        Bytes wire; // written, then the writer closes
        Outcome outcome;
        std::size_t body_length = 0;
        const char* error_text = "";
    };
    const Case cases[] = {
        { "an empty frame is a valid frame", header_of(0), Outcome::Body, 0 },
        { "the largest Noise message fits", concat(header_of(65'535), Bytes(65'535, 7)), Outcome::Body,
            65'535 },
        { "one byte over the Noise limit", concat(header_of(65'536), Bytes(16, 0)), Outcome::Error, 0,
            "invalid secure frame length" },
        { "the largest length the header can say", header_of(0xffff'ffff), Outcome::Error, 0,
            "invalid secure frame length" },
        { "a close at a frame boundary", {}, Outcome::End },
        { "a close after one length byte", Bytes { 0 }, Outcome::End },
        { "a close after two length bytes", Bytes { 0, 0 }, Outcome::End },
        { "a close after three length bytes", Bytes { 0, 0, 0 }, Outcome::End },
        { "a close inside the body is no clean end", concat(header_of(10), Bytes(5, 1)), Outcome::Error, 0,
            "could not read secure frame: unexpected end of stream" },
    };
    for (const auto& row : cases) {
        asio::io_context io;
        auto pair = connected_tcp_pair(io);
        asio::write(pair.client, asio::buffer(row.wire));
        pair.client.shutdown(TcpStream::shutdown_send);

        auto read = run_one(io, read_secure_frame(pair.server));
        switch (row.outcome) {
        case Outcome::Body:
            ASSERT_TRUE(read.has_value()) << row.reason << ": " << read.error().chain_text();
            ASSERT_TRUE(read->has_value()) << row.reason;
            EXPECT_EQ((*read)->size(), row.body_length) << row.reason;
            break;
        case Outcome::End:
            ASSERT_TRUE(read.has_value()) << row.reason << ": " << read.error().chain_text();
            EXPECT_FALSE(read->has_value()) << row.reason;
            break;
        case Outcome::Error:
            ASSERT_FALSE(read.has_value()) << row.reason;
            EXPECT_EQ(read.error().chain_text(), row.error_text) << row.reason;
            break;
        }
    }
}

TEST(SecureFrameTest, WriterSendsBigEndianLengthThenBody)
{
    asio::io_context io;
    auto pair = connected_tcp_pair(io);
    const Bytes body = patterned_bytes(70'000); // the writer does not judge the Noise limit
    auto written = run_one(io, write_secure_frame(pair.client, body));
    ASSERT_TRUE(written.has_value()) << written.error().chain_text();

    Bytes received(secure_frame_header_length + body.size());
    asio::read(pair.server, asio::buffer(received));
    EXPECT_EQ(Bytes(received.begin(), received.begin() + 4), (Bytes { 0x00, 0x01, 0x11, 0x70 }));
    EXPECT_EQ(Bytes(received.begin() + 4, received.end()), body);

    // Frames follow each other with nothing in between.
    ASSERT_TRUE(run_one(io, write_secure_frame(pair.client, Bytes {})).has_value());
    ASSERT_TRUE(run_one(io, write_secure_frame(pair.client, Bytes { 9 })).has_value());
    Bytes two(4 + 5);
    asio::read(pair.server, asio::buffer(two));
    EXPECT_EQ(two, (Bytes { 0, 0, 0, 0, 0, 0, 0, 1, 9 }));
}

} // namespace
} // namespace velmora::secure::testing
