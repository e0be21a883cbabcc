#include "relay/relay_refusals.hpp"

namespace velmora::relay {

void refuse_relay_request(core::RelayRequest request, std::string_view text)
{
    auto* open = std::get_if<core::OpenStreamRequest>(&request);
    if (!open) return;
    // A requester that has gone away simply finds nothing; send() reports it and we move on.
    (void)open->reply.send(fail(text));
}

void refuse_queued_relay_requests(core::RelayRequestReceiver& receiver, std::string_view text)
{
    while (auto request = receiver.try_receive())
        refuse_relay_request(std::move(*request), text);
}

} // namespace velmora::relay
