#pragma once
// Links other computers open to this one: the accept loop, the responder handshake over TCP
// and over relay sessions, and the life of one link around its message loop.

#include "base/async/checked_io.hpp"
#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core_fwd.hpp"
#include "network/network_context.hpp"
#include "protocol/secure/peer_address.hpp"
#include "protocol/secure/relay_stream.hpp"
#include "protocol/secure/secure_link.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <string>

namespace velmora::network {

// A session another computer opened through the relay, with the id the relay announced for it.
struct IncomingRelaySession {
    std::string announced_device_id;
    std::unique_ptr<secure::RelayStream> stream;
};

// The accept loop; ends only on an accept error while the core is exiting (or cancellation).
async::Task<void> run_secure_listener(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, async::TcpAcceptor listener);

// `place` is the link's place among the incoming links, kept while any part of it runs; a link
// that proves a member leaves the stranger budget with it.
async::Task<Result<void>> serve_lan_connection(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, async::TcpSocket stream,
    boost::asio::ip::tcp::endpoint remote, std::shared_ptr<IncomingPlace> place = nullptr);

async::Task<Result<void>> serve_relay_session(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, IncomingRelaySession session,
    std::shared_ptr<IncomingPlace> place = nullptr);
// serve_relay_session in a task of its own, with its end logged. Until it proves a member, the
// session is a stranger of its announced device and may be closed to make room.
void start_relay_session(std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context,
    IncomingRelaySession session);

// The relay's tasks through the core's relay port, with incoming relay streams served as
// incoming links. False when nothing was started (already running, or no relay client).
bool start_relay_part(std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context);

async::Task<Result<void>> run_peer_link(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, secure::PublicKey static_key, secure::PeerAddress address,
    secure::SecureLink link, std::shared_ptr<IncomingPlace> place = nullptr);

} // namespace velmora::network
