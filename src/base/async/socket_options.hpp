#pragma once
// Socket options that are not portable. Keep-alive timing in particular is TCP_KEEPIDLE and
// TCP_KEEPINTVL on Linux and SIO_KEEPALIVE_VALS on Windows: the links ask through this
// interface and the platform layer implements it.

#include "base/async/checked_io.hpp"
#include "base/error.hpp"

#include <chrono>

namespace velmora::async {

struct KeepAliveTiming {
    // Idle time before the first probe.
    std::chrono::seconds idle { 10 };
    // Time between further probes; their count stays at the system default.
    std::chrono::seconds interval { 3 };
};

class SocketOptions {
public:
    virtual ~SocketOptions() = default;
    // Turns keep-alive on with the given timing. The error carries the system's own text.
    [[nodiscard]] virtual Result<void> enable_keep_alive(
        async::TcpSocket& socket, KeepAliveTiming timing) const = 0;
    // Ends the connection once sent data has waited `limit` for the peer's acknowledgement, so
    // that writes into a link whose cable is gone fail instead of queueing. Systems without
    // the option keep their own (much longer) retransmission limit.
    [[nodiscard]] virtual Result<void> limit_unacknowledged(
        async::TcpSocket&, std::chrono::milliseconds) const
    {
        return {};
    }
};

} // namespace velmora::async
