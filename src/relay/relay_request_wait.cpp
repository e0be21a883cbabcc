#include "relay/relay_request_wait.hpp"

#include "base/async/timeout.hpp"

namespace velmora::relay {

async::Task<bool> wait_for_request(core::RelayRequestReceiver& requests, async::TimerClock::time_point until)
{
    auto now = async::TimerClock::now();
    if (until <= now) co_return requests.queued() > 0;
    if (requests.senders_gone()) {
        // Nobody can send any more: the wait is a plain sleep, never a spin.
        co_await async::sleep_until(until);
        co_return false;
    }
    co_return co_await async::with_deadline(requests.wait_ready(), until) && requests.queued() > 0;
}

} // namespace velmora::relay
