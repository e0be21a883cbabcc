#pragma once
// Every timing of secure links in one place, with the values peers expect; tests shrink them.

#include "base/async/socket_options.hpp"

#include <chrono>

namespace velmora::secure {

struct SecureLinkConfig {
    // The LAN initiator's two waits (the TCP connect, then the responder's reply) each get this
    // on one-shot, control, video and presence links.
    std::chrono::milliseconds lan_handshake_timeout { 4000 };
    // The same for real-time links and their move back to the local network: a failed attempt
    // must return quickly to the path it came from.
    std::chrono::milliseconds realtime_handshake_timeout { 750 };
    // The relay initiator's wait for the responder's reply.
    std::chrono::milliseconds relay_handshake_timeout { 4000 };
    // The responder's wait for message 1, on TCP and on relay streams.
    std::chrono::milliseconds responder_timeout { 4000 };
    // Keep-alive on every peer TCP connection: detects a vanished peer on an idle link.
    async::KeepAliveTiming keep_alive { std::chrono::seconds { 10 }, std::chrono::seconds { 3 } };
};

} // namespace velmora::secure
