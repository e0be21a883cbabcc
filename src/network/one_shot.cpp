#include "network/one_shot.hpp"

#include "base/async/timeout.hpp"
#include "core/core_accessors.hpp"
#include "protocol/secure/secure_handshake.hpp"
#include "protocol/secure/secure_message.hpp"

#include <optional>

namespace velmora::network {

namespace {

// A place among the one-shot sends under way, given back when the send ends.
class OneShotPlace {
public:
    explicit OneShotPlace(std::shared_ptr<std::atomic<std::size_t>> count)
        : m_count(std::move(count))
    {
    }
    OneShotPlace(const OneShotPlace&) = delete;
    OneShotPlace& operator=(const OneShotPlace&) = delete;
    ~OneShotPlace() { m_count->fetch_sub(1); }

private:
    std::shared_ptr<std::atomic<std::size_t>> m_count;
};

std::optional<OneShotPlace> take_one_shot_place(const NetworkContext& context)
{
    auto& count = *context.one_shots;
    std::size_t now = count.load();
    do {
        if (now >= context.config.max_one_shot_sends) return std::nullopt;
    } while (!count.compare_exchange_weak(now, now + 1));
    return std::optional<OneShotPlace>(std::in_place, context.one_shots);
}

} // namespace

async::Task<Result<void>> send_one_shot(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, core::LanPeer peer, protocol::WireMessage message)
{
    auto place = take_one_shot_place(*context);
    if (!place) co_return fail(too_many_one_shots_text);
    auto key = core->group().static_key();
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
