// The relay writer's order and numbering, its write bound, and writers waiting for credit.

#include "base/async/runtime.hpp"
#include "base/async/timeout.hpp"
#include "base/async/timer.hpp"
#include "relay/relay_stream_end.hpp"
#include "relay/relay_writer.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace velmora::relay {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

std::optional<UuidBytes> read_stream_frame_id(const std::vector<std::uint8_t>& frame)
{
    auto read = read_stream_frame(frame);
    if (!read) return std::nullopt;
    auto* stream = std::get_if<StreamFrame>(&*read);
    if (!stream) return std::nullopt;
    return stream->stream_id;
}

// Records what the writer sends; `stalled` makes every write wait until cancelled.
class RecordingSocket final : public RelaySocket {
public:
    struct Sent {
        bool text;
        std::vector<std::uint8_t> bytes;
    };
    bool stalled = false;
    std::atomic<int> entered { 0 };
    std::vector<Sent> sent;
    bool closed = false;

    async::Task<RelayRead> read() override { co_return RelayRead { ReadEnd::StreamEnded, {}, 0, {} }; }
    async::Task<std::optional<std::string>> write(bool text, std::span<const std::uint8_t> bytes) override
    {
        ++entered;
        if (stalled) co_await m_never.wait();
        sent.push_back(Sent { text, { bytes.begin(), bytes.end() } });
        co_return std::nullopt;
    }
    async::Task<void> close(std::uint16_t) override
    {
        closed = true;
        co_return;
    }
    std::optional<boost::asio::ip::address> local_address() const override { return std::nullopt; }

private:
    async::NotifyAllSignal m_never;
};

struct Connection {
    RelayWriterChannels channels = make_relay_writer_channels();
    RelaySessionTemplate templ;
    core::RelayRequestReceiver requests;

    Connection()
    {
        auto [sender, receiver] = async::make_channel<core::RelayRequest>();
        requests = std::move(receiver);
        templ.queues = channels.queues;
        templ.pacer = std::make_shared<async::Guarded<RelayPacer>>(
            make_relay_pacer(1000000, 1000000000, async::TimerClock::now()));
        templ.requests = std::move(sender);
    }
    std::shared_ptr<RelaySessionHandle> session(std::uint8_t id)
    {
        return std::make_shared<RelaySessionHandle>(templ, "peer", UuidBytes { id });
    }
    void control(std::string text)
    {
        RelayWriterItem item;
        item.text = std::move(text);
        channels.queues->push(std::move(item), true);
    }
    void finish_queues()
    {
        templ = {};
        channels.queues.reset();
    }
};

Result<void> run_writer(RelaySocket& socket, Connection& connection)
{
    async::Runtime runtime;
    return async::block_on(
        runtime.executor(), run_relay_writer(socket, std::move(connection.channels.source), 10s));
}

TEST(RelayWriter, ControlsGoBeforeQueuedNormalFramesAndSequencesFollowTheWrittenOrder)
{
    Connection connection;
    auto first = connection.session(1);
    auto second = connection.session(2);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(push_stream_frame(i % 2 ? first : second, StreamFrameKind::Data, UuidBytes { 7 },
            std::vector<std::uint8_t>(3, static_cast<std::uint8_t>(i)), false));
    connection.control("{\"type\":\"ping\"}");
    ASSERT_TRUE(push_stream_frame(
        first, StreamFrameKind::Window, UuidBytes { 7 }, std::vector<std::uint8_t>(4), true));
    // A frame of a session torn down before it leaves takes no number.
    auto gone = connection.session(3);
    ASSERT_TRUE(
        push_stream_frame(gone, StreamFrameKind::Data, UuidBytes { 7 }, std::vector<std::uint8_t>(1), false));
    gone->tear_down();
    first.reset();
    second.reset();
    gone.reset();
    connection.finish_queues();

    RecordingSocket socket;
    ASSERT_TRUE(run_writer(socket, connection).has_value());
    ASSERT_EQ(socket.sent.size(), 12u);
    EXPECT_TRUE(socket.sent[0].text);
    std::map<std::uint8_t, std::uint64_t> last;
    for (std::size_t i = 1; i < socket.sent.size(); ++i) {
        auto frame = parse_relay_frame(socket.sent[i].bytes);
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->sequence, last[frame->session_id[0]] + 1) << i;
        last[frame->session_id[0]] = frame->sequence;
    }
    // The priority Window of session 1 went first and carries 1.
    auto window = parse_relay_frame(socket.sent[1].bytes);
    EXPECT_EQ(window->session_id[0], 1);
    EXPECT_EQ(window->sequence, 1u);
    EXPECT_EQ(last[1], 6u);
    EXPECT_EQ(last[2], 5u);
    EXPECT_EQ(last.count(3), 0u);
}

TEST(RelayWriter, ACloseRequestEndsTheWriterAfterTheClose)
{
    Connection connection;
    RelayWriterItem close;
    close.kind = RelayWriterItem::Kind::Close;
    connection.channels.queues->push(std::move(close), true);
    auto queues = connection.channels.queues;
    RecordingSocket socket;
    ASSERT_TRUE(run_writer(socket, connection).has_value());
    EXPECT_TRUE(socket.closed);
    // Once the writer has finished, pushing fails.
    auto session = connection.session(1);
    EXPECT_FALSE(push_stream_frame(
        session, StreamFrameKind::Data, UuidBytes { 1 }, std::vector<std::uint8_t>(1), false));
}

TEST(RelayWriter, ARelayThatReadsNothingTimesTheWriterOutAfterTenSeconds)
{
    ManualClock clock;
    async::DrivenTime driven(clock);
    Connection connection;
    connection.control("{\"type\":\"ping\"}");
    connection.control("{\"type\":\"ping\"}");
    RecordingSocket socket;
    socket.stalled = true;
    async::Runtime runtime;
    auto result = asio::co_spawn(runtime.executor(),
        run_relay_writer(socket, std::move(connection.channels.source), 10s), asio::use_future);
    // The deadline is set when the write starts.
    for (int i = 0; i < 5000 && socket.entered == 0; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(socket.entered.load(), 1);
    clock.advance(9s);
    EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout);
    clock.advance(1s + 1ms);
    auto outcome = result.get();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().chain_text(), "encrypted relay write timed out");
}

// Many writers wait for credit on one session while Windows arrive in random order: every one
// of them finishes, so no wake-up is lost between a refused reservation and the wait.
TEST(RelayStreamCredit, WritersBlockedOnCreditAllFinishAsWindowsArrive)
{
    Connection connection;
    auto session = connection.session(1);
    constexpr int streams = 12;
    constexpr int frames_per_stream = 24;
    constexpr std::size_t body = 30000; // eight frames exhaust a stream's first credit
    std::vector<std::unique_ptr<RelayStreamEnd>> ends;
    for (int i = 0; i < streams; ++i) {
        UuidBytes id { static_cast<std::uint8_t>(i + 1) };
        session->credit.with([&](SendCreditTable& table) { table.streams[id] = StreamSendState {}; });
        auto [bodies, reader] = async::make_channel<std::vector<std::uint8_t>>();
        ends.push_back(std::make_unique<RelayStreamEnd>(session, std::move(reader),
            std::make_shared<async::Guarded<StreamReceiveState>>(), id, i % 2 == 0));
    }
    async::Runtime runtime(async::RuntimeConfig { 4, 1 });
    std::atomic<int> finished { 0 };
    std::atomic<int> failed { 0 };
    const std::vector<std::uint8_t> payload(body, 0x5a);
    for (auto& end : ends) {
        asio::co_spawn(
            runtime.make_strand(),
            [&, stream = end.get()]() -> async::Task<void> {
                for (int f = 0; f < frames_per_stream; ++f) {
                    auto written = co_await stream->write_frame(payload);
                    if (!written) {
                        ++failed;
                        co_return;
                    }
                }
                ++finished;
            },
            asio::detached);
    }
    // Acknowledge what was queued, stream by stream in random order, until all writers are done.
    std::mt19937 random(42);
    auto& source = connection.channels.source;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (finished + failed < streams && std::chrono::steady_clock::now() < deadline) {
        std::vector<UuidBytes> written;
        while (auto item = source.priority.try_receive())
            written.push_back(*read_stream_frame_id(item->frame));
        while (auto item = source.normal.try_receive())
            written.push_back(*read_stream_frame_id(item->frame));
        std::shuffle(written.begin(), written.end(), random);
        for (const auto& id : written) {
            session->credit.with([&](SendCreditTable& table) { grant_stream_credit(table, id, body); });
            session->credit_changed.notify_all();
        }
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(finished.load(), streams);
    EXPECT_EQ(failed.load(), 0);
    runtime.stop();
}

} // namespace
} // namespace velmora::relay
