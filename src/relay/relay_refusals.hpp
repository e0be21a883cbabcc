#pragma once
// Answers to relay requests while no session can serve them.

#include "core/relay_requests.hpp"

#include <string_view>

namespace velmora::relay {

inline constexpr std::string_view fallback_off_text = "Internet fallback is turned off";
inline constexpr std::string_view reconnecting_text = "The Internet relay is reconnecting";
inline constexpr std::string_view shutting_down_text = "Velmora is shutting down";

// An OpenStream request gets `text` as its failure (nothing happens when its requester has
// gone); StreamClosed and NetworkEvent requests are dropped.
void refuse_relay_request(core::RelayRequest request, std::string_view text);

// Refuses every request already queued, without waiting.
void refuse_queued_relay_requests(core::RelayRequestReceiver& receiver, std::string_view text);

} // namespace velmora::relay
