#include "relay/relay_writer.hpp"

#include "base/async/timeout.hpp"
#include "base/log.hpp"
#include "relay/relay_constants.hpp"

namespace velmora::relay {
namespace {

std::optional<RelayWriterItem> next_item(RelayWriterSource& source)
{
    if (auto item = source.priority.try_receive()) return item;
    return source.normal.try_receive();
}

std::span<const std::uint8_t> bytes_of(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

} // namespace

RelayWriterChannels make_relay_writer_channels()
{
    auto [priority_sender, priority_receiver] = async::make_channel<RelayWriterItem>();
    auto [normal_sender, normal_receiver] = async::make_channel<RelayWriterItem>();
    auto wake = std::make_shared<async::PermitSignal>();
    auto queues
        = std::make_shared<RelayWriterQueues>(std::move(priority_sender), std::move(normal_sender), wake);
    return RelayWriterChannels { std::move(queues),
        RelayWriterSource { std::move(priority_receiver), std::move(normal_receiver), std::move(wake) } };
}

async::Task<Result<void>> run_relay_writer(
    RelaySocket& socket, RelayWriterSource source, std::chrono::nanoseconds write_timeout)
{
    const auto limit = std::chrono::duration_cast<async::Duration>(write_timeout);
    for (;;) {
        auto item = next_item(source);
        if (!item) {
            if (source.priority.senders_gone() && source.normal.senders_gone()) co_return Result<void> {};
            co_await source.wake->wait();
            continue;
        }
        switch (item->kind) {
        case RelayWriterItem::Kind::Close:
            // Whatever becomes of the close, the writer is done.
            (void)co_await async::with_timeout(socket.close(close_normal), limit);
            co_return Result<void> {};
        case RelayWriterItem::Kind::Control: {
            auto written = co_await async::with_timeout(socket.write(true, bytes_of(item->text)), limit);
            if (!written) co_return fail("encrypted relay write timed out");
            if (*written) co_return fail(**written);
            break;
        }
        case RelayWriterItem::Kind::Frame: {
            auto& session = *item->session;
            // A torn-down session's frames go nowhere and take no sequence number.
            if (session.closed.load(std::memory_order_acquire)) break;
            const auto sequence = session.send_sequence.fetch_add(1, std::memory_order_acq_rel) + 1;
            auto frame = build_relay_frame(session.session_id, sequence, item->frame);
            if (!frame) {
                VELMORA_DEBUG(
                    log_targets::relay, "dropped an encrypted relay frame: {}", frame.error().chain_text());
                break;
            }
            auto written = co_await async::with_timeout(socket.write(false, *frame), limit);
            if (!written) co_return fail("encrypted relay write timed out");
            if (*written) co_return fail(**written);
            break;
        }
        }
    }
}

} // namespace velmora::relay
