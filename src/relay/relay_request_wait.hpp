#pragma once
// Waiting for the next relay request up to a point of program time, without taking it: a
// deadline that passes first can never lose a request.

#include "base/async/task.hpp"
#include "base/async/timer.hpp"
#include "core/relay_requests.hpp"

namespace velmora::relay {

// True when a request is queued before `until`.
async::Task<bool> wait_for_request(core::RelayRequestReceiver& requests, async::TimerClock::time_point until);

} // namespace velmora::relay
