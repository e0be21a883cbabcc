#pragma once
// The network's settings and the services its links share, fixed at the network start.

#include "core/link_handlers.hpp"
#include "core/remote_input_release.hpp"
#include "network/incoming_admission.hpp"
#include "network/presence/presence_config.hpp"
#include "network/realtime_slots.hpp"
#include "platform/system_socket_options.hpp"
#include "protocol/secure/secure_config.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

namespace velmora::network {

using namespace std::chrono_literals;

// Outgoing links to members. The LAN attempt's two waits come from `secure` (the handshake
// timeouts); these bound a whole attempt through the relay, session and handshake together.
struct MemberLinkConfig {
    std::chrono::milliseconds control_relay_timeout = 8s;
    std::chrono::milliseconds realtime_relay_timeout = 2s;
    std::chrono::milliseconds video_relay_timeout = 8s;
};

// The kept real-time link of each target.
struct RealtimeConfig {
    // One event's send: short, so that a lost link returns input to this computer quickly.
    std::chrono::milliseconds lan_send_timeout = 250ms;
    std::chrono::milliseconds relay_send_timeout = 1s;
    // How long a finished LAN upgrade waits for held keys to come up before it gives up, and
    // how often it looks.
    std::chrono::milliseconds upgrade_wait = 10s;
    std::chrono::milliseconds upgrade_poll = 50ms;
};

// The viewer's request for a remote view.
struct RemoteViewConfig {
    // How long the target may take to answer the video path probe, from the end of the send.
    std::chrono::milliseconds probe_answer_timeout = 5s;
};

struct NetworkConfig {
    secure::SecureLinkConfig secure;
    MemberLinkConfig member_links;
    RealtimeConfig realtime;
    RemoteViewConfig remote_view;
    // Heartbeats on the LAN and through the relay.
    PresenceConfig presence;
    // Incoming links that have not proven membership; the oldest is closed to make room.
    StrangerLinkLimits stranger_links;
    // A peer that is not a trusted member only sends small one-shot messages (join requests and
    // decisions, probes): it gets a far smaller message limit than members and bounded waits.
    std::size_t stranger_message_limit = 1024 * 1024;
    std::chrono::milliseconds stranger_idle_timeout = 30s;
    std::chrono::milliseconds stranger_message_timeout = 10s;
    // Writing a one-shot message, so a peer that stops reading cannot hold the sender.
    std::chrono::milliseconds one_shot_write_timeout = 15s;
    // One-shot sends under way at once (each holds a socket); beyond it a send fails at once.
    std::size_t max_one_shot_sends = 32;
    // Pause after a failed accept, doubling while failures repeat.
    std::chrono::milliseconds accept_pause_initial = 100ms;
    std::chrono::milliseconds accept_pause_max = 1s;
};

struct NetworkContext {
    NetworkConfig config;
    std::shared_ptr<const async::SocketOptions> socket_options;
    std::shared_ptr<core::LinkMessageHandlers> handlers;
    // Places of the incoming links now open, handshakes included.
    std::shared_ptr<IncomingAdmission> admission = std::make_shared<IncomingAdmission>();
    // One-shot sends under way.
    std::shared_ptr<std::atomic<std::size_t>> one_shots = std::make_shared<std::atomic<std::size_t>>(0);
    // The keys senders hold down here, released when their links end or the network changes;
    // nothing is released without it (no input sharing in this process).
    std::shared_ptr<core::RemoteInputRelease> input_release;
    // The kept real-time link of each target.
    std::shared_ptr<RealtimeSlots> realtime_slots = std::make_shared<RealtimeSlots>(system_random());
};

// The default context: the system's socket options and the core's own handlers.
std::shared_ptr<NetworkContext> make_network_context(NetworkConfig config = {});

} // namespace velmora::network
