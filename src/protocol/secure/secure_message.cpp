#include "protocol/secure/secure_message.hpp"

namespace velmora::secure {
namespace asio = boost::asio;

namespace {

async::Task<Result<void>> send_encoded(SecureLink& link, Result<Bytes> encoded)
{
    if (!encoded) {
        link.mark_broken();
        co_return fail(std::move(encoded.error()));
    }
    co_return co_await send_secure_bytes(link, *encoded);
}

} // namespace

async::Task<Result<void>> send_secure_message(SecureLink& link, const protocol::WireMessage& message)
{
    return send_encoded(link, protocol::encode_wire_message(message));
}

async::Task<Result<std::optional<protocol::WireMessage>>> read_secure_message(SecureLink& link)
{
    return read_secure_message(link, ReadLimits {});
}

async::Task<Result<std::optional<protocol::WireMessage>>> read_secure_message(
    SecureLink& link, ReadLimits limits)
{
    auto bytes = co_await read_secure_bytes(link, limits);
    if (!bytes) co_return fail(std::move(bytes.error()));
    if (!*bytes) co_return std::optional<protocol::WireMessage> {};
    if (limits.read_at != nullptr) *limits.read_at = std::chrono::steady_clock::now();
    auto message = protocol::decode_wire_message((*bytes)->bytes());
    if (!message) {
        // The chunks were consumed whole, but the sender is not speaking our protocol.
        link.mark_broken();
        co_return fail(std::move(message.error()));
    }
    co_return std::optional<protocol::WireMessage> { std::move(*message) };
}

} // namespace velmora::secure
