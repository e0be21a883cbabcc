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

Result<std::optional<protocol::WireMessage>> decode_received(
    SecureLink& link, std::span<const std::uint8_t> bytes)
{
    auto message = protocol::decode_wire_message(bytes);
    if (!message) {
        // The chunks were consumed whole, but the sender is not speaking our protocol.
        link.mark_broken();
        return fail(std::move(message.error()));
    }
    return std::optional<protocol::WireMessage> { std::move(*message) };
}

} // namespace

async::Task<Result<void>> send_secure_message(SecureLink& link, const protocol::WireMessage& message)
{
    return send_encoded(link, protocol::encode_wire_message(message));
}

async::Task<Result<void>> send_secure_message(
    SecureLink& link, const protocol::WireMessage& message, std::vector<std::uint8_t>& encoded)
{
    if (auto written = protocol::encode_wire_message_into(message, encoded); !written) {
        link.mark_broken();
        co_return fail(std::move(written.error()));
    }
    co_return co_await send_secure_bytes(link, encoded);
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
    co_return decode_received(link, (*bytes)->bytes());
}

async::Task<Result<std::optional<protocol::WireMessage>>> read_secure_message(
    SecureLink& link, ReadLimits limits, MessageBuffer& received)
{
    VELMORA_CO_TRY_ASSIGN(const bool whole, co_await read_secure_bytes_into(link, received, limits));
    if (!whole) co_return std::optional<protocol::WireMessage> {};
    if (limits.read_at != nullptr) *limits.read_at = std::chrono::steady_clock::now();
    co_return decode_received(link, received.bytes());
}

} // namespace velmora::secure
