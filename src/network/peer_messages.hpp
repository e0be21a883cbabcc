#pragma once
// The per-link message loop of incoming links: one message at a time, each checked against
// the identity its link proved and handed on by kind.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core_fwd.hpp"
#include "model/group_records.hpp"
#include "network/network_context.hpp"
#include "protocol/secure/peer_address.hpp"
#include "protocol/secure/secure_link.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace velmora::network {

enum class LinkPath : std::uint8_t { Lan, Relay };

// What run_peer_link knows of one incoming link for its whole life.
struct IncomingLink {
    secure::PeerAddress address;
    secure::PublicKey static_key;
    std::string peer_id;
    std::string link_id;
    LinkPath path = LinkPath::Lan;
    // Set once the link carried remote input; the keys it may hold are released afterwards.
    bool held_input = false;
    // Set once the link carried real-time traffic: the sender keeps such a link until it quits
    // or moves it, so its orderly close may mean that it quit.
    bool kept = false;
    // The link's place among the incoming links, shared by every task the link runs in.
    std::shared_ptr<IncomingPlace> place;
};

// When it ends (the loop returned or was cancelled), the keys the link's sender pressed here
// come up.
struct HeldInputRelease {
    const NetworkContext& context;
    const IncomingLink& incoming;
    ~HeldInputRelease();
};

// Completes with success when the peer closes between messages, else with the first error.
// The link is closed when it completes. A LAN link that carries input moves to the real-time
// loop: the rest of its messages are read in a core task there, which then owns the link and
// releases the keys its sender holds, and this call completes at once.
async::Task<Result<void>> handle_peer_messages(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, secure::SecureLink link, IncomingLink& incoming);

// The identity a message claims must be the link's own: "device identity did not match secure
// channel" otherwise.
Result<void> check_identity_matches_channel(
    const model::DeviceIdentity& identity, std::span<const std::uint8_t> static_key);

} // namespace velmora::network
