#include "protocol/secure/memory_relay_stream.hpp"

#include "base/async/checked_io.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <deque>
#include <mutex>

namespace velmora::secure {
namespace asio = boost::asio;

namespace {

// A wake-up that keeps one pending ring, so a ring between a check and the wait is not lost.
using Doorbell = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

struct Direction {
    explicit Direction(const asio::any_io_executor& executor)
        : readable(executor, 1)
        , writable(executor, 1)
    {
    }

    std::mutex mutex;
    std::deque<std::vector<std::uint8_t>> frames;
    // Set when either end closed: the writer can send no more, the reader sees the end once the
    // queue is drained.
    bool closed = false;
    Doorbell readable;
    Doorbell writable;
};

struct SharedPair {
    SharedPair(const asio::any_io_executor& executor, MemoryRelayConfig settings)
        : config(settings)
        , first_to_second(executor)
        , second_to_first(executor)
    {
    }

    MemoryRelayConfig config;
    Direction first_to_second;
    Direction second_to_first;
};

void ring(Doorbell& doorbell)
{
    doorbell.try_send(boost::system::error_code {});
}

class MemoryRelayStream final : public RelayStream {
public:
    MemoryRelayStream(std::shared_ptr<SharedPair> shared, Direction& outgoing, Direction& incoming)
        : m_shared(std::move(shared))
        , m_outgoing(outgoing)
        , m_incoming(incoming)
    {
    }
    ~MemoryRelayStream() override { close(); }

    async::Task<Result<void>> write_frame(std::span<const std::uint8_t> body) override
    {
        const auto& config = m_shared->config;
        if (body.empty() || body.size() + config.framing_length > config.max_frame_size) {
            co_return fail(ErrorKind::InvalidInput, "encrypted relay frame has an invalid size");
        }
        for (;;) {
            {
                std::lock_guard lock(m_outgoing.mutex);
                if (m_outgoing.closed)
                    co_return fail(ErrorKind::ClosedByPeer, "encrypted relay stream is closed");
                if (m_outgoing.frames.size() < config.queue_frames) {
                    m_outgoing.frames.emplace_back(body.begin(), body.end());
                    ring(m_outgoing.readable);
                    co_return Result<void> {};
                }
            }
            auto [error] = co_await m_outgoing.writable.async_receive(async::checked_tuple_awaitable);
            if (error) co_return fail(ErrorKind::IoError, "encrypted relay stream made no progress");
        }
    }

    async::Task<std::optional<std::vector<std::uint8_t>>> read_frame() override
    {
        for (;;) {
            {
                std::lock_guard lock(m_incoming.mutex);
                if (!m_incoming.frames.empty()) {
                    auto body = std::move(m_incoming.frames.front());
                    m_incoming.frames.pop_front();
                    ring(m_incoming.writable);
                    co_return body;
                }
                if (m_incoming.closed) co_return std::nullopt;
            }
            auto [error] = co_await m_incoming.readable.async_receive(async::checked_tuple_awaitable);
            if (error) co_return std::nullopt;
        }
    }

    void close() override
    {
        {
            std::lock_guard lock(m_outgoing.mutex);
            m_outgoing.closed = true;
        }
        ring(m_outgoing.readable);
        ring(m_outgoing.writable);
        {
            // Nothing more will be read here; the peer's writes now fail.
            std::lock_guard lock(m_incoming.mutex);
            m_incoming.closed = true;
            m_incoming.frames.clear();
        }
        ring(m_incoming.readable);
        ring(m_incoming.writable);
    }

    bool is_priority() const override { return m_shared->config.priority; }

private:
    std::shared_ptr<SharedPair> m_shared;
    Direction& m_outgoing;
    Direction& m_incoming;
};

} // namespace

std::pair<std::unique_ptr<RelayStream>, std::unique_ptr<RelayStream>> make_memory_relay_stream_pair(
    asio::any_io_executor executor, MemoryRelayConfig config)
{
    auto shared = std::make_shared<SharedPair>(executor, config);
    auto first
        = std::make_unique<MemoryRelayStream>(shared, shared->first_to_second, shared->second_to_first);
    auto second
        = std::make_unique<MemoryRelayStream>(shared, shared->second_to_first, shared->first_to_second);
    return { std::move(first), std::move(second) };
}

} // namespace velmora::secure
