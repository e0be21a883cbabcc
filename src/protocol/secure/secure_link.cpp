#include "protocol/secure/secure_link.hpp"

#include "protocol/secure/cancellation.hpp"
#include "protocol/secure/secure_limits.hpp"

#include <algorithm>

namespace velmora::secure {
namespace asio = boost::asio;

namespace {

// Marks the link broken unless the operation reached a clean end. Covers errors, cancellation
// and a caller that abandons the coroutine part way alike.
class BreakUnlessCompleted {
public:
    explicit BreakUnlessCompleted(SecureLink& link)
        : m_link(link)
    {
    }
    ~BreakUnlessCompleted()
    {
        if (!m_completed) m_link.mark_broken();
    }
    BreakUnlessCompleted(const BreakUnlessCompleted&) = delete;
    BreakUnlessCompleted& operator=(const BreakUnlessCompleted&) = delete;
    void completed() { m_completed = true; }

private:
    SecureLink& m_link;
    bool m_completed = false;
};

Error broken_link_error()
{
    return Error::from_text(ErrorKind::Unavailable, "secure link is broken");
}
Error link_cancelled_error()
{
    return Error::from_text(ErrorKind::Cancelled, "secure link operation was cancelled");
}

} // namespace

SecureLink::SecureLink(std::unique_ptr<FrameStream> stream, NoiseTransport transport)
    : m_stream(std::move(stream))
    , m_transport(std::move(transport))
{
}

SecureLink::SecureLink(TcpStream stream, NoiseTransport transport)
    : SecureLink(make_tcp_frame_stream(std::move(stream)), std::move(transport))
{
}

SecureLink::SecureLink(std::unique_ptr<RelayStream> stream, NoiseTransport transport)
    : SecureLink(make_relay_frame_stream(std::move(stream)), std::move(transport))
{
}

TcpStream* SecureLink::tcp_stream()
{
    auto* tcp = dynamic_cast<TcpFrameStream*>(m_stream.get());
    return tcp != nullptr ? &tcp->socket() : nullptr;
}

RelayStream* SecureLink::relay_stream()
{
    auto* relay = dynamic_cast<RelayFrameStream*>(m_stream.get());
    return relay != nullptr ? &relay->stream() : nullptr;
}

std::size_t SecureLink::max_frame_body() const
{
    return m_stream ? m_stream->max_frame_body() : SIZE_MAX;
}

bool SecureLink::runs_over_relay() const
{
    return dynamic_cast<const RelayFrameStream*>(m_stream.get()) != nullptr;
}

void SecureLink::close()
{
    m_broken = true;
    if (m_stream) m_stream->close();
}

bool SecureLink::move_to(const async::Executor& executor)
{
    if (is_broken()) return false;
    auto* tcp = dynamic_cast<TcpFrameStream*>(m_stream.get());
    if (tcp == nullptr) return false;
    if (tcp->move_to(executor)) return true;
    // A released descriptor that the new loop refused is gone: nothing may read the link.
    if (!tcp->socket().is_open()) mark_broken();
    return false;
}

async::Task<Result<void>> send_secure_chunk(
    SecureLink& link, std::span<const std::uint8_t> data, LastChunk last)
{
    BreakUnlessCompleted guard(link);
    if (link.is_broken()) co_return fail(broken_link_error());

    // The flag byte and the data are sealed as one Noise message without being joined first.
    const std::uint8_t flag = last == LastChunk::Yes ? last_chunk_flag : more_chunks_flag;
    if (auto sealed = link.m_transport.encrypt_parts(
            ByteView(&flag, secure_chunk_flag_length), data, link.m_send_ciphertext);
        !sealed) {
        co_return sealed;
    }

    Result<void> sent = co_await link.m_stream->write_frame(link.m_send_ciphertext);
    if (sent) guard.completed();
    co_return sent;
}

async::Task<Result<void>> send_secure_bytes(SecureLink& link, std::span<const std::uint8_t> message)
{
    BreakUnlessCompleted guard(link);
    if (link.is_broken()) co_return fail(broken_link_error());
    if (message.size() > max_secure_message_length)
        co_return fail(ErrorKind::InvalidInput, "secure message exceeded the maximum size");

    if (message.empty()) {
        auto sent = co_await send_secure_chunk(link, {}, LastChunk::Yes);
        if (sent) guard.completed();
        co_return sent;
    }
    // A relay may carry smaller frames than a chunk needs: the chunk then shrinks to fit.
    const std::size_t frame_room = link.max_frame_body();
    const std::size_t sealing = secure_chunk_flag_length + aead_tag_length;
    const std::size_t chunk_length = std::clamp<std::size_t>(
        frame_room > sealing ? frame_room - sealing : 1, 1, secure_chunk_data_length);
    for (std::size_t offset = 0; offset < message.size(); offset += chunk_length) {
        if (offset > 0) VELMORA_SECURE_RETURN_IF_CANCELLED(link_cancelled_error());
        const std::size_t length = std::min(chunk_length, message.size() - offset);
        const LastChunk last = offset + length == message.size() ? LastChunk::Yes : LastChunk::No;
        // Chunks already sent stay sent: the peer is now mid-message and the link is broken.
        if (auto sent = co_await send_secure_chunk(link, message.subspan(offset, length), last); !sent) {
            co_return sent;
        }
    }
    guard.completed();
    co_return Result<void> {};
}

async::Task<Result<std::optional<MessageBuffer>>> read_secure_bytes(SecureLink& link)
{
    return read_secure_bytes(link, ReadLimits {});
}

async::Task<Result<std::optional<MessageBuffer>>> read_secure_bytes(SecureLink& link, ReadLimits limits)
{
    // The reassembly buffer lives in this call only: an abandoned read loses it, and the guard
    // makes sure the link is not read again.
    MessageBuffer message;
    VELMORA_CO_TRY_ASSIGN(const bool whole, co_await read_secure_bytes_into(link, message, limits));
    if (!whole) co_return std::optional<MessageBuffer> {};
    co_return std::optional<MessageBuffer> { std::move(message) };
}

async::Task<Result<bool>> read_secure_bytes_into(SecureLink& link, MessageBuffer& message, ReadLimits limits)
{
    const std::size_t max_length = std::min(limits.max_length, max_secure_message_length);
    BreakUnlessCompleted guard(link);
    if (link.is_broken()) co_return fail(broken_link_error());

    message.clear();
    for (bool first = true;; first = false) {
        if (!first) VELMORA_SECURE_RETURN_IF_CANCELLED(link_cancelled_error());
        std::span<const std::uint8_t> frame;
        VELMORA_CO_TRY_ASSIGN(const bool have_frame, co_await link.m_stream->read_frame_view(frame));
        if (!have_frame) {
            if (!message.empty()) co_return fail(ErrorKind::ClosedByPeer, "peer closed mid-message");
            // A clean end; the link stays marked broken because nothing can follow it.
            co_return false;
        }

        NoiseTransport& transport = link.m_transport;
        if (frame.size() <= aead_tag_length || frame.size() > max_noise_message_length) {
            // Too short, too long, or a chunk without its flag byte: the transport judges the
            // first two, and the tag of an empty chunk is checked before it is refused.
            if (auto opened = transport.decrypt(frame, link.m_receive_scratch); !opened) {
                co_return fail(std::move(opened.error()));
            }
            co_return fail(ErrorKind::InvalidInput, "empty secure chunk");
        }

        const std::size_t data_length = frame.size() - aead_tag_length - secure_chunk_flag_length;
        // Both sides are bounded (the buffer by this check, a chunk by the frame limit), so the
        // sum cannot overflow.
        if (limits.started != nullptr) limits.started->store(true, std::memory_order_release);
        if (message.size() + data_length > max_length) {
            // An unauthentic chunk still fails as such; an authentic one is simply too much.
            if (auto opened = transport.decrypt(frame, link.m_receive_scratch); !opened) {
                co_return fail(std::move(opened.error()));
            }
            co_return fail(ErrorKind::InvalidInput, "secure message exceeded the maximum size");
        }
        auto room = message.extend(data_length, max_length);
        if (!room) co_return fail(std::move(room.error()));
        std::uint8_t flag = 0;
        if (auto opened = transport.decrypt_parts(frame, std::span(&flag, secure_chunk_flag_length), *room);
            !opened) {
            co_return fail(std::move(opened.error()));
        }
        if (first && limits.on_authentic != nullptr) limits.on_authentic(limits.authentic_context);
        // Any flag other than 1 means more chunks follow.
        if (flag == last_chunk_flag) {
            guard.completed();
            co_return true;
        }
    }
}

} // namespace velmora::secure
