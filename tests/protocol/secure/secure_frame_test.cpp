// Length-prefixed secure frames on loopback TCP.

#include "protocol/secure/frame_stream.hpp"
#include "protocol/secure/secure_frame.hpp"
#include "protocol/secure/secure_limits.hpp"
#include "secure_test_support.hpp"
#include "support/socket_moves.hpp"

#include <algorithm>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <thread>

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

// One frame through a read-ahead buffer, in the free reader's terms.
async::Task<Result<std::optional<Bytes>>> read_ahead_once(TcpStream& stream)
{
    FrameReadAhead ahead;
    Bytes body;
    auto read = co_await read_secure_frame_ahead(stream, ahead, body);
    if (!read) co_return fail(std::move(read.error()));
    if (!*read) co_return std::optional<Bytes> {};
    co_return std::optional<Bytes> { std::move(body) };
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
    for (const auto& row : cases)
        for (const bool ahead : { false, true }) {
            SCOPED_TRACE(ahead ? "read ahead" : "exact reads");
            asio::io_context io;
            auto pair = connected_tcp_pair(io);
            asio::write(pair.client, asio::buffer(row.wire));
            pair.client.shutdown(TcpStream::shutdown_send);

            auto read = run_one(io, ahead ? read_ahead_once(pair.server) : read_secure_frame(pair.server));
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

// Where a writer cuts `wire` in pieces of `piece` bytes: everywhere for pieces of a page or more;
// smaller ones only near the frames' edges (a header split anywhere, a body starting in dribbles),
// with one write between. Half a megabyte in single bytes is as many system calls, which under
// wine go through its server one by one and took minutes with other programs beside.
std::vector<std::size_t> write_ends(
    std::size_t wire_length, std::size_t piece, const std::vector<std::size_t>& frame_starts)
{
    constexpr std::size_t page = 4096;
    constexpr std::size_t near_edge = 64;
    std::vector<std::size_t> ends;
    std::size_t offset = 0;
    while (offset < wire_length) {
        std::size_t end = std::min(offset + piece, wire_length);
        if (piece < page) {
            const bool by_an_edge = std::any_of(frame_starts.begin(), frame_starts.end(),
                [&](std::size_t start) { return offset + near_edge >= start && offset < start + near_edge; });
            if (!by_an_edge) {
                const auto next = std::find_if(frame_starts.begin(), frame_starts.end(),
                    [&](std::size_t start) { return start > offset + near_edge; });
                end = next == frame_starts.end() ? wire_length : *next - near_edge;
            }
        }
        ends.push_back(end);
        offset = end;
    }
    return ends;
}

// Frames of every size around the read-ahead buffer's, written whole and then dribbled a few
// bytes at a time: each comes out whole, in order, however the stream split them.
TEST(SecureFrameTest, ReadAheadKeepsFramesWholeAcrossAnySplit)
{
    constexpr std::size_t small = FrameReadAhead::small_capacity;
    // Around the small buffer, then a run of the largest frames, more than the large one holds.
    const std::size_t lengths[] = { 0, 1, 3, 4, 100, small - 4, small - 3, small, small + 1, 20'000,
        max_secure_frame_length, 2, 0, 7, max_secure_frame_length, max_secure_frame_length - 1,
        max_secure_frame_length, 60'017, max_secure_frame_length, 5 };
    Bytes wire;
    std::vector<Bytes> bodies;
    std::vector<std::size_t> frame_starts;
    for (std::size_t i = 0; i < std::size(lengths); ++i) {
        frame_starts.push_back(wire.size());
        Bytes body = patterned_bytes(lengths[i]);
        if (!body.empty()) body[0] = static_cast<std::uint8_t>(i); // no two frames alike
        wire = concat(concat(std::move(wire), header_of(static_cast<std::uint32_t>(body.size()))), body);
        bodies.push_back(std::move(body));
    }
    for (const std::size_t piece :
        { wire.size(), std::size_t { 1 }, std::size_t { 3 }, std::size_t { 4097 }, std::size_t { 70'001 } })
        // A socket in non-blocking mode is read at once, and waited for only when it has nothing.
        for (const bool non_blocking : { false, true }) {
            SCOPED_TRACE(
                "written in pieces of " + std::to_string(piece) + (non_blocking ? ", non-blocking" : ""));
            asio::io_context io;
            auto pair = connected_tcp_pair(io);
            pair.client.set_option(asio::ip::tcp::no_delay(true));
            pair.server.non_blocking(non_blocking);
            std::thread writer([&] {
                std::size_t offset = 0;
                for (const std::size_t end : write_ends(wire.size(), piece, frame_starts)) {
                    asio::write(pair.client, asio::buffer(wire.data() + offset, end - offset));
                    offset = end;
                }
                pair.client.shutdown(TcpStream::shutdown_send);
            });
            auto read_all = [&]() -> async::Task<Result<std::vector<Bytes>>> {
                FrameReadAhead ahead;
                std::vector<Bytes> frames;
                Bytes body;
                for (;;) {
                    auto read = co_await read_secure_frame_ahead(pair.server, ahead, body);
                    if (!read) co_return fail(std::move(read.error()));
                    if (!*read) co_return frames;
                    frames.push_back(body);
                }
            };
            auto frames = run_one(io, read_all());
            writer.join();
            ASSERT_TRUE(frames.has_value()) << frames.error().chain_text();
            ASSERT_EQ(frames->size(), bodies.size());
            for (std::size_t i = 0; i < bodies.size(); ++i)
                EXPECT_EQ((*frames)[i], bodies[i]) << "frame " << i << " of " << lengths[i] << " bytes";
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

// A frame larger than the socket takes at once: on a non-blocking socket the writer sends what
// it can at once and waits only for the rest, which arrives whole behind its length.
TEST(SecureFrameTest, NonBlockingWriterFinishesAPartialWrite)
{
    asio::io_context io;
    auto pair = connected_tcp_pair(io);
    pair.client.non_blocking(true);
    const Bytes body = patterned_bytes(16 * 1024 * 1024);
    Bytes received(secure_frame_header_length + body.size());
    std::thread reader([&] { asio::read(pair.server, asio::buffer(received)); });
    auto written = run_one(io, write_secure_frame(pair.client, body));
    reader.join();
    ASSERT_TRUE(written.has_value()) << written.error().chain_text();
    EXPECT_EQ(Bytes(received.begin(), received.begin() + 4), (Bytes { 0x01, 0x00, 0x00, 0x00 }));
    EXPECT_TRUE(std::equal(received.begin() + 4, received.end(), body.begin()));
}

// Links are made non-blocking so that frames go out without a round through the scheduler; an
// input link that moves to the real-time loop must keep the mode (the socket object, not the
// system, holds it) and go on writing whole frames there.
TEST(SecureFrameTest, AStreamMovedToAnotherLoopStaysNonBlockingAndWritesThere)
{
    if (!velmora::testing::sockets_move_between_loops()) GTEST_SKIP() << "sockets cannot change loops here";
    asio::io_context first;
    asio::io_context second;
    for (const bool non_blocking : { true, false }) {
        auto pair = connected_tcp_pair(first);
        pair.client.non_blocking(non_blocking);
        TcpFrameStream stream(std::move(pair.client));
        ASSERT_TRUE(stream.move_to(second.get_executor()));
        EXPECT_EQ(stream.socket().non_blocking(), non_blocking);
        auto written = run_one(second, stream.write_frame(Bytes { 1, 2, 3 }));
        ASSERT_TRUE(written.has_value()) << written.error().chain_text();
        Bytes received(secure_frame_header_length + 3);
        asio::read(pair.server, asio::buffer(received));
        EXPECT_EQ(received, (Bytes { 0, 0, 0, 3, 1, 2, 3 })) << "non-blocking " << non_blocking;
    }
}

} // namespace
} // namespace velmora::secure::testing
