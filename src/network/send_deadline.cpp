#include "network/send_deadline.hpp"

#include "base/async/strand.hpp"

namespace velmora::network {

SendDeadline::Armed::~Armed()
{
    State& state = *m_state;
    state.link = nullptr;
    // A wait that already expired may still be queued: the generation tells it apart.
    state.generation.fetch_add(1, std::memory_order_acq_rel);
    m_timer.cancel();
}

bool SendDeadline::usable_on(const async::Executor& executor)
{
    return async::is_strand(executor);
}

SendDeadline::Armed SendDeadline::arm(
    const async::Executor& executor, secure::SecureLink& link, async::TimerClock::duration limit)
{
    if (!m_state) m_state = std::make_shared<State>();
    State& state = *m_state;
    if (!m_timer || m_timer->get_executor() != executor) m_timer.emplace(executor);
    state.link = &link;
    state.expired = false;
    const std::uint64_t generation = state.generation.fetch_add(1, std::memory_order_acq_rel) + 1;
    m_timer->expires_after(limit);
    m_timer->async_wait([shared = m_state, generation](const boost::system::error_code& error) {
        if (error || shared->generation.load(std::memory_order_acquire) != generation) return;
        shared->expired = true;
        shared->link->close();
    });
    return Armed(m_state, *m_timer);
}

} // namespace velmora::network
