#pragma once
// The local end of one relay stream, which a secure link uses as its transport: each secure
// frame is the body of one Data stream frame, within the peer's credit and the connection's pace.

#include "base/async/channel.hpp"
#include "base/async/guarded.hpp"
#include "protocol/secure/relay_stream.hpp"
#include "relay/relay_session_handle.hpp"

#include <memory>

namespace velmora::relay {

using StreamBodySender = async::ChannelSender<std::vector<std::uint8_t>>;
using StreamBodyReceiver = async::ChannelReceiver<std::vector<std::uint8_t>>;
using SharedReceiveState = std::shared_ptr<async::Guarded<StreamReceiveState>>;

class RelayStreamEnd final : public secure::RelayStream {
public:
    RelayStreamEnd(std::shared_ptr<RelaySessionHandle> session, StreamBodyReceiver bodies,
        SharedReceiveState receive_state, const UuidBytes& stream_id, bool priority);
    ~RelayStreamEnd() override;

    // Queued once credit and pace allow; fails at once on a closed stream, after the progress
    // timeout without credit (closing the stream), or when the session has gone.
    async::Task<Result<void>> write_frame(std::span<const std::uint8_t> body) override;
    // The next body, or the end once the stream has left its session.
    async::Task<std::optional<std::vector<std::uint8_t>>> read_frame() override;
    // Idempotent and never waits: the first close queues Close and tells the session loop.
    void close() override;
    bool is_priority() const override { return m_priority; }
    std::size_t max_frame_body() const override;

    const UuidBytes& stream_id() const { return m_stream_id; }
    const RelaySessionHandle& session() const { return *m_session; }

private:
    std::shared_ptr<RelaySessionHandle> m_session;
    StreamBodyReceiver m_bodies;
    SharedReceiveState m_receive_state;
    UuidBytes m_stream_id;
    bool m_priority;
};

} // namespace velmora::relay
