#pragma once
// One WireMessage per secure message: encoded, chunked and sent; received, reassembled and
// decoded. Every user of an established link goes through these two.

#include "base/error.hpp"
#include "protocol/secure/secure_link.hpp"
#include "protocol/wire/wire_message.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace velmora::secure {

// Encodes at once (so `message` need not outlive the call), then sends the chunks. An encoder
// error or a message above 64 MiB is returned before anything is sent.
[[nodiscard]] async::Task<Result<void>> send_secure_message(
    SecureLink& link, const protocol::WireMessage& message);
// The same, encoded into `encoded`, whose memory a stream keeps from one message to the next.
[[nodiscard]] async::Task<Result<void>> send_secure_message(
    SecureLink& link, const protocol::WireMessage& message, std::vector<std::uint8_t>& encoded);

// The next message; std::nullopt when the peer closed the link between two messages; or an
// error, the decoder's own for bytes that are not a WireMessage.
[[nodiscard]] async::Task<Result<std::optional<protocol::WireMessage>>> read_secure_message(SecureLink& link);
[[nodiscard]] async::Task<Result<std::optional<protocol::WireMessage>>> read_secure_message(
    SecureLink& link, ReadLimits limits);
// The same, reassembled in `received`, whose block a stream keeps from one message to the next.
[[nodiscard]] async::Task<Result<std::optional<protocol::WireMessage>>> read_secure_message(
    SecureLink& link, ReadLimits limits, MessageBuffer& received);

} // namespace velmora::secure
