#include "relay/relay_session_handle.hpp"

#include "base/async/timer.hpp"
#include "relay/relay_constants.hpp"

#include <algorithm>

namespace velmora::relay {

RelayWriterQueues::RelayWriterQueues(async::ChannelSender<RelayWriterItem> priority,
    async::ChannelSender<RelayWriterItem> normal, std::shared_ptr<async::PermitSignal> wake)
    : m_priority(std::move(priority))
    , m_normal(std::move(normal))
    , m_wake(std::move(wake))
{
}

RelayWriterQueues::~RelayWriterQueues()
{
    m_priority.reset();
    m_normal.reset();
    m_wake->notify();
}

bool RelayWriterQueues::push(RelayWriterItem item, bool priority)
{
    const bool queued = (priority ? m_priority : m_normal).try_send(std::move(item));
    if (queued) m_wake->notify();
    return queued;
}

RelaySessionHandle::RelaySessionHandle(
    const RelaySessionTemplate& from, std::string peer_device_id, const UuidBytes& session_id)
    : peer_device_id(std::move(peer_device_id))
    , largest_frame(from.largest_frame)
    , queues(from.queues)
    , pacer(from.pacer)
    , requests(from.requests)
    , progress_timeout(from.progress_timeout)
    , session_id(session_id)
{
}

void RelaySessionHandle::tear_down()
{
    closed.store(true, std::memory_order_release);
    credit.with([](SendCreditTable& table) { table.clear(); });
    credit_changed.notify_all();
}

bool push_stream_frame(const std::shared_ptr<RelaySessionHandle>& session, StreamFrameKind kind,
    const UuidBytes& stream_id, std::span<const std::uint8_t> body, bool priority)
{
    if (session->closed.load(std::memory_order_acquire)) return false;
    RelayWriterItem item;
    item.kind = RelayWriterItem::Kind::Frame;
    item.frame = build_stream_frame(kind, stream_id, body);
    item.session = session;
    return session->queues->push(std::move(item), priority);
}

bool push_stream_frame_paced(const std::shared_ptr<RelaySessionHandle>& session, StreamFrameKind kind,
    const UuidBytes& stream_id, std::span<const std::uint8_t> body, bool priority)
{
    const auto now = async::TimerClock::now();
    session->pacer->with(
        [&](RelayPacer& pacer) { charge_relay_pacer(pacer, body.size() + data_frame_overhead, now); });
    return push_stream_frame(session, kind, stream_id, body, priority);
}

} // namespace velmora::relay
