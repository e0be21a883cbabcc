#pragma once
// What the network's links tell the LAN peer table, and what they read from it. The table's
// own writers (sightings, probes, back-off) live with the table; these are the link side.

#include "core/app_core.hpp"

#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <optional>
#include <span>

namespace velmora::core {

// An authenticated message arrived over the LAN from the owner of `static_key` at `ip`: a
// known entry with that key is proven in contact now. Unknown computers are not added.
void record_channel_peer(
    AppCore& core, std::span<const std::uint8_t> static_key, boost::asio::ip::address ip);

} // namespace velmora::core
