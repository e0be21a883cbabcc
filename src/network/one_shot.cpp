#include "network/one_shot.hpp"

#include "base/async/timeout.hpp"
#include "core/core_accessors.hpp"
#include "protocol/secure/secure_handshake.hpp"
#include "protocol/secure/secure_message.hpp"

namespace velmora::network {

async::Task<Result<void>> send_one_shot(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, core::LanPeer peer, protocol::WireMessage message)
{
    auto key = core::current_static_key(*core);
    secure::LanDialTarget target { peer.address.ip, peer.address.tcp_port, std::move(peer.public_key) };
    const auto& config = context->config;
    auto link = co_await secure::connect_lan_initiator(std::move(target), *key,
        config.secure.lan_handshake_timeout, *context->socket_options, config.secure);
    key.reset();
    if (!link) co_return fail(std::move(link.error()));
    auto sent = co_await async::with_timeout(
        secure::send_secure_message(*link, message), config.one_shot_write_timeout);
    if (!sent) co_return fail("one-shot message was not written in time");
    co_return std::move(*sent);
}

} // namespace velmora::network
