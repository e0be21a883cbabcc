// Chunked secure messages over loopback TCP and over in-memory relay streams.

#include "base/async/timeout.hpp"
#include "protocol/secure/message_buffer.hpp"
#include "protocol/secure/noise_handshake.hpp"
#include "protocol/secure/secure_limits.hpp"
#include "protocol/secure/secure_link.hpp"
#include "secure_test_support.hpp"

#include <algorithm>
#include <boost/asio/write.hpp>
#include <deque>
#include <functional>

namespace velmora::secure::testing {
namespace {

enum class LinkKind { Tcp, Relay };
constexpr LinkKind both_kinds[] = { LinkKind::Tcp, LinkKind::Relay };

const char* kind_name(LinkKind kind)
{
    return kind == LinkKind::Tcp ? "tcp" : "relay";
}

LinkPair establish(asio::io_context& io, LinkKind kind)
{
    return kind == LinkKind::Tcp ? establish_tcp_links(io) : establish_relay_links(io);
}

// The wire below the chunk layer, to look at and to forge what a peer sends.
async::Task<std::optional<Bytes>> read_raw_frame(SecureLink& link)
{
    Bytes frame;
    auto read = co_await link.frame_stream().read_frame(frame);
    if (!read || !*read) co_return std::nullopt;
    co_return frame;
}

async::Task<void> write_raw_frame(SecureLink& link, Bytes body)
{
    Result<void> written = co_await link.frame_stream().write_frame(body);
    EXPECT_TRUE(written.has_value());
}

// Encrypts a chunk plaintext of our choosing with the sender's transport and sends it as a frame.
async::Task<void> write_forged_chunk(SecureLink& link, Bytes plaintext)
{
    Bytes ciphertext;
    EXPECT_TRUE(link.transport().encrypt(plaintext, ciphertext).has_value());
    co_await write_raw_frame(link, std::move(ciphertext));
}

struct ChunkSeen {
    std::uint8_t flag;
    std::size_t data_length;
};

async::Task<std::vector<ChunkSeen>> read_chunks_of_one_message(SecureLink& link)
{
    std::vector<ChunkSeen> chunks;
    for (;;) {
        auto frame = co_await read_raw_frame(link);
        if (!frame) break;
        EXPECT_LE(frame->size(), 60'017u);
        Bytes plaintext;
        EXPECT_TRUE(link.transport().decrypt(*frame, plaintext).has_value());
        chunks.push_back({ plaintext.at(0), plaintext.size() - 1 });
        if (plaintext[0] == last_chunk_flag) break;
    }
    co_return chunks;
}

async::Task<Result<void>> send_then_close(SecureLink& link, Bytes message)
{
    auto sent = co_await send_secure_bytes(link, message);
    link.close();
    co_return sent;
}

async::Task<Result<void>> send_then_close_chunk(SecureLink& link, Bytes data)
{
    auto sent = co_await send_secure_chunk(link, data, LastChunk::Yes);
    link.close();
    co_return sent;
}

constexpr std::size_t boundary_sizes[] = { 0, 1, 59'999, 60'000, 60'001, 120'000, max_secure_message_length };

// A transport of the test's own: frames in a queue each way, counted. The link and the handshake
// work on it through FrameStream alone.
class QueueFrameStream final : public FrameStream {
public:
    struct Queue {
        std::deque<Bytes> frames;
        bool closed = false;
    };
    QueueFrameStream(std::shared_ptr<Queue> outgoing, std::shared_ptr<Queue> incoming)
        : m_outgoing(std::move(outgoing))
        , m_incoming(std::move(incoming))
    {
    }
    async::Task<Result<void>> write_frame(std::span<const std::uint8_t> body) override
    {
        if (m_outgoing->closed) co_return fail(ErrorKind::ClosedByPeer, "queue is closed");
        m_outgoing->frames.emplace_back(body.begin(), body.end());
        ++written;
        co_return Result<void> {};
    }
    async::Task<Result<bool>> read_frame(Bytes& body) override
    {
        // The test writes everything before it reads, so an empty queue is the end.
        if (m_incoming->frames.empty()) co_return false;
        body = std::move(m_incoming->frames.front());
        m_incoming->frames.pop_front();
        co_return true;
    }
    void close() override { m_outgoing->closed = m_incoming->closed = true; }

    std::size_t written = 0;

private:
    std::shared_ptr<Queue> m_outgoing;
    std::shared_ptr<Queue> m_incoming;
};

TEST(SecureLinkTest, AnyFrameStreamCarriesALink)
{
    const auto initiator_identity = fresh_identity();
    const auto responder_identity = fresh_identity();
    auto initiator = *NoiseHandshake::make_initiator(
        initiator_identity.keys.private_key, responder_identity.keys.public_key);
    auto responder = *NoiseHandshake::make_responder(responder_identity.keys.private_key);
    ASSERT_TRUE(responder.read_message(*initiator.write_message()).has_value());
    ASSERT_TRUE(initiator.read_message(*responder.write_message()).has_value());

    auto forward = std::make_shared<QueueFrameStream::Queue>();
    auto backward = std::make_shared<QueueFrameStream::Queue>();
    auto sending = std::make_unique<QueueFrameStream>(forward, backward);
    QueueFrameStream& sending_stream = *sending;
    SecureLink sender(std::move(sending), *std::move(initiator).into_transport());
    SecureLink receiver(
        std::make_unique<QueueFrameStream>(backward, forward), *std::move(responder).into_transport());
    EXPECT_EQ(sender.tcp_stream(), nullptr);
    EXPECT_EQ(sender.relay_stream(), nullptr);
    EXPECT_FALSE(sender.runs_over_relay());

    asio::io_context io;
    const Bytes message = patterned_bytes(150'000);
    auto sent = run_one(io, send_secure_bytes(sender, message));
    ASSERT_TRUE(sent.has_value()) << sent.error().chain_text();
    EXPECT_EQ(sending_stream.written, 3u) << "three chunks, one frame each";
    auto received = run_one(io, read_secure_bytes(receiver));
    ASSERT_TRUE(received.has_value() && received->has_value());
    EXPECT_TRUE(std::ranges::equal((*received)->bytes(), message));

    // The end of the stream between messages is a clean end, as on the real transports.
    auto end = run_one(io, read_secure_bytes(receiver));
    ASSERT_TRUE(end.has_value());
    EXPECT_FALSE(end->has_value());
}

TEST(SecureLinkTest, MessagesAreCutAtSixtyThousandBytes)
{
    for (const LinkKind kind : both_kinds) {
        for (const std::size_t size : boundary_sizes) {
            asio::io_context io;
            auto links = establish(io, kind);
            const Bytes message = patterned_bytes(size);
            auto sent = spawn(io, send_secure_bytes(links.initiator, message));
            auto seen = spawn(io, read_chunks_of_one_message(links.responder));
            run(io);
            ASSERT_TRUE(sent->has_value() && (*sent)->has_value()) << kind_name(kind) << " " << size;

            const std::size_t expected_chunks = size == 0 ? 1 : (size + 59'999) / 60'000;
            const auto& chunks = **seen;
            ASSERT_EQ(chunks.size(), expected_chunks) << kind_name(kind) << " " << size;
            for (std::size_t index = 0; index < chunks.size(); ++index) {
                const bool last = index + 1 == chunks.size();
                EXPECT_EQ(chunks[index].flag, last ? 1 : 0) << size << " chunk " << index;
                const std::size_t expected_length = last ? size - index * 60'000 : 60'000;
                EXPECT_EQ(chunks[index].data_length, expected_length) << size << " chunk " << index;
            }
        }
    }
}

TEST(SecureLinkTest, MessagesArriveWholeAtEveryBoundary)
{
    for (const LinkKind kind : both_kinds) {
        asio::io_context io;
        auto links = establish(io, kind);
        for (const std::size_t size : boundary_sizes) {
            const Bytes message = patterned_bytes(size);
            auto sent = spawn(io, send_secure_bytes(links.initiator, message));
            auto received = spawn(io, read_secure_bytes(links.responder));
            run(io);
            ASSERT_TRUE((*sent)->has_value()) << kind_name(kind) << " " << size;
            ASSERT_TRUE((*received)->has_value())
                << kind_name(kind) << " " << size << ": " << (*received)->error().chain_text();
            ASSERT_TRUE((**received)->has_value());
            EXPECT_TRUE(***received == message) << kind_name(kind) << " " << size;
        }
        // Both directions on one link, in any order.
        for (int round = 0; round < 3; ++round) {
            SecureLink& writer = round % 2 == 0 ? links.responder : links.initiator;
            SecureLink& reader = round % 2 == 0 ? links.initiator : links.responder;
            const Bytes message = patterned_bytes(1000 + round);
            auto sent = spawn(io, send_secure_bytes(writer, message));
            auto received = spawn(io, read_secure_bytes(reader));
            run(io);
            ASSERT_TRUE((*sent)->has_value());
            ASSERT_TRUE((*received)->has_value() && (**received)->has_value());
            EXPECT_EQ(***received, message);
        }
        EXPECT_FALSE(links.initiator.is_broken());
        EXPECT_FALSE(links.responder.is_broken());
    }
}

// A stream of messages read into one buffer: each arrives whole, the block grows only for a
// message larger than any before, and a close between two messages is the end, not an error.
TEST(SecureLinkTest, MessagesReadIntoOneBufferReuseItsBlock)
{
    struct Step {
        std::size_t size;
        bool grows;
    };
    const Step steps[] = { { 300'000, true }, { 120'000, false }, { 300'000, false }, { 1, false },
        { MessageBuffer::reused_block_threshold + 5, true }, { 60'001, false } };
    for (const LinkKind kind : both_kinds) {
        asio::io_context io;
        auto links = establish(io, kind);
        MessageBuffer received;
        const std::uint8_t* block = nullptr;
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(kind_name(kind)) + " " + std::to_string(step.size));
            const Bytes message = patterned_bytes(step.size);
            auto sent = spawn(io, send_secure_bytes(links.initiator, message));
            auto read = spawn(io, read_secure_bytes_into(links.responder, received, ReadLimits {}));
            run(io);
            ASSERT_TRUE((*sent)->has_value());
            ASSERT_TRUE((*read)->has_value()) << (*read)->error().chain_text();
            EXPECT_TRUE(***read);
            EXPECT_TRUE(received == message);
            if (!step.grows) EXPECT_EQ(received.data(), block);
            block = received.data();
        }
        auto closing = spawn(io, send_then_close(links.initiator, patterned_bytes(10)));
        auto last = spawn(io, read_secure_bytes_into(links.responder, received, ReadLimits {}));
        run(io);
        ASSERT_TRUE((*last)->has_value() && ***last);
        EXPECT_EQ(received.size(), 10u);
        auto after_close = spawn(io, read_secure_bytes_into(links.responder, received, ReadLimits {}));
        run(io);
        ASSERT_TRUE((*after_close)->has_value()) << (*after_close)->error().chain_text();
        EXPECT_FALSE(***after_close);
        EXPECT_TRUE(received.empty());
    }
}

TEST(SecureLinkTest, OversizedMessageIsRefusedBeforeAnythingIsSent)
{
    for (const LinkKind kind : both_kinds) {
        asio::io_context io;
        auto links = establish(io, kind);
        auto sent = spawn(io, send_then_close(links.initiator, Bytes(max_secure_message_length + 1)));
        auto received = spawn(io, read_secure_bytes(links.responder));
        run(io);
        ASSERT_FALSE((*sent)->has_value());
        EXPECT_EQ((*sent)->error().chain_text(), "secure message exceeded the maximum size");
        // Nothing reached the peer: it sees a clean end, not a partial message.
        ASSERT_TRUE((*received)->has_value()) << (*received)->error().chain_text();
        EXPECT_FALSE((**received)->has_value()) << kind_name(kind);
    }
}

async::Task<void> send_past_the_limit(SecureLink& link)
{
    // 1,118 full chunks leave 28,864 bytes of room; the last chunk brings one byte more.
    const Bytes full(secure_chunk_data_length, 0x5a);
    for (int index = 0; index < 1'118; ++index) {
        EXPECT_TRUE((co_await send_secure_chunk(link, full, LastChunk::No)).has_value());
    }
    EXPECT_TRUE((co_await send_secure_chunk(link, Bytes(28'865, 0x5a), LastChunk::Yes)).has_value());
}

TEST(SecureLinkTest, AChunkAboveTheNoiseLimitIsRefusedUnsent)
{
    for (const LinkKind kind : both_kinds) {
        asio::io_context io;
        auto links = establish(io, kind);
        // 1 flag byte + 65,519 data bytes + 16 tag bytes is one byte over a Noise message.
        const Bytes data(65'519, 4);
        auto sent = spawn(io, send_then_close_chunk(links.initiator, data));
        auto received = spawn(io, read_secure_bytes(links.responder));
        run(io);
        ASSERT_FALSE((*sent)->has_value()) << kind_name(kind);
        EXPECT_EQ((*sent)->error().chain_text(), "noise transport message is too large");
        EXPECT_TRUE(links.initiator.is_broken()) << kind_name(kind);
        // Nothing reached the peer.
        ASSERT_TRUE((*received)->has_value()) << (*received)->error().chain_text();
        EXPECT_FALSE((**received)->has_value()) << kind_name(kind);
    }
}

TEST(SecureLinkTest, MessageGrowingPastTheLimitEndsTheLink)
{
    for (const LinkKind kind : both_kinds) {
        asio::io_context io;
        auto links = establish(io, kind);
        spawn(io, [](SecureLink& link) -> async::Task<int> {
            co_await send_past_the_limit(link);
            co_return 0;
        }(links.initiator));
        auto received = spawn(io, read_secure_bytes(links.responder));
        run(io);
        ASSERT_FALSE((*received)->has_value()) << kind_name(kind);
        EXPECT_EQ((*received)->error().chain_text(), "secure message exceeded the maximum size");
        EXPECT_TRUE(links.responder.is_broken());
    }
}

using SenderAction = std::function<async::Task<void>(SecureLink&)>;

struct ReadCase {
    const char* reason;
    bool tcp_only;
    SenderAction act; // the peer's doing; the peer then drops its end
    // Expected outcome of the first read: an error text (prefix), or the message bytes, or the end.
    std::optional<std::string> error_prefix;
    std::optional<Bytes> message;
};

async::Task<void> send_chunk(SecureLink& link, Bytes data, LastChunk last)
{
    EXPECT_TRUE((co_await send_secure_chunk(link, data, last)).has_value());
}

std::vector<ReadCase> read_cases()
{
    std::vector<ReadCase> cases;
    cases.push_back({ "a chunk without its flag byte", false,
        [](SecureLink& link) { return write_forged_chunk(link, Bytes {}); }, "empty secure chunk", {} });
    cases.push_back({ "a changed tag", false,
        [](SecureLink& link) -> async::Task<void> {
            Bytes ciphertext;
            const Bytes plaintext { 1, 2, 3 };
            EXPECT_TRUE(link.transport().encrypt(plaintext, ciphertext).has_value());
            ciphertext.back() ^= 0x01;
            co_await write_raw_frame(link, ciphertext);
        },
        "noise message failed to authenticate", {} });
    cases.push_back({ "a frame too short for a tag", false,
        [](SecureLink& link) { return write_raw_frame(link, Bytes(15, 0)); },
        "noise message is shorter than its tag", {} });
    cases.push_back({ "an empty frame cannot be decrypted", true,
        [](SecureLink& link) { return write_raw_frame(link, Bytes {}); },
        "noise message is shorter than its tag", {} });
    cases.push_back({ "the peer closes after a non-final chunk", false,
        [](SecureLink& link) {
            return send_chunk(link, Bytes { 1, 2 }, LastChunk::No);
        },
        "peer closed mid-message", {} });
    cases.push_back({ "a non-final chunk without data leaves nothing buffered", false,
        [](SecureLink& link) { return send_chunk(link, Bytes {}, LastChunk::No); }, {}, {} });
    cases.push_back({ "flag 2 means more chunks follow", false,
        [](SecureLink& link) -> async::Task<void> {
            const Bytes first { 2, 10, 11 };
            const Bytes second { 1, 12 };
            co_await write_forged_chunk(link, first);
            co_await write_forged_chunk(link, second);
        },
        {}, Bytes { 10, 11, 12 } });
    cases.push_back({ "a chunk above 60,000 data bytes is accepted", false,
        [](SecureLink& link) { return send_chunk(link, Bytes(65'518, 3), LastChunk::Yes); }, {},
        Bytes(65'518, 3) });
    cases.push_back({ "a final chunk without data is an empty message", false,
        [](SecureLink& link) { return send_chunk(link, Bytes {}, LastChunk::Yes); }, {}, Bytes {} });
    cases.push_back({ "a frame length above the limit", true,
        [](SecureLink& link) -> async::Task<void> {
            const Bytes header { 0x00, 0x01, 0x00, 0x00 };
            auto [error, written] = co_await asio::async_write(*link.tcp_stream(), asio::buffer(header));
            EXPECT_FALSE(error) << error.message();
        },
        "invalid secure frame length", {} });
    cases.push_back({ "a close after two of the four length bytes", true,
        [](SecureLink& link) -> async::Task<void> {
            const Bytes header { 0x00, 0x00 };
            auto [error, written] = co_await asio::async_write(*link.tcp_stream(), asio::buffer(header));
            EXPECT_FALSE(error) << error.message();
        },
        {}, {} });
    return cases;
}

async::Task<int> act_then_close(const SenderAction& act, SecureLink& link)
{
    co_await act(link);
    link.close();
    co_return 0;
}

TEST(SecureLinkTest, ReaderJudgesWhatThePeerSent)
{
    for (const LinkKind kind : both_kinds) {
        for (const auto& row : read_cases()) {
            if (row.tcp_only && kind != LinkKind::Tcp) continue;
            asio::io_context io;
            auto links = establish(io, kind);
            spawn(io, act_then_close(row.act, links.initiator));
            auto received = spawn(io, read_secure_bytes(links.responder));
            run(io);
            const auto& outcome = **received;
            const std::string where = std::string(kind_name(kind)) + ": " + row.reason;
            if (row.error_prefix) {
                ASSERT_FALSE(outcome.has_value()) << where;
                EXPECT_EQ(outcome.error().chain_text().rfind(*row.error_prefix, 0), 0u)
                    << where << ": " << outcome.error().chain_text();
                EXPECT_TRUE(links.responder.is_broken()) << where;
                // A broken link is never read again.
                auto again = run_one(io, read_secure_bytes(links.responder));
                ASSERT_FALSE(again.has_value());
                EXPECT_EQ(again.error().chain_text(), "secure link is broken") << where;
                continue;
            }
            ASSERT_TRUE(outcome.has_value()) << where << ": " << outcome.error().chain_text();
            if (row.message) {
                ASSERT_TRUE(outcome->has_value()) << where;
                EXPECT_EQ(**outcome, *row.message) << where;
                // The peer then closed between messages: the end of the stream.
                auto next = run_one(io, read_secure_bytes(links.responder));
                ASSERT_TRUE(next.has_value()) << where;
                EXPECT_FALSE(next->has_value()) << where;
            } else {
                EXPECT_FALSE(outcome->has_value()) << where;
            }
        }
    }
}

TEST(SecureLinkTest, AReadThatTimedOutBreaksTheLink)
{
    DrivenClock time;
    for (const LinkKind kind : both_kinds) {
        asio::io_context io;
        auto links = establish(io, kind);
        // The peer has sent one chunk of two: the read is left mid-message when its time runs out.
        const Bytes first_chunk { 1, 2, 3 };
        auto half = spawn(io, send_secure_chunk(links.initiator, first_chunk, LastChunk::No));
        auto timed = spawn(io, async::with_timeout(read_secure_bytes(links.responder), 50ms));
        time.pass(io, 51ms);
        ASSERT_TRUE((*half)->has_value());
        EXPECT_FALSE((*timed)->has_value()) << kind_name(kind) << ": the read should have timed out";
        EXPECT_TRUE(links.responder.is_broken()) << kind_name(kind);
        auto again = run_one(io, read_secure_bytes(links.responder));
        ASSERT_FALSE(again.has_value());
        EXPECT_EQ(again.error().chain_text(), "secure link is broken");
        // Sending on it is refused as well.
        const Bytes more { 1 };
        auto send = run_one(io, send_secure_bytes(links.responder, more));
        ASSERT_FALSE(send.has_value());
        EXPECT_EQ(send.error().chain_text(), "secure link is broken");
    }
}

TEST(SecureLinkTest, ASendThatTimedOutBreaksTheLink)
{
    DrivenClock time;
    for (const LinkKind kind : both_kinds) {
        asio::io_context io;
        auto links = establish(io, kind);
        // Nobody reads: the socket buffer or the relay queue fills and the send stalls part way.
        const Bytes message(max_secure_message_length, 0x11);
        auto timed = spawn(io, async::with_timeout(send_secure_bytes(links.initiator, message), 100ms));
        time.pass(io, 101ms);
        EXPECT_FALSE(**timed) << kind_name(kind) << ": the send should have timed out";
        EXPECT_TRUE(links.initiator.is_broken()) << kind_name(kind);
        const Bytes next { 1 };
        auto again = run_one(io, send_secure_bytes(links.initiator, next));
        ASSERT_FALSE(again.has_value());
        EXPECT_EQ(again.error().chain_text(), "secure link is broken");
    }
}

} // namespace
} // namespace velmora::secure::testing
