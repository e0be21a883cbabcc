#pragma once
// The real-time stream: one kept secure link per target computer that carries every forwarded
// key, button, wheel, pointer and cursor event, with a short send deadline, one reconnect per
// event, and a background move back to the local network once no key is held through it. The
// links are kept in the context's real-time slots (realtime_slots.hpp).

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core_fwd.hpp"
#include "model/realtime/datagram_payload.hpp"
#include "network/network_context.hpp"

#include <memory>
#include <string_view>

namespace velmora::network {

// Sends one event to the target on its kept link, opening one when there is none. Callers
// await one send at a time per target; the sequence number is taken under the slot's lock,
// so even concurrent callers put events on the wire in sequence order. The target's id is
// borrowed, not copied (a copy per event would allocate): await the send where it is made.
async::Task<Result<void>> send_realtime_event(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::string_view target, model::DatagramEvent event);

} // namespace velmora::network
